// The image commands of the main window: the simple ones of the Image menu,
// turning by any angle, resizing, cropping into a new document, the
// background colour, Undo, the histogram and the about box.
#include "app/dialogs/dlgcommon.h"
#include "app/dialogs/frmabout.h"
#include "app/dialogs/frmhistogram.h"
#include "app/dialogs/frmresize.h"
#include "app/dialogs/frmrotate.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/iehistogrambox.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// A turned picture stands upright: its orientation tags say so.
void MarkUpright(TZiduzUvView* V) {
  TIOParamsVals& P = V->GetIO()->Params();
  // In both standards 1 means that the rows run from the top and the columns from the left. With
  // an older value kept, a program that honours the tag would turn the already turned pixels once
  // more.
  P.SetEXIFOrientation(1);
  P.SetTIFFOrientation(1);
}

}  // namespace

// Operation runs to its end before this returns, so a caller may capture its own locals by
// reference, as mnuRotateClick does. Without an active document nothing is called and the wait
// state is not entered.
void TfrmMain::RunOnPicture(const std::function<void(TfrmChild* C, TZiduzUvProc* P)>& Operation) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  HardWait();
  Operation(C, C->IE1->GetProc());
  HardFinished();
}

void TfrmMain::BindImageCommands() {
  using TOp = std::function<void(TfrmChild*, TZiduzUvProc*)>;
  // Op is copied into the handler because the parameter is gone long before the item is clicked.
  auto Simple = [this](const char* Name, TOp Op) {
    Item(Name)->OnClick = [this, Op](TObject*) { RunOnPicture(Op); };
  };
  Simple("mnuNegative", [](TfrmChild*, TZiduzUvProc* P) { P->Negative(); });
  Simple("mnuConvertToGray", [](TfrmChild*, TZiduzUvProc* P) { P->ConvertToGray(); });
  Simple("mnuConvertToBW", [](TfrmChild*, TZiduzUvProc* P) { P->ConvertToBWThreshold(-1); });
  Simple("mnuFlip", [](TfrmChild*, TZiduzUvProc* P) { P->Flip(1); });
  Simple("mnuMirror", [](TfrmChild*, TZiduzUvProc* P) { P->Flip(0); });
  Simple("mnuEdge", [](TfrmChild*, TZiduzUvProc* P) { P->EdgeDetect(7, 0, 0.99, 0.9, 1); });
  // Bound by hand rather than through Simple because the main window has to be refreshed after the
  // conversion.
  Item("mnuConvertTo24")->OnClick = [this](TObject*) {
    RunOnPicture([](TfrmChild*, TZiduzUvProc* P) { P->ConvertTo24Bit(); });
    ActiveWinChanged(this);
  };
  // The turns go counter-clockwise by the item's Tag in degrees.
  const std::pair<const char*, intptr_t> Turns[] = {{"mnu90clock", 270}, {"mnu90anticlock", 90}, {"mnu180", 180},
                                                   {"btn90clock", 270},  {"btn90anticlock", 90}};
  // One handler serves all five items and learns the angle from the tag. A clockwise quarter is
  // therefore stored as 360 - 90 = 270.
  for (auto [Name, Tag] : Turns) {
    Item(Name)->SetTag(Tag);
    Item(Name)->OnClick = [this](TObject* S) { mnu90clockClick(S); };
  }
  Item("mnuAnyAngle")->OnClick = [this](TObject* S) { mnuRotateClick(S); };
  Item("mnuResize")->OnClick = [this](TObject* S) { mnuResizeClick(S); };
  Item("mnuCrop")->OnClick = [this](TObject* S) { mnuCropClick(S); };
  Item("mnuBackground")->OnClick = [this](TObject* S) { mnuBackGroundClick(S); };
  Item("mnuHistogram")->OnClick = [this](TObject* S) { mnuHistogramClick(S); };
  Item("mnuAbout")->OnClick = [this](TObject* S) { mnuAboutClick(S); };
  for (const char* N : {"mnuUndo", "btnUndo"}) Item(N)->OnClick = [this](TObject* S) { mnuUndoClick(S); };
  BindAdjustCommands();
}

void TfrmMain::mnu90clockClick(TObject* Sender) {
  auto* It = dynamic_cast<TTBCustomItem*>(Sender);
  TfrmChild* C = ActiveChild();
  // A sender that is not a toolbar item carries no angle, so the cast's null ends the call.
  if (!It || !C) return;
  const auto Angle = static_cast<Integer>(It->Tag());
  RunOnPicture([Angle](TfrmChild* D, TZiduzUvProc* P) {
    // mnuUndoClick only hides a visible IE2 and clears the undo data. Left visible here, it would
    // cost the user the chance to undo the turn.
    D->IE2->SetVisible(false);
    P->Rotate(Angle, false, 0, -1);
    MarkUpright(D->IE1);
  });
  // A half turn keeps width and height. A quarter turn swaps them, 800 x 600 becoming 600 x 800,
  // so the window has to follow.
  if (Angle != 180) ResizeChild(C, true, -1);
}

void TfrmMain::mnuRotateClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  C->IE2->SetVisible(false);
  if (!frmRotate) frmRotate = new TfrmRotate(this);
  // The form outlives each use, so it is given the current picture every time.
  frmRotate->SetPicture(C->IE1);
  Application->ProcessMessages();
  if (GtShowDialogForm(frmRotate) == mrOk) {
    const Integer Angle = frmRotate->Angle();
    const bool Smooth = frmRotate->CB1->Checked();
    const TColor Back = frmRotate->btnColor->Color();
    RunOnPicture([&](TfrmChild* D, TZiduzUvProc* P) {
      P->Rotate(Angle, Smooth, 2, Back);
      MarkUpright(D->IE1);
    });
  }
  ResizeChild(C, true, -1);
}

void TfrmMain::mnuResizeClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (!frmResize) frmResize = new TfrmResize(this);
  frmResize->OriginalWidth = C->IE1->GetIEBitmap()->Width();
  frmResize->OriginalHeight = C->IE1->GetIEBitmap()->Height();
  frmResize->ComboBox1->SetItemIndex(Ini.Int(u"ZoomFilter"));
  // Cancelling leaves before HardWait, so there is no wait state to end.
  if (GtShowDialogForm(frmResize) != mrOk) return;
  HardWait();
  const Integer W = EditValue(frmResize->E1), H = EditValue(frmResize->E2);
  if (W > 0 && H > 0) {
    const Integer F = frmResize->ComboBox1->ItemIndex();
    // With no entry selected ItemIndex is -1, which is replaced by filter 0.
    C->IE1->GetProc()->Resample(W, H, static_cast<TResampleFilter>(F < 0 ? 0 : F));
    C->IE1->SetBounds(C->IE1->Left(), C->IE1->Top(), 1, 1);
    C->IE1->Fit();
    ResizeChild(C, true, -1);
  }
  HardFinished();
  // GetImageInfo reads this tag: any value but 1 makes it describe a bitmap in memory instead of
  // the file.
  C->IE2->SetTag(0);
}

void TfrmMain::mnuCropClick(TObject*) {
  TfrmChild* S = ActiveChild();
  if (!S) return;
  HardWait();
  auto* C = new TfrmChild(Application);
  const WideString Ext = ExtractFileExt(S->FileName);
  const WideString Prefix = ChangeFileExt(ExtractFileName(S->FileName), u"") + u"-";
  // For "sun.jpg" the prefix is "sun-" and the first free name "sun-1.jpg", in the same folder.
  // The number is looked up among the open windows' captions, so it must be found before this
  // window gets its own caption.
  C->FileName = ExtractFilePath(S->FileName) + Prefix + IntToStr(NewNameNumber(Prefix)) + Ext;
  C->SetCaption(ExtractFileName(C->FileName));
  Application->ProcessMessages();
  // S was fetched before the new window was made, so the source stays the same whichever window is
  // active by now.
  S->IE1->CopySelectionTo(C->IE1);
  C->IE1->Update();
  // The copy exists nowhere but here until it is saved.
  C->Changed(true);
  PlayClick(u"ctclick.wav");
  C->Show();
  ResizeChild(C, true, -1);
  C->IE1->SetVisible(true);
  C->LoadedOnce = true;
  ActiveWinChanged(this);
  HardFinished();
}

void TfrmMain::mnuBackGroundClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  TColorDialog D(nullptr);
  D.SetColor(C->IE1->Background());
  if (D.Execute()) C->IE1->SetBackground(D.Color());
}

void TfrmMain::mnuUndoClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  TZiduzUvProc* P = C->IE1->GetProc();
  // A visible IE2 is dismissed without touching the picture. Otherwise the picture itself goes
  // back one step.
  if (C->IE2->Visible()) {
    C->IE2->SetVisible(false);
    P->ClearUndo();
  } else {
    HardWait();
    // The size is noted before the undo so that the window is refitted only when the undo changed
    // it, as after a quarter turn or a resize.
    const Integer W = C->IE1->GetIEBitmap()->Width(), H = C->IE1->GetIEBitmap()->Height();
    P->Undo(false);
    if (C->IE1->GetIEBitmap()->Width() != W || C->IE1->GetIEBitmap()->Height() != H) ResizeChild(C, true, -1);
    P->ClearUndo();
    HardFinished();
  }
  // Both branches have cleared the undo data, so neither item has anything left to act on.
  for (const char* N : {"mnuUndo", "btnUndo"}) Item(N)->SetEnabled(false);
}

void TfrmMain::mnuHistogramClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (!frmHistogram) frmHistogram = new TfrmHistogram(this);
  HardWait();
  // Attached anew at each opening, because the form is kept while the active document may have
  // changed. The histogram is then computed before the form shows.
  frmHistogram->ZiduzUvProc1->SetAttachedZiduzUv(C->IE1);
  frmHistogram->HistogramBox1->Update();
  HardFinished();
  GtShowDialogForm(frmHistogram);
}

void TfrmMain::mnuAboutClick(TObject*) {
  if (!frmAbout) frmAbout = new TfrmAbout(this);
  GtShowDialogForm(frmAbout);
}
