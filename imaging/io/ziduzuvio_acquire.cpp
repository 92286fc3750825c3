// Acquisition through the I/O companion: choosing a scanner, one picture
// from it into the component's picture, and the handler for the pictures of
// a multi-picture run. Windows and their messages belong to the main thread,
// so a source's own dialog always runs there; an asynchronous acquisition
// shows it first and leaves only the transfer, without dialog, to a worker.
#include <mutex>

#include "imaging/io/acquire/iedshow.h"
#include "imaging/io/acquire/ietwain.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/iewia.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/threads.h"
#include "platform/ui/windows/controls.h"
#include "platform/ui/windows/winuser.h"

namespace {

// The source's dialog alone, on the calling (main) thread: what the user sets
// there stays with the source's private settings, which the worker's run
// hands back to the source. False when the user cancelled or the source failed.
bool RunSourceDialog(TIETWainParams& S, bool NativePixelFormat) {
  S.LastReturnCode = 0;
  S.LastReturnText.clear();
  const bool only = S.SettingsDialogOnly;
  S.SettingsDialogOnly = true;
  TIEBitmap scratch;
  try {
    IETW_Acquire(&scratch, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, S.ParentWindow(),
                 NativePixelFormat);
  } catch (...) {
    S.SettingsDialogOnly = only;
    throw;
  }
  S.SettingsDialogOnly = only;
  return S.LastReturnCode == 0;
}

}  // namespace

bool TZiduzUvIO::Acquire(TIEAcquireKind Kind) {
  if (FAcquirePending) return true;
  TIETWainParams& S = *FTWainParams;
  // A settings-only run is a dialog and nothing else: it stays here.
  if (WouldHandOver() && !(Kind == iakTWain && S.SettingsDialogOnly)) {
    if (Kind == iakTWain) {
      // The source list and capabilities are read here too: the worker must
      // not be the first to open the manager.
      S.FillSourceList();
      if (!S.CapsRead) S.ReadCapabilities();
      if (S.ShowSourceDialog && !RunSourceDialog(S, NativePixelFormat())) {
        std::lock_guard op(FOperationLock);
        SetAborting(false);
        UpdateAttachedView();
        DoFinishWork();
        return false;
      }
    }
    if (HandOver([this, Kind] { AcquireNow(Kind, true); })) return true;
  }
  return AcquireNow(Kind, false);
}

bool TZiduzUvIO::AcquireNow(TIEAcquireKind Kind, bool NoUI) {
  std::lock_guard op(FOperationLock);
  // On a worker for a view the picture is acquired privately and handed to
  // the view on its own thread by UpdateAttachedView.
  TPrivateDecode decode(*this);
  struct TFinish {
    TZiduzUvIO* IO;
    ~TFinish() { IO->DoFinishWork(); }
  } finish{this};
  SetAborting(false);
  bool result = false;
  TIEProgressRec rec(
      FAborting, [this](TObject* Sender, Integer per) { DoProgress(Sender, per); }, this);
  if (!PrepareBitmap()) return false;
  if (Kind == iakTWain) {
    TIETWainParams& S = *FTWainParams;
    S.LastReturnCode = 0;
    S.LastReturnText.clear();
    const bool show = S.ShowSourceDialog;
    if (NoUI) S.ShowSourceDialog = false;
    const HWND parent = IsMainThread() ? S.ParentWindow() : nullptr;
    try {
      result = IETW_Acquire(IEBitmap(), false, &S, nullptr, nullptr, FParams.get(), &rec, &S.Shared, parent,
                            NativePixelFormat());
    } catch (...) {
      S.ShowSourceDialog = show;
      throw;
    }
    S.ShowSourceDialog = show;
    if (result) {
      if (AutoAdjustDPI()) AdjustDPI();
      SyncViewDPI();
    }
    if (parent) SetFocus(parent);
  } else if (Kind == iakWia) {
    // The client copies resolution, depth and size into the parameters itself.
    TIEWia* W = GetWia();
    W->TargetBitmap = IEBitmap();
    result = W->Transfer(nullptr, false);
  }
  UpdateAttachedView();
  return result;
}

bool TZiduzUvIO::SelectAcquireSource(TIEAcquireKind Kind) {
  if (Kind == iakWia) return GetWia()->SelectDevice();
  if (Kind != iakTWain) return false;
  TIETWainParams& S = *FTWainParams;
  AnsiString name;
  const bool chosen = IETW_ChooseSource(name, &S.Shared, S.ParentWindow());
  if (chosen) S.SelectSourceByName(name);
  return chosen;
}

void TZiduzUvIO::HandleAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& Params) {
  if (!PrepareBitmap()) return;
  bool handled = false;
  DoAcquireBitmap(ABitmap, handled);
  if (handled) return;
  Params = FParams.get();
  IEBitmap()->Assign(ABitmap);
  if (AutoAdjustDPI()) AdjustDPI();
  UpdateAttachedView();
}

void TZiduzUvIO::ResetAcquireState() { FAcquirePending = false; }

void TZiduzUvIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

namespace {

// The window of the attached view, or none.
HWND ViewWindow(TComponent* View) {
  auto* w = dynamic_cast<TWinControl*>(View);
  return w && w->HandleAllocated() ? w->Handle() : nullptr;
}

}  // namespace

TIEWia* TZiduzUvIO::GetWia() {
  if (!FWia) {
    FWia = std::make_unique<TIEWia>(this);
    FWia->ProgressCallback = [this](Integer Per) {
      DoProgress(this, Per);
      return !Aborting();
    };
  }
  return FWia.get();
}

TIEDirectShow* TZiduzUvIO::GetDirectShow() {
  if (!FDirectShow) {
    FDirectShow = std::make_unique<TIEDirectShow>();
    if (FView) {
      auto* w = dynamic_cast<TWinControl*>(FViewComponent);
      if (w) FDirectShow->SetFrameNotify(w->Handle(), IEM_NEWFRAME, IEM_EVENT);
    }
  }
  return FDirectShow.get();
}

void TZiduzUvIO::SyncDirectShowWindow() {
  if (!FView || !FDirectShow) return;
  const HWND w = ViewWindow(FViewComponent);
  if (w && w != FDirectShow->FrameNotifyWindow()) FDirectShow->SetFrameNotify(w, IEM_NEWFRAME, IEM_EVENT);
}
