// The effects previews dialog: its views, pages, captions, the preview
// mechanism and the buttons. The pages' parameters, defaults, change
// handlers and operations are in frmpreviews_pages.cpp.
#include "app/dialogs/frmpreviews.h"

#include <cstdlib>

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Runs a before/after dialog: IE1 holds the picture at full size, IE2 a screen-sized copy of what
// IE1 displays, on which the active page's operation is tried out. A parameter change goes through
// Changed to Preview, which restores IE2's snapshot and applies the operation again. A zoom,
// scroll or page change goes through RefreshPreview, which takes a new snapshot first. OK and "<<"
// run the same operation on IE1 itself. SourceView and PageSet have to be set before the form is
// activated, because FormActivate chooses the pages and loads the picture from them.
const Integer PreviewPageBits[11] = {1, 3, 4, 7, 16, 17, 9, 8, 10, 5, 15};
// Runs parallel to PreviewPageBits and to the Sheets array in the constructor, so the three must
// be reordered together. Index 9, for example, is bit 5, tag 4 and Tab4, so a PageSet of 1 << 5
// offers the user filter page alone.
const Integer PreviewPageTags[11] = {1, 2, 3, 7, 5, 6, 9, 8, 10, 4, 13};

TfrmPreviews::TfrmPreviews(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmPreviews");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(760);
  SetClientHeight(560);
  L1 = MakeLabel(this, u"L1", 10, 6);
  L2 = MakeLabel(this, u"L2", 330, 6);
  L10 = MakeLabel(this, u"L10", 10, 292);
  L10->SetWidth(200);
  for (auto [View, Name, Left] : {std::tuple{&IE1, u"IE1", 10}, std::tuple{&IE2, u"IE2", 330}}) {
    *View = new TZiduzUvView(this);
    (*View)->SetName(Name);
    (*View)->SetParent(this);
    (*View)->SetBounds(Left, 24, 310, 264);
  }
  IE2->SetScrollBars(ssNone);
  // Only the explicit snapshots of the preview exist on the result view.
  IE2->GetProc()->SetAutoUndo(false);
  IE2->GetProc()->SetUndoLocation(ieMemory);
  IE1->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE1MouseDown(S, B, Sh, X, Y);
  };
  IE1->OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) { IE1MouseMove(S, Sh, X, Y); };
  IE1->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE1MouseUp(S, B, Sh, X, Y);
  };
  IE1->OnViewChange = [this](TObject* S, Integer C) { IE1ViewChange(S, C); };
  IE2->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE2MouseUp(S, B, Sh, X, Y);
  };
  // A press and a release on the result view both place the light or lens, so a drag ends where
  // the button is let go.
  IE2->OnMouseUp = IE2->OnMouseDown;

  PageControl = new TPageControl(this);
  PageControl->SetName(u"PageControl");
  PageControl->SetParent(this);
  PageControl->SetBounds(10, 312, 620, 240);
  PageControl->OnChange = [this](TObject* S) { PageControlChange(S); };
  TTabSheet** Sheets[11] = {&Tab1, &Tab2, &Tab3, &Tab7, &Tab5, &Tab6, &Tab9, &Tab8, &Tab10, &Tab4, &Tab13};
  for (Integer I = 0; I < 11; ++I) {
    auto* T = new TTabSheet(this);
    T->SetName(u"Tab" + IntToStr(PreviewPageTags[I]));
    T->SetPageControl(PageControl);
    T->SetTag(PreviewPageTags[I]);
    *Sheets[I] = T;
  }
  Tab2->SetCaption(u"HSL");
  Tab3->SetCaption(u"RGB");
  // Uses the sheets stored above as parents, and must come before BuildPage2, which hooks exit
  // checks onto edits made here.
  BuildPages();
  BuildPage2();

  // mrNone stands for "nothing changed yet" on an adjustment page. The change handlers turn it
  // into mrOk, and btnOKClick reads it to choose between cancelling and applying.
  btnOK = MakeButton(this, u"btnOK", 640, 340, mrNone);
  btnOK->SetWidth(112);
  // Return in a page's boxes is OK, as in the other dialogs: their key
  // filters turn its character into one an edit ignores, and the key goes to
  // the dialog's default button.
  btnOK->SetDefault(true);
  btnOK->OnClick = [this](TObject* S) { btnOKClick(S); };
  btnCancel = MakeButton(this, u"btnCancel", 640, 372, mrCancel);
  btnCancel->SetWidth(112);
  btnReset = MakeButton(this, u"btnReset", 640, 420, mrNone);
  btnReset->SetWidth(112);
  btnReset->OnClick = [this](TObject* S) { btnResetClick(S); };
  btnApply = MakeButton(this, u"btnApply", 650, 452, mrNone);
  btnApply->SetBounds(640, 452, 112, 40);
  btnApply->OnClick = [this](TObject* S) { btnApplyClick(S); };
  Button6 = MakeButton(this, u"Button6", 300, 140, mrNone);
  Button6->SetBounds(312, 290, 26, 20);
  Button6->SetCaption(u"<<");
  Button6->SetShowHint(true);
  Button6->OnClick = [this](TObject* S) { Button6Click(S); };
  PageControl->SetActivePage(Tab1);
  OnShow = [this](TObject* S) { FormShow(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

Integer TfrmPreviews::ActiveTag() const {
  TTabSheet* P = PageControl->ActivePage();
  return P ? static_cast<Integer>(P->Tag()) : 0;
}

namespace {

// A caption wider than its button goes on two lines, broken at the blank
// nearest its middle (a blank at the end stays); the button is tall enough.
WideString FitCaption(TButton* B, const WideString& Caption) {
  // One pixel is enough, since the canvas only measures text in the button's font.
  TBitmap Measure;
  Measure.SetSize(1, 1);
  Measure.Canvas()->SetFont(B->Font());
  // Twelve pixels of the width are kept as margin: a button 112 wide takes one line of up to 100
  // pixels.
  if (Measure.Canvas()->TextWidth(Caption) <= B->Width() - 12) return Caption;
  size_t Best = WideString::npos;
  // Doubled positions are compared with the length to avoid halving it. In a caption of 10
  // characters with blanks at 2 and 6 the distances are 6 and 2, so the blank at 6 becomes the
  // line break; on a tie the earlier blank stays. The first and last characters are skipped, as a
  // break there would leave an empty line.
  for (size_t I = 1; I + 1 < Caption.size(); ++I)
    if (Caption[I] == u' ' && (Best == WideString::npos || std::abs(2 * long(I) - long(Caption.size())) <
                                                               std::abs(2 * long(Best) - long(Caption.size()))))
      Best = I;
  if (Best == WideString::npos) return Caption;
  WideString Wrapped = Caption;
  Wrapped[Best] = u'\n';
  return Wrapped;
}

}  // namespace

void TfrmPreviews::LocalizeCaptions(TMsgLanguage Language) {
  auto Msg = [Language](Byte I) { return IEGetMessage(I, Language); };
  auto Key = [](const char* K) { return SetString(K); };
  // Copies the tab's caption, so the tab has to get its own caption before this is called for its
  // group.
  auto Group = [](TGroupBox* G, TTabSheet* Page) { G->SetCaption(u" " + Page->Caption() + u" "); };
  SetCaption(Msg(1));
  L1->SetCaption(Msg(2) + u":");
  L2->SetCaption(Msg(3) + u":");
  btnOK->SetCaption(Msg(4));
  btnCancel->SetCaption(Msg(5));
  btnReset->SetCaption(Key("Reset"));
  btnApply->SetCaption(FitCaption(btnApply, Key("Apply")));
  // Kept without a number, because FormActivate and IE1ViewChange append the current zoom to it.
  ZoomPrefix = Msg(0) + u": ";
  L10->SetCaption(ZoomPrefix);
  SummaryCaption = Key("Summary");
  Tab1->SetCaption(Msg(9) + u"/" + Msg(8) + u"/" + Key("Gamma"));
  Group(Gr11, Tab1);
  L3->SetCaption(Msg(8) + u":");
  L22->SetCaption(Msg(9) + u":");
  L41->SetCaption(Key("Gamma") + u":");
  L4->SetCaption(Msg(10) + u" (H):");
  L5->SetCaption(Msg(11) + u" (S):");
  L6->SetCaption(Msg(15) + u" (L):");
  L7->SetCaption(Msg(16) + u" (R):");
  L8->SetCaption(Msg(17) + u" (G):");
  L9->SetCaption(Msg(18) + u" (B):");
  Tab4->SetCaption(Msg(73));
  Gr1->SetCaption(u" " + Msg(19) + u" ");
  Gr3->SetCaption(u" " + Msg(20) + u" ");
  L15->SetCaption(Msg(21) + u":");
  Button4->SetCaption(Msg(22));
  Button5->SetCaption(Msg(23));
  OpenDialog1->SetTitle(Msg(89));
  SaveDialog1->SetTitle(Msg(90));
  Tab7->SetCaption(Msg(91));
  Gr2->SetCaption(u" " + Msg(29) + u" ");
  const std::pair<TLabel*, Byte> Places[] = {{L27, 30}, {L28, 31}, {L23, 32}, {L24, 33},
                                             {L32, 30}, {L33, 31}, {L29, 32}, {L30, 33}};
  for (auto [L, I] : Places) L->SetCaption(Msg(I) + u":");
  L25->SetCaption(Msg(35) + u" (%):");
  Tab8->SetCaption(Msg(36));
  Group(Gr5, Tab8);
  L31->SetCaption(Msg(37) + u":");
  Tab9->SetCaption(Msg(68));
  Group(Gr6, Tab9);
  L34->SetCaption(Msg(69) + u":");
  L35->SetCaption(Msg(70) + u":");
  L36->SetCaption(Msg(71) + u":");
  CB2->SetCaption(Msg(72));
  Tab10->SetCaption(Msg(74));
  Group(Gr7, Tab10);
  L37->SetCaption(Msg(67) + u":");
  L38->SetCaption(Msg(75) + u":");
  // Clearing the list loses the selection, so the index is saved and set again once the translated
  // names are in. E35Change uses this index as the morph kind.
  const Integer Kind = LB2->ItemIndex();
  LB2->Items()->Clear();
  for (Byte I : {76, 77, 78, 79}) LB2->Items()->Add(Msg(I));
  LB2->SetItemIndex(Kind);
  L48->SetCaption(Msg(16) + u":");
  L49->SetCaption(Msg(17) + u":");
  L50->SetCaption(Msg(18) + u":");
  Tab6->SetCaption(Key("Prism"));
  Group(Gr15, Tab6);
  Tab5->SetCaption(Key("Blur"));
  Group(Gr14, Tab5);
  L39->SetCaption(Key("Radius") + u":");
  Tab13->SetCaption(Key("frmColorChangeCaption"));
  Group(Gr13, Tab13);
  L11->SetCaption(Msg(59) + u": ");
  Button6->SetHint(Msg(7) + u"|");
}

// The tag is 0 at the start of a showing and 1 after btnApplyClick, so it tells whether the
// original view was handed over meanwhile.
void TfrmPreviews::FormShow(TObject*) { btnApply->SetTag(0); }

void TfrmPreviews::FormActivate(TObject*) {
  Ready = true;
  // Hidden while tabs come and go, so that the steps in between are not seen.
  PageControl->SetVisible(false);
  TTabSheet* First = nullptr;
  for (Integer I = 0; I < 11; ++I) {
    TTabSheet* P = PageControl->Pages(I);
    // Bit 0 shows all the pages; without it a page needs its own bit. A PageSet of 0x18 has bits 3
    // and 4 and shows HSL and RGB, with HSL active as the first visible one.
    P->SetTabVisible((PageSet & 1u) != 0 || ((PageSet >> PreviewPageBits[I]) & 1u) != 0);
    if (!First && P->TabVisible()) First = P;
  }
  if (First) PageControl->SetActivePage(First);
  PageControl->SetVisible(true);
  btnApply->SetEnabled(false);
  btnReset->SetEnabled(false);
  const bool Depth = Tab13->TabVisible();
  btnApply->SetVisible(!Depth);
  Button6->SetVisible(!Depth);
  Application->ProcessMessages();
  SetDefaults(true);
  if (SourceView) {
    if (SourceView->Selected()) {
      TIEBitmap* S = SourceView->GetIEBitmap();
      IE1->GetIEBitmap()->Allocate(S->Width(), S->Height(), ie24RGB);
      IE1->GetIEBitmap()->Fill(0);
      SourceView->CopySelectionTo(IE1);
    } else {
      IE1->Assign(static_cast<TPersistent*>(SourceView));
    }
  }
  // The scroll bars are off while fitting, so that they take no room from the area the picture is
  // fitted to.
  IE1->SetScrollBars(ssNone);
  IE1->Fit();
  IE1->SetScrollBars(ssBoth);
  L10->SetCaption(ZoomPrefix + IntToStr(Round(IE1->Zoom())) + u" %");
  // Repeated now that the new picture is in IE1, because the light and lens places, their sizes
  // and the colour averages are computed from it.
  SetDefaults(true);
  PageControlChange(this);
}

void TfrmPreviews::PageControlChange(TObject*) {
  SetDefaults(false);
  const Integer Tag = ActiveTag();
  // Pages 1 to 3 start with neutral values, so OK has nothing to apply until a handler sets mrOk.
  // The others start with mrOk, so OK applies their defaults even if nothing was touched.
  btnOK->SetModalResult(Tag >= 1 && Tag <= 3 ? mrNone : mrOk);
  // The same pages for which ApplyEffect's zoom policy turns mouse zooming on; the two conditions
  // have to match.
  if ((Tag >= 1 && Tag <= 4) || Tag == 10 || Tag == 13) IE1->SetCursor(1779);
  else IE1->SetCursor(crDefault);
  // Comes before the refresh, so that the zoom is settled when the displayed area is copied.
  ApplyEffect(nullptr);  // the zoom policy alone
  Application->ProcessMessages();
  RefreshPreview();
}

void TfrmPreviews::RefreshPreview() {
  // Static, so it is shared by all instances. The exception path clears it too, or no later
  // refresh would run.
  static bool Busy = false;
  // A zoom change made by the zoom policy asks again; one rebuild is enough.
  if (Busy) return;
  Busy = true;
  try {
    IE2->LockPaint();
    TIEBitmap* B = IE2->GetIEBitmap();
    const Integer W = std::max(1, IE1->VisibleWidth()), H = std::max(1, IE1->VisibleHeight());
    B->Allocate(W, H, ie24RGB);
    B->Fill(0);
    IE1->Update();
    IE1->CopyDisplayedImageTo(B->GetCanvas());
    IE2->Update();
    // The processor follows the view's picture as it is now.
    TZiduzUvProc* P = IE2->GetProc();
    P->SetAttachedZiduzUv(nullptr);
    P->SetAttachedZiduzUv(IE2);
    // Leaves a single undo entry, the unprocessed copy, which Preview restores as index 0. It has
    // to be saved before ApplyEffect changes the pixels.
    P->ClearAllUndo();
    P->SaveUndo(ieuImage);
    ApplyEffect(IE2);
    IE2->UnlockPaint();
  } catch (...) {
    IE2->UnlockPaint();
    Busy = false;
    throw;
  }
  Busy = false;
}

void TfrmPreviews::Preview() {
  TZiduzUvProc* P = IE2->GetProc();
  // Without the restore each change would add to the last result: brightness 10 and then 20 would
  // show as 30.
  if (P->CanUndo()) P->UndoAt(0, false);
  ApplyEffect(IE2);
  IE2->Update();
}

void TfrmPreviews::ApplyToOriginal() {
  ApplyEffect(IE1);
  IE1->Update();
  // The snapshot still shows the original as it was before the effect, so a new one is taken.
  RefreshPreview();
}

void TfrmPreviews::btnOKClick(TObject*) {
  if (btnOK->ModalResult() == mrNone) {
    // Nothing changed on an adjustment page: the dialog ends as Cancel.
    SetModalResult(mrCancel);
    return;
  }
  if (OnWait) OnWait();
  ApplyEffect(IE1);
  IE1->Update();
  SetModalResult(mrOk);
  if (OnFinished) OnFinished();
}

void TfrmPreviews::Button6Click(TObject*) {
  if (OnWait) OnWait();
  L1->SetCaption(SummaryCaption + u":");
  btnApply->SetEnabled(true);
  btnReset->SetEnabled(false);
  ApplyToOriginal();
  // The refresh inside ApplyToOriginal still used the old values and showed the effect a second
  // time on the changed picture. Resetting the values and refreshing again replaces that with the
  // page's defaults.
  SetDefaults(true);
  RefreshPreview();
  if (OnFinished) OnFinished();
}

void TfrmPreviews::btnApplyClick(TObject*) {
  btnApply->SetTag(1);
  if (OnApplyPreviews) OnApplyPreviews();
  // Stays off until the next "<<" puts something new into the original view.
  btnApply->SetEnabled(false);
}

void TfrmPreviews::btnResetClick(TObject*) {
  btnReset->SetEnabled(false);
  // Clears the marks of all pages but fills in only the active one; the others get their defaults
  // when they are next opened.
  SetDefaults(true);
  PageControlChange(this);
}

void TfrmPreviews::IE1MouseDown(TObject*, TMouseButton Button, TShiftState, Integer, Integer) {
  if (Button == mbLeft) MouseIsDown = true;
}

void TfrmPreviews::IE1MouseMove(TObject*, TShiftState, Integer, Integer) {
  if (MouseIsDown && IE1->Cursor() != 1782) IE1->SetCursor(1782);
}

void TfrmPreviews::IE1MouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  MouseIsDown = false;
  if (IE1->MouseInteract().Contains(miZoom)) IE1->SetCursor(1779);
}

void TfrmPreviews::IE1ViewChange(TObject*, Integer) {
  RefreshPreview();
  L10->SetCaption(ZoomPrefix + IntToStr(Round(IE1->Zoom())) + u" %");
}

void TfrmPreviews::Changed(bool Something, bool ResetOnly) {
  if (Something) {
    // The original view does not contain the new values yet, so handing it over is blocked until
    // "<<" is used. ResetOnly leaves that button as it was.
    if (!ResetOnly) btnApply->SetEnabled(false);
    btnReset->SetEnabled(true);
  }
  Preview();
}
