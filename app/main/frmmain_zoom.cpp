// Sizing a document window to its picture, the zoom commands and pane, the
// display quality note, the status panes, progress and the selection
// commands of the main window.
#include "app/main/frmmain_zoom.h"

#include <algorithm>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/incompletenote.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbdock.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Sizes a document window and its picture view to a zoom, and keeps the zoom commands, selection
// items and status panes in step with the active document. ResizeChild measures the windows, has
// this pure function work out zoom, bounds and scroll bars, then applies them with the view hidden
// and its filter off, and ends in CheckZoom. Handlers share state through the child (FitMode,
// CurrentPos, Tool) and through the tags and captions of the panes, which some of them read back.
// ResizeChild, mnuZ10Click and Progress pump messages, so other handlers can run in the middle of
// them.
TResizeResult ComputeResizeChild(const TResizeInput& In) {
  TResizeResult R;
  // The frame metrics as the window system reports them, in 16 bits.
  R.b = static_cast<int16_t>((In.WindowWidth - In.ClientWidth) / 2);
  // A window 816 wide with an 800 client gives a border of 8, which is counted as 4 with 8 more
  // held in e. This must come before c, which subtracts the adjusted b.
  if (R.b == 8) {
    R.b = 4;
    R.e = 8;
  }
  R.c = static_cast<int16_t>(In.WindowHeight - In.ClientHeight - R.b);
  if (In.KeepWindow) {
    // The room is what the main client leaves to the right of and below the window's present
    // position, so a window further in gets less.
    R.aw = In.MainClientWidth - In.DockWidths - 3 * R.b - In.Left - R.e;
    R.ah = In.MainClientHeight - In.DockHeights - R.c - 2 * R.b - In.Top - In.StatusHeight;
  } else {
    R.aw = In.ClientWidth;
    R.ah = In.ClientHeight;
  }
  // A tiny main window leaves no room: the view keeps one pixel.
  R.aw = std::max(R.aw, 1);
  // The floor of 1 also keeps the fitted zoom above 0.
  R.ah = std::max(R.ah, 1);
  const Integer w = In.PictureWidth, h = In.PictureHeight;
  if (In.Zoom == 0) {
    R.FitMode = true;
    // Fitting never enlarges. A 4000 x 3000 picture in 1000 x 600 gets min(25, 20) = 20 percent,
    // the tighter side deciding, and shows as 800 x 600.
    R.Zoom = w <= R.aw && h <= R.ah ? 100.0 : std::min(R.aw * 100.0 / w, R.ah * 100.0 / h);
  } else {
    R.Zoom = In.Zoom;
  }
  const Integer zw = static_cast<Integer>(Round(0.01 * R.Zoom * w));
  const Integer zh = static_cast<Integer>(Round(0.01 * R.Zoom * h));
  Integer CW = In.ClientWidth, CH = In.ClientHeight;
  if (In.KeepWindow) {
    // The client shrinks to the zoomed picture or stops at the room there is. ViewLeft and ViewTop
    // stay 0, as the view then fills the client.
    CW = R.ClientWidth = R.ViewWidth = zw < R.aw ? zw : R.aw;
    CH = R.ClientHeight = R.ViewHeight = zh < R.ah ? zh : R.ah;
  } else {
    R.ViewWidth = zw < R.aw ? zw : R.aw;
    // The window keeps its size here, so a smaller picture is centred: 800 in 1000 starts at 100.
    // A larger one starts at 0 and scrolls.
    R.ViewLeft = zw < R.aw ? (R.aw - R.ViewWidth) / 2 : 0;
    R.ViewHeight = zh < R.ah ? zh : R.ah;
    R.ViewTop = zh < R.ah ? (R.ah - R.ViewHeight) / 2 : 0;
  }
  R.ScrollBars = CW < zw || CH < zh;
  return R;
}

Integer ZoomStepTarget(double Zoom, bool In) {
  if (In) {
    // The levels must stay in ascending order, as the first hit wins: 23.3 goes to 25. T > 0 skips
    // the closing 0, so from 500 there is no step.
    for (Integer T : ZoomLevels)
      if (T > 0 && T > Zoom) return T;
    return 0;
  }
  Integer Found = 0;
  // Later hits replace earlier ones, so 60 passes 5, 10 and 25 and ends at 50.
  for (Integer T : ZoomLevels)
    if (T > 0 && T < Zoom) Found = T;
  return Found;
}

WideString ZoomPaneText(double Zoom, WideChar DecimalSeparator) {
  // Rounding in hundredths drops the further digits: 23.3333 becomes 2333, then 23.33.
  return u"Zoom: " + FloatToStr(static_cast<double>(Round(Zoom * 100)) / 100, DecimalSeparator) + u"%";
}

WideString SelectionPaneText(Integer X1, Integer Y1, Integer X2, Integer Y2, WideChar DecimalSeparator) {
  // Both corners belong to the selection, hence the + 1: 10 to 109 is 100 wide.
  const Integer W = X2 - X1 + 1, H = Y2 - Y1 + 1;
  // The test also covers Y2 = Y1 - 1, where H is 0 and the division would fail. A 100 x 75
  // selection gives 13333, shown as 1.3333.
  const double r = Y2 < Y1 ? 0.0 : static_cast<double>(Round(W * 10000.0 / H)) / 10000;
  return u"X=" + IntToStr(X1) + u" Y=" + IntToStr(Y1) + u" W=" + IntToStr(W) + u" H=" + IntToStr(H) + u" W/H=" +
         FloatToStr(r, DecimalSeparator);
}

namespace {

// Items of the menus and the tool bar; a name the bar does not carry is skipped.
void Enable(TfrmMain* M, const char* Name, bool On) {
  if (TTBCustomItem* It = M->Item(Name)) It->SetEnabled(On);
}

}  // namespace

// ---- sizing

void TfrmMain::ResizeChild(TForm* Window, bool KeepWindow, double Zoom) {
  // Without a window the active document is taken; any other kind of form gives null and nothing
  // is done.
  auto* Child = dynamic_cast<TfrmChild*>(Window ? Window : ActiveMDIChild());
  if (!Child) return;
  // A minimised main window has no room to size anything in.
  if (WindowState() == wsMinimized) return;
  // A maximised window keeps its size, so only the view inside it is laid out.
  if (Child->WindowState() == wsMaximized) KeepWindow = false;
  TZiduzUvView* View = Child->IE1;
  const Integer w = View->GetIEBitmap()->Width(), h = View->GetIEBitmap()->Height();
  // Hidden before the empty check, so a document without a picture is left with its view hidden.
  View->SetVisible(false);
  if (w == 0 || h == 0) return;
  for (const char* N : {"mnuAutoZoom", "btnAutoZoom"}) Enable(this, N, false);
  // The order matters: a stored setting of -2 is resolved in turn by the next line to the zoom in
  // use.
  if (Zoom == -1) Zoom = Ini.Int(u"ZoomToOpen");
  if (Zoom == -2) Zoom = View->Zoom();
  // Stays false over the size changes and the message pump below. It is cleared after the early
  // returns, so none of them leaves it false.
  AutoSizeAllowed = false;
  const Integer Filter = Ini.Int(u"ZoomFilter");
  if (Filter > 0) {
    View->SetZoomFilter(rfNone);
    CheckQ(View, true);
  }
  TResizeInput In;
  In.PictureWidth = w;
  In.PictureHeight = h;
  In.KeepWindow = KeepWindow;
  In.Zoom = Zoom;
  In.WindowWidth = Child->Width();
  In.WindowHeight = Child->Height();
  In.ClientWidth = Child->ClientWidth();
  In.ClientHeight = Child->ClientHeight();
  In.Left = Child->Left();
  In.Top = Child->Top();
  In.MainClientWidth = ClientWidth();
  In.MainClientHeight = ClientHeight();
  In.DockWidths = TBDockL->Width() + TBDockR->Width();
  In.DockHeights = TBDockT->Height() + TBDockB->Height();
  In.StatusHeight = StatusPanel->Height();
  // All measures are taken before anything is resized, so the result rests on one consistent
  // state.
  const TResizeResult R = ComputeResizeChild(In);
  Child->FitMode = R.FitMode;
  if (!R.FitMode)
    for (const char* N : {"mnuAutoZoom", "btnAutoZoom"}) Enable(this, N, true);
  View->SetZoom(R.Zoom);
  if (KeepWindow) {
    Child->SetClientWidth(R.ClientWidth);
    Child->SetClientHeight(R.ClientHeight);
  }
  View->SetBounds(R.ViewLeft, R.ViewTop, R.ViewWidth, R.ViewHeight);
  View->SetScrollBars(R.ScrollBars ? ssBoth : ssNone);
  View->SetVisible(true);
  // Pending messages are handled while the filter is still off; only afterwards is it put back.
  Application->ProcessMessages();
  // The filter stays off while the callback answers true; an unset callback counts as false.
  if (Filter > 0 && !(OpenOrFullScreenVisible && OpenOrFullScreenVisible()))
    View->SetZoomFilter(static_cast<TResampleFilter>(Filter));
  CheckZoom();
  AutoSizeAllowed = true;
}

// ---- zoom commands and pane

void TfrmMain::CheckZoom() {
  TfrmChild* C = ActiveChild();
  const char* const Items[] = {"mnuZoomOut", "btnZoomOut", "mnuZoomIn", "btnZoomIn", "mnuZoom100",
                               "btnZoom100", "mnuAutoZoom", "btnAutoZoom", "mnuZoom"};
  if (!C || (C->IE1->GetIEBitmap()->Width() == 0 && C->IE1->GetIEBitmap()->Height() == 0)) {
    for (const char* N : Items) Enable(this, N, false);
    FcStatus4->SetCaption(u"");
    return;
  }
  const double Z = C->IE1->Zoom();
  FcStatus4->SetCaption(ZoomPaneText(Z, LocaleDecimalSeparator()));
  // Index 0 is the lowest level, 5, and index 9 the highest, 500; index 10 is the fitting 0. A
  // change to ZoomLevels has to be followed here.
  for (const char* N : {"mnuZoomOut", "btnZoomOut"}) Enable(this, N, ZoomLevels[0] < Z);
  for (const char* N : {"mnuZoomIn", "btnZoomIn"}) Enable(this, N, ZoomLevels[9] > Z);
  for (const char* N : {"mnuZoom100", "btnZoom100"}) Enable(this, N, Z != 100);
  Enable(this, "mnuZoom", true);
  for (const char* N : {"mnuAutoZoom", "btnAutoZoom"}) Enable(this, N, !C->FitMode);
}

void TfrmMain::mnuZ10Click(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  auto* Level = dynamic_cast<TTBCustomItem*>(Sender);
  // A click is dropped while OpeningDirectly is set, since the message pumps below could deliver
  // one in the middle of another.
  if (!C || !Level || OpeningDirectly) return;
  TFlagGuard Busy(OpeningDirectly);
  C->IE2->SetVisible(false);
  const auto Tag = static_cast<Integer>(Level->Tag());
  if (Tag != C->IE1->Zoom()) {
    C->QualityRecheck = true;
    ResizeChild(C, true, Tag);
    Application->ProcessMessages();
  }
}

void TfrmMain::mnuZoomInClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  // One handler serves both directions: any sender other than these two means zoom out.
  const bool In = Sender == Item("mnuZoomIn") || Sender == Item("btnZoomIn");
  const Integer Target = ZoomStepTarget(C->IE1->Zoom(), In);
  if (Target == 0) return;
  C->IE2->SetVisible(false);
  C->IE1->Deselect();
  // The step is taken by clicking the level's own item, 75 being "mnuZ75", so every level needs an
  // item named this way; without one nothing is resized.
  if (TTBCustomItem* Level = Item(("mnuZ" + std::to_string(Target)).c_str())) Level->Click();
}

void TfrmMain::btnZoom100Click(TObject*) { Item("mnuZoom100")->Click(); }

void TfrmMain::btnAutoZoomClick(TObject*) { Item("mnuAutoZoom")->Click(); }

// ---- quality note

void TfrmMain::CheckQ(TZiduzUvView* View, bool WithMessage) {
  if (!View) return;
  const Integer Filter = Ini.Int(u"ZoomFilter");
  // At 100 percent picture pixels are shown one to one, so the view counts as high quality even
  // without a filter.
  if (View->ZoomFilter() != rfNone || View->Zoom() == 100) {
    FcStatus5->SetCaption(SetString("HQ"));
    // TColor keeps blue in the high byte, so this is blue and the 0x0000FF below is red.
    FcStatus5->Font()->SetColor(static_cast<TColor>(0xFF0000));
  } else {
    if (Filter != 0 && WithMessage) FcStatus1->SetCaption(SetString("Smoothing"));
    FcStatus5->SetCaption(SetString("LQ"));
    FcStatus5->Font()->SetColor(static_cast<TColor>(0x0000FF));
  }
  const bool Clickable = Filter != 0 && View->Zoom() != 100;
  // The tag is what FcStatus5Click tests before it toggles anything.
  FcStatus5->SetTag(Clickable ? 1 : 0);
  FcStatus5->SetCursor(Clickable ? crHandPoint : crDefault);
}

void TfrmMain::FcStatus5Click(TObject*) {
  TfrmChild* C = ActiveChild();
  if (FcStatus5->Tag() == 0 || !C) return;
  // The caption serves as the toggle's state, so it must be the very text CheckQ sets.
  if (FcStatus5->Caption() == SetString("HQ")) C->IE1->SetZoomFilter(rfNone);
  else C->IE1->SetZoomFilter(static_cast<TResampleFilter>(Ini.Int(u"ZoomFilter")));
  Wait(u"Smoothing");
  CheckQ(C->IE1, true);
  Finished();
}

// ---- status panes and progress

WideString IdleStatusText(TfrmChild* Active) {
  // An aborted operation leaves no note. Progress compares the pane with this text, so both must
  // come from here.
  TZiduzUvIO* IO = Active ? Active->IE1->GetIO() : nullptr;
  const WideString Note = IO && !IO->Aborting() ? IO->LastError() : WideString();
  return Note.empty() ? SetString("OK") : IncompleteNoteText(Note);
}

void TfrmMain::UpdateStatus() {
  TfrmChild* C = ActiveChild();
  // A tag other than 0 keeps the first pane's text and the cursors as they are; the other panes
  // are still refreshed.
  if (FcStatus1->Tag() == 0) {
    FcStatus1->SetCaption(IdleStatusText(C));
    if (C && !C->LeftDown && !C->IE2->Visible()) {
      const TCursor Cur = C->IE1->Cursor();
      // Only the hourglass and cursors 1785 to 1790 are replaced, by the cursor number kept in the
      // view's tag.
      if (Cur == crHourGlass || (Cur >= 1785 && Cur <= 1790)) C->IE1->SetCursor(static_cast<TCursor>(C->IE1->Tag()));
    }
    Screen->SetCursor(crDefault);
  }
  FcStatus2->SetCaption(u"");
  FcStatus3->SetCaption(u"");
  if (!C) return;
  TZiduzUvView* V = C->IE1;
  if (V->Selected())
    FcStatus3->SetCaption(SelectionPaneText(V->GetSelectionX1(), V->GetSelectionY1(), V->GetSelectionX2(),
                                            V->GetSelectionY2(), LocaleDecimalSeparator()));
  // Dropping the list and the position makes Known false below, which blanks the file count and
  // disables the navigation.
  if (C->Notifier->Tag() == 1) {
    C->FList->Items()->Clear();
    C->CurrentPos = -1;
  }
  const Integer Count = C->FList->Items()->Count();
  const bool Known = C->CurrentPos >= 0 && DirectoryExists(ExtractFilePath(C->FileName));
  if (Known)
    FcStatus2->SetCaption(SetString("FileOf") + u": " + IntToStr(C->CurrentPos + 1) + u"/" + IntToStr(Count));
  // CurrentPos counts from 0. Of 3 files, position 0 shows 1/3 and disables first and previous;
  // position 2 shows 3/3 and disables next and last.
  for (const char* N : {"btnFirst", "btnPrev", "mnuFirst", "mnuPrev"}) Enable(this, N, Known && C->CurrentPos != 0);
  for (const char* N : {"btnNext", "btnLast", "mnuNext", "mnuLast"})
    Enable(this, N, Known && C->CurrentPos + 1 != Count);
}

void TfrmMain::Progress(TObject*, Integer Percent) {
  // Only a report of 100 brings the second pane back in place of the bar, so an operation has to
  // end with it.
  if (Percent == 100) {
    FcProgressBar->SetPercent(0);
    FcProgressBar->SetVisible(false);
    FcStatus2->SetVisible(true);
    return;
  }
  // Wait is called only when the bar is about to appear over the idle text, so a text an operation
  // has set itself is kept.
  if (!FcProgressBar->Visible() && FcStatus1->Caption() == IdleStatusText(ActiveChild())) Wait();
  FcStatus2->SetVisible(false);
  FcProgressBar->SetVisible(true);
  FcProgressBar->SetPercent(Percent);
  // The long operation shows itself running: a key typed now is for it
  // (Escape stops a load), not one typed ahead for what follows it.
  GtCommandTakesKeys();
  Application->ProcessMessages();
}

// ---- selection

void TfrmMain::mnuDeselectClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  TZiduzUvView* V = C->IE1;
  if (Sender == Item("mnuSelectAll")) {
    V->Deselect();
    // The whole picture, in the coordinates the view takes selections in.
    const Integer W = V->GetIEBitmap()->Width(), H = V->GetIEBitmap()->Height();
    // A view based on the bitmap takes picture coordinates as they are; otherwise both corners are
    // converted to client coordinates first.
    if (V->SelectionBase() == iesbBitmap) V->Select(0, 0, W, H, 0);
    else V->Select(V->ImageToClientX(0), V->ImageToClientY(0), V->ImageToClientX(W), V->ImageToClientY(H), 0);
  } else if (Sender == Item("mnuDeselect")) {
    V->Deselect();
    for (const char* N : {"mnuDeselect", "mnuRedEye", "mnuCrop", "mnuInvert"}) Enable(this, N, false);
  } else if (Sender == Item("mnuInvert")) {
    V->InvertSelection();
  }
}

void TfrmMain::mnuMEditClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  // The four items act on a selection, so their state is read afresh from the view.
  const bool Sel = C->IE1->Selected();
  for (const char* N : {"mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert"}) Enable(this, N, Sel);
}

void TfrmMain::UpdateSelection() {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  static const char* const Buttons[] = {"btnRect", "btnPoly", "btnCirc", "btnMagic", "btnHand", "btnZoom"};
  // Tool counts from 1 in the order of Buttons, so 4 is "btnMagic"; a value outside 1 to 6 would
  // index past the array.
  if (C->Tool < 1 || C->Tool > 6) return;
  if (TTBCustomItem* B = Item(Buttons[C->Tool - 1])) {
    B->SetChecked(true);
    B->Click();
  }
}
