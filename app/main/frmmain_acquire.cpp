// The scan and capture commands: a picture from a scanner or from the screen
// opens as a new document. The picture is handed to the new document
// directly; the user's clipboard is never used nor emptied on the way, and a
// scan or capture that brings nothing opens nothing.
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/iewia.h"
#include "imaging/io/acquire/zudazovuve.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/windows/winuser.h"

void TfrmMain::mnuScanClick(TObject*) {
  auto View = std::make_unique<TZiduzUvView>(this);
  TZiduzUvIO* IO = View->GetIO();
  IO->OnProgress = [this](TObject* Sender, Integer Per) { Progress(Sender, Per); };
  TIETWainParams& T = IO->TWainParams();
  if (!IO->SelectAcquireSource(iakTWain)) {
    // The chooser offers nothing without a source and then ends as if
    // cancelled: the user is told there is no scanner rather than nothing.
    T.FillSourceList();
    if (T.SourceList.empty()) MessageBox(Handle(), SetString("NoScanner"), u"Gimro-Tal", MB_ICONINFORMATION);
    return;
  }
  const Integer Index = T.SourceIndex;
  AnsiString Name;
  T.GetSourceName(Index, Name);
  if (Index < 0) return;
  View->GetIEBitmap()->Allocate(0, 0, ie24RGB);
  bool ByWia = false;
  if (Name.rfind("WIA", 0) == 0) {
    TIEWia* Wia = IO->GetWia();
    for (Integer I = 0; I < Wia->GetDeviceCount(); ++I) {
      TIEWiaDeviceInfo* Info = Wia->GetDeviceInfo(I);
      if (!Info || "WIA-" + WideToUtf8(Info->DeviceName) != Name) continue;
      Wia->ConnectToDevice(I);
      Wia->ShowAcquireDialog(true);
      Application->ProcessMessages();
      IO->Acquire(iakWia);
      ByWia = true;
    }
  }
  if (!ByWia) {
    T.ShowSourceDialog = true;
    IO->Acquire(iakTWain);
  }
  TIEBitmap* Got = View->GetIEBitmap();
  if (Got->Width() <= 0 || Got->Height() <= 0) return;
  HandedPicture = std::make_unique<TIEBitmap>();
  HandedPicture->Assign(Got);
  View.reset();
  FileOpen(u"scan-", false, true, false);
}

void TfrmMain::Capture(TObject* Sender) {
  if (!ASG1) ASG1 = new TASGScreenCapture(this);
  // The picture comes back from the call; the clipboard stays the user's.
  ASG1->SetAuto(false);
  const auto Is = [&](const char* Name) { return Sender == static_cast<TObject*>(Item(Name)); };
  std::unique_ptr<TBitmap> Shot;
  // The capture hides the program while the user marks the area, and shows
  // it again in its normal state: a maximised window is maximised again.
  const TWindowState Before = WindowState();
  if (Is("mnuDeskTop")) {
    Shot = ASG1->CaptureDesktop();
  } else if (Is("mnuWindow")) {
    Shot = ASG1->CaptureActiveWindow();
  } else if (Is("mnuArea")) {
    Shot = ASG1->CaptureRect();
  } else if (Is("mnuObject")) {
    Shot = ASG1->CaptureObject();
  }
  if (Before == wsMaximized && WindowState() != wsMaximized) SetWindowState(wsMaximized);
  if (!Shot || Shot->Width() <= 0 || Shot->Height() <= 0) return;
  if (HandleAllocated()) SetFocus();
  Application->ProcessMessages();
  HandedPicture = std::make_unique<TIEBitmap>();
  HandedPicture->CopyFromTBitmap(Shot.get());
  FileOpen(u"clipboard-", false, true, false);
}
