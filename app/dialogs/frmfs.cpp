// The full-screen window and the stepping of a running slideshow.
#include "app/dialogs/frmfs.h"

#include "app/dialogs/frmslideshow.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "imaging/core/geometry/ierotate.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

// Loads pictures upright for full-screen display and steps a slideshow in a black, borderless
// window. On each tick Timer1Timer has LoadFromPosition find the next loadable entry in the hidden
// view IE4, then hands that view to the main window's DisplayFX and starts the timer again.
// Timer1's Tag is the shared state: 0 sends keys and clicks to folder navigation, any other value
// gives the keys to the show. FormClose sets it back to 0, which also keeps a step still in
// progress from restarting the timer.
bool GtLoadTurned(TZiduzUvView* View, const WideString& Path) {
  TZiduzUvIO* IO = View->GetIO();
  // A failed load must not leave the previous picture behind as if it were this one.
  View->GetIEBitmap()->Allocate(0, 0, ie24RGB);
  try {
    IO->ReadParamsFromFile(Path);
  } catch (const Exception&) {
  }
  // This uses the file type found by the parameter read above, so it has to stand between that
  // read and the load.
  IO->SetAutoAdjustDPI(IO->Params().FILETYPE == ieftTIFF);
  // The view turns the picture itself below: the reader must not turn it too.
  IO->Params().SetEnableAdjustOrientation(false);
  try {
    IO->LoadFromFile(Path);
    TIEBitmap* B = View->GetIEBitmap();
    const Integer Orientation = IO->Params().EXIF_ORIENTATION;
    // Orientation 1 means the picture is already upright; 2 to 8 are the EXIF turns and
    // mirrorings. With 6, a 4000 x 3000 picture becomes 3000 x 4000.
    if (B->Width() > 0 && B->Height() > 0 && Orientation >= 2 && Orientation <= 8) {
      IEApplyExifOrientation(B, Orientation);
      View->Update();
    }
  } catch (const Exception&) {
    IO->SetAborting(true);
    // Drops whatever a broken load left behind, so the size test below reports failure.
    View->GetIEBitmap()->Allocate(0, 0, ie24RGB);
  }
  return View->GetIEBitmap()->Width() > 0 && View->GetIEBitmap()->Height() > 0;
}

TfrmFS::TfrmFS(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmFS");
  SetBorderStyle(bsNone);
  SetKeyPreview(true);
  SetColor(clBlack);
  IE3 = new TZiduzUvView(this);
  IE3->SetName(u"IE3");
  IE3->SetParent(this);
  IE3->SetAlign(alClient);
  IE3->SetBorderStyle(bsNone);
  IE3->SetScrollBars(ssNone);
  IE3->SetBackground(clGray);
  IE3->SetAutoFit(true);
  IE3->SetMouseInteract({});
  IE4 = new TZiduzUvView(this);
  IE4->SetName(u"IE4");
  IE4->SetParent(this);
  IE4->SetVisible(false);
  Text = new TStaticText(this);
  Text->SetName(u"Text");
  Text->SetParent(this);
  Text->SetAutoSize(false);
  Text->Font()->SetStyle(TFontStyles{fsBold});
  TextTst = new TStaticText(this);
  TextTst->SetName(u"TextTst");
  TextTst->SetParent(this);
  TextTst->SetVisible(false);
  TextTst->Font()->SetStyle(TFontStyles{fsBold});
  Timer1 = new TTimer(this);
  Timer1->SetName(u"Timer1");
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject* S) { Timer1Timer(S); };
  OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { FormKeyDown(S, K, Sh); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  // The views and the text lie over the form and receive clicks themselves, so they share one
  // handler with it.
  auto Mouse = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    FormMouseDown(S, B, Sh, X, Y);
  };
  OnMouseDown = Mouse;
  IE3->OnMouseDown = Mouse;
  IE4->OnMouseDown = Mouse;
  Text->OnMouseDown = Mouse;
}

TfrmFS::TStepResult TfrmFS::LoadFromPosition(bool StepFirst) {
  if (!SlideShow) return srEnd;
  const Integer Count = SlideShow->EntryCount();
  if (Count == 0) return srEnd;
  const bool Random = SlideShow->RB3->Checked(), Backward = SlideShow->RB2->Checked(), Looping = SlideShow->Loop->Checked();
  // One pass at most: as many tries as there are entries. A random show
  // moves on from a failed pick entry by entry, so that the pass meets every
  // entry once.
  for (Integer Try = 0; Try < Count; ++Try) {
    // Without StepFirst the first try takes the current entry as it is; later tries always move
    // on.
    if (StepFirst || Try > 0) {
      Integer Pos = SlideShow->ShowPosition;
      // With five entries and a pick of 3, failed loads lead on through 4, 0, 1 and 2. Random
      // takes precedence over Backward.
      if (Random && Try == 0) Pos = IERandom(Count);
      else if (Random) Pos = (Pos + 1) % Count;
      else Pos += Backward ? -1 : 1;
      // With five entries and Loop on, stepping back from 0 gives -1 and wraps to 4, and stepping
      // on from 4 gives 5 and wraps to 0.
      if (Pos < 0 && Looping) Pos = Count - 1;
      else if (Pos > Count - 1 && Looping) Pos = 0;
      // Without Loop the show ends here, and ShowPosition keeps its last valid value because it is
      // stored only afterwards.
      if (Pos < 0 || Pos > Count - 1) return srEnd;
      SlideShow->ShowPosition = Pos;
    }
    if (GtLoadTurned(IE4, SlideShow->EntryPath(SlideShow->ShowPosition))) return srLoaded;
  }
  return srNothingLoadable;
}

void TfrmFS::Timer1Timer(TObject*) {
  if (!Visible()) {
    Timer1->SetEnabled(false);
    return;
  }
  // The timer stays off during the step, since the ProcessMessages calls below could otherwise
  // deliver another tick in the middle of it.
  Timer1->SetEnabled(false);
  if (!SlideShow) return;
  const TStepResult R = LoadFromPosition(true);
  if (R != srLoaded) {
    // The end of a show without Loop, or a whole pass that found nothing
    // to show: the show ends instead of trying for ever.
    Close();
    if (R == srNothingLoadable)
      ShowMessageF1("ErrorReadingFile", ExtractFileName(SlideShow->EntryPath(SlideShow->ShowPosition)), MB_OK | MB_ICONERROR);
    return;
  }
  static_cast<TControl*>(IE4)->SetHint(ExtractFileName(SlideShow->EntryPath(SlideShow->ShowPosition)));
  Application->ProcessMessages();
  if (frmMain) frmMain->DisplayFX(IE4);
  Application->ProcessMessages();
  // The window may have been closed while messages were processed, so both its visibility and the
  // Tag are checked before the next tick is armed.
  if (Visible() && Timer1->Tag() == 1) Timer1->SetEnabled(true);
}

void TfrmFS::FormKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_ESCAPE) {
    Close();
    Key = 0;
    return;
  }
  // No show is running: the listed keys go to the navigation callback and are consumed, while
  // other keys pass on unchanged.
  if (Timer1->Tag() == 0) {
    switch (Key) {
      case VK_RETURN:
      case VK_BACK:
      case VK_DELETE:
      case VK_F8:
      case VK_HOME:
      case VK_END:
        if (frmMain && frmMain->NextPrevMsg) frmMain->NextPrevMsg(Key);
        Key = 0;
        break;
      default: break;
    }
    return;
  }
  // In a paused show any key but Esc resumes it, and the direct call brings the next picture at
  // once instead of after a full interval. In a running show only Pause has an effect.
  if (!Timer1->Enabled()) {
    Timer1->SetEnabled(true);
    Timer1Timer(Timer1);
  } else if (Key == VK_PAUSE) {
    Timer1->SetEnabled(false);
  }
  Key = 0;
}

void TfrmFS::FormMouseDown(TObject*, TMouseButton Button, TShiftState, Integer, Integer) {
  if (Timer1->Tag() != 0 || !frmMain || !frmMain->NextPrevMsg) return;
  // A left click counts as Backspace and a right click as Enter, so mouse and keyboard share one
  // navigation path.
  if (Button == mbLeft) frmMain->NextPrevMsg(VK_BACK);
  else if (Button == mbRight) frmMain->NextPrevMsg(VK_RETURN);
}

void TfrmFS::FormClose(TObject*, TCloseAction&) {
  Timer1->SetTag(0);
  Timer1->SetEnabled(false);
}
