// The TWAIN engine: states 1 to 7, each changed only when its triplet
// succeeds, and every step written to the trace log.
#include "imaging/io/acquire/ietwain.h"

#include <cstdio>
#include <cstring>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/color/iebitrows.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/ietwainxfer.h"
#include "platform/base/dateutils.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/devices/twaindsm.h"
#include "platform/ui/windows/winuser.h"

// Carries one TWAIN conversation up through its states and down again, for acquiring images,
// choosing a source or listing sources. The context on the caller's stack holds the current state,
// and the step functions test it before they move on, so load, open manager, open source and
// enable have to come in that order and are undone in reverse. Triplets pass through one wrapper
// that keeps the return code in the context. While a source is enabled, the modal loop offers the
// messages it takes to that source first, and the transfer runs inside that hook. The shared
// record outlives a run and spares the next one binding the manager and creating the proxy window
// again.
WideString TWainTraceFileName;

namespace {

// The mask keeps the low 16 bits, so the text has exactly four digits: 0x101 gives "0101", and
// 0x12345 gives "2345".
AnsiString Hex4(unsigned V) {
  char b[8];
  snprintf(b, sizeof b, "%04X", V & 0xffffu);
  return b;
}

// Copies Text into a 34-byte identity string: 33 characters at most and a zero.
void PutStr32(char* Dest, const AnsiString& Text) {
  // Clearing all 34 bytes first supplies the terminator and leaves no stray bytes behind a short
  // text. Of a 40-character name the first 33 stay and the last byte remains zero.
  memset(Dest, 0, 34);
  memcpy(Dest, Text.data(), std::min<size_t>(Text.size(), 33));
}

// What the source or manager says went wrong: its condition code through
// DAT_STATUS, so that a failure shows its cause rather than the text of
// the return code read as a condition.
AnsiString FailureText(TIETWainContext& C, bool ToSource, TW_UINT16 Code) {
  // A cancel is an outcome of its own and has no condition code to ask for.
  if (Code == TWRC_CANCEL) return "Operation cancelled.";
  TW_STATUS st{};
  TW_UINT16 rc = TWRC_FAILURE;
  try {
    // Calls the entry directly: going through Call would overwrite LastReturnCode, and a status
    // request that fails would come back here without end. The caller has already checked that
    // ManagerEntry is set.
    rc = C.ManagerEntry(&C.AppIdentity, ToSource ? &C.SourceIdentity : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st);
  } catch (...) {
    rc = TWRC_FAILURE;
  }
  // When the status request itself fails, st holds nothing meaningful; its zero would read as
  // "Operation worked."
  if (rc != TWRC_SUCCESS) return IETW_ConditionText(TWCC_BUMMER);
  return IETW_ConditionText(st.ConditionCode);
}

// Both wrappers end here. The code starts as a failure, so a manager that is not bound and an
// entry that throws look the same to the caller as a refused triplet. A null destination addresses
// the manager itself.
bool Call(TIETWainContext& C, bool ToSource, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  C.LastReturnCode = TWRC_FAILURE;
  if (C.ManagerEntry) {
    try {
      C.LastReturnCode = int16_t(C.ManagerEntry(&C.AppIdentity, ToSource ? &C.SourceIdentity : nullptr, DG, DAT, MSG, Data));
    } catch (...) {
      C.LastReturnCode = TWRC_FAILURE;
    }
  }
  // Only failures and cancels are errors; the informational codes (an event
  // that is not the source's, a transfer done, the end of a list) are not.
  const TW_UINT16 code = TW_UINT16(C.LastReturnCode);
  // Without Settings, as when choosing or enumerating, a failure is neither recorded nor logged
  // here; the caller sees it through the result and LastReturnCode alone.
  if ((code == TWRC_FAILURE || code == TWRC_CHECKSTATUS || code == TWRC_CANCEL) && C.Settings) {
    const AnsiString text = C.ManagerEntry ? FailureText(C, ToSource, code) : IETW_ConditionText(TWCC_BUMMER);
    C.Settings->LastReturnCode = code;
    C.Settings->LastReturnText = text;
    IETW_WriteLog((ToSource ? "IETW_DS : " : "IETW_Mgr : ") + text);
  }
  // TWRC_CHECKSTATUS and the informational codes give false as well, so callers that must tell
  // them from a failure read LastReturnCode afterwards, as IETW_EnableSource and IETW_MessageHook
  // do.
  return C.LastReturnCode == TWRC_SUCCESS;
}

// Answers zero to whatever the proxy window receives; the window is there to lend its handle as
// the parent in TWAIN calls.
void ProxyMethod(TMessage& Message) { Message.Result = 0; }

// The source sees the message first, and what it consumes goes no further. An exception from a
// window procedure is dropped so that the loop goes on, while one that leaves the hook, which
// stands outside the try, still reaches the caller.
void Dispatch(TIETWainContext& C, MSG& Msg) {
  if (IETW_MessageHook(C, Msg)) return;
  try {
    TranslateMessage(&Msg);
    DispatchMessage(&Msg);
  } catch (...) {
  }
}

}  // namespace

AnsiString IETW_ProductName(const TW_IDENTITY& Identity) {
  return AnsiString(Identity.ProductName, strnlen(Identity.ProductName, sizeof(Identity.ProductName)));
}

// Numbers without a case, such as 7 and 8, end in the default with the number in the text, so a
// code from a newer source still shows up in the log.
AnsiString IETW_ConditionText(int32_t Code) {
  switch (Code) {
    case 0: return "Operation worked.";
    case 1: return "General failure. Unload Source immediately.";
    case 2: return "Not enough memory to complete operation.";
    case 3: return "Source Manager unable to find the specified Source.";
    case 4: return "Source is connected to maximum supported number of applications.";
    case 5: return "Source or Source Manager reported an error to the user and handled the error; no application action required.";
    case 6: return "Capability not supported by Source or operation (get,set) is not supported on capability, or capability had dependencies on other capabilities and cannot be operated upon at this time";
    case 9: return "Unrecognized operation triplet.";
    case 10: return "Data parameter out of supported range.";
    case 11: return "Illegal operation for current Source Manager Source state.";
    case 12: return "Unknown destination in DSM_Entry.";
    case 13: return "Capability not supported by Source.";
    case 14: return "Operation not supported on capability.";
    case 15: return "Capability has dependencies on other capabilities and cannot be operated upon at this time.";
    case 16: return "File System operation is denied (file is protected).";
    case 17: return "Operation failed because file already exists.";
    case 18: return "File not found.";
    case 19: return "Operation failed because directory is not empty.";
    case 20:
    case 21: return "Transfer failed because of a feeder error";
    default: return "Unknown Condition " + std::to_string(Code);
  }
}

void IETW_WriteLog(const AnsiString& Text) {
  if (TWainTraceFileName.empty()) return;
  const TDateTime now = Now();
  const AnsiString line = WideToUtf8(DateToStr(now)) + " " + WideToUtf8(TimeToStr(now)) + " : " + Text + "\n";
  // Opened, appended and closed for each line, so that the lines written so far are in the file if
  // a source brings the process down. If the file can't be opened the line is dropped and the run
  // continues.
  FILE* f = fopen(WideToUtf8(TWainTraceFileName).c_str(), "ab");
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

void IETW_InitContext(TIETWainContext& C) {
  // Resets the whole record, so callers fill in Shared, Settings and the rest after this call.
  C = TIETWainContext();
  C.State = 1;
  C.OffMainThread = !IsMainThread();
  // Off the main thread SavedActiveWindow stays null, which later tells the callers to leave the
  // activation alone.
  if (!C.OffMainThread) C.SavedActiveWindow = GetActiveWindow();
  TW_IDENTITY& a = C.AppIdentity;
  a.Id = 0;
  a.Version.MajorNum = 1;
  a.Version.MinorNum = 0;
  a.Version.Language = TW_UINT16(TWLG_USERLOCALE);
  a.Version.Country = TWCY_USA;
  // Blanks stand in until IETW_Acquire puts the settings' texts here; choosing and enumerating run
  // with the blanks.
  PutStr32(a.Version.Info, " ");
  PutStr32(a.Manufacturer, " ");
  PutStr32(a.ProductFamily, " ");
  PutStr32(a.ProductName, " ");
  a.ProtocolMajor = 1;
  a.ProtocolMinor = 9;
  a.SupportedGroups = DG_CONTROL | DG_IMAGE;
}

bool IETW_CallSource(TIETWainContext& C, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  return Call(C, true, DG, DAT, MSG, Data);
}

bool IETW_CallManager(TIETWainContext& C, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  return Call(C, false, DG, DAT, MSG, Data);
}

// The manager lives in the process: "loading" binds its entry.
bool IETW_LoadSourceManager(TIETWainContext& C) {
  IETW_WriteLog("IETW_LoadSourceManager");
  if (C.State >= 2) {
    IETW_WriteLog("  IETW_LoadSourceManager : already loaded");
    return true;
  }
  // An earlier run on the same shared record has bound the manager: its entry is taken over and
  // the state goes straight to 2.
  if (C.Shared && C.Shared->ManagerLibrary) {
    C.ManagerLibrary = C.Shared->ManagerLibrary;
    C.ManagerEntry = C.Shared->ManagerEntry;
    C.State = 2;
    IETW_WriteLog("  IETW_LoadSourceManager : already loaded");
    return true;
  }
  C.ManagerEntry = GtTwainManagerEntry();
  // The library pointer is the entry under another type and serves as the mark for "loaded". With
  // no entry it is null, the state stays 1 and the result is false; the shared record then holds
  // null too, so the next run tries again.
  C.ManagerLibrary = reinterpret_cast<void*>(C.ManagerEntry);
  if (C.ManagerLibrary) {
    IETW_WriteLog("  IETW_LoadSourceManager : Load OK");
    C.State = 2;
  }
  if (C.Shared) {
    C.Shared->ManagerLibrary = C.ManagerLibrary;
    C.Shared->ManagerEntry = C.ManagerEntry;
  }
  return C.State > 1;
}

// Without Force the context lets go of the manager but the shared record keeps it for the next
// run. With Force the shared record is cleared whatever the state, since IETW_ReleaseShared comes
// with a fresh context at state 1. At state 3 or above an unforced call changes nothing and
// returns false.
bool IETW_UnloadSourceManager(TIETWainContext& C, bool Force) {
  IETW_WriteLog("IETW_UnloadSourceManager");
  if (Force && C.Shared && C.Shared->ManagerLibrary) {
    C.Shared->ManagerLibrary = nullptr;
    C.Shared->ManagerEntry = nullptr;
    C.ManagerLibrary = nullptr;
    C.ManagerEntry = nullptr;
    C.State = 1;
    IETW_WriteLog("  IETW_UnloadSourceManager : Unload OK");
  } else if (!Force && C.State == 2) {
    C.ManagerLibrary = nullptr;
    C.ManagerEntry = nullptr;
    C.State = 1;
    IETW_WriteLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  return C.State == 1;
}

void CreateProxyWindow(TIETWainContext& C) {
  IETW_WriteLog("CreateProxyWindow");
  if (C.OffMainThread) {
    // The shared window belongs to the main thread; a run elsewhere has its own queue.
    if (!C.ThreadQueue) C.ThreadQueue = GtTwainOpenThreadQueue();
    IETW_WriteLog("  CreateProxyWindow : created");
    return;
  }
  // IsWindow catches a handle whose window has been destroyed since the last run; a new window
  // then takes its place.
  if (C.Shared && C.Shared->ProxyWindow && IsWindow(C.Shared->ProxyWindow)) {
    IETW_WriteLog("  CreateProxyWindow : already created");
    return;
  }
  const HWND w = AllocateHWnd(&ProxyMethod);
  if (C.Shared) C.Shared->ProxyWindow = w;
  IETW_WriteLog("  CreateProxyWindow : created");
}

void DestroyProxyWindow(TIETWainContext& C, bool Force) {
  IETW_WriteLog("DestroyProxyWindow");
  // The queue belongs to this one run and is closed with or without Force; Force decides about the
  // shared window alone.
  if (C.ThreadQueue) {
    GtTwainCloseThreadQueue(C.ThreadQueue);
    C.ThreadQueue = nullptr;
  }
  if (!Force) {
    IETW_WriteLog("  DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  if (C.Shared && C.Shared->ProxyWindow) {
    if (IsWindow(C.Shared->ProxyWindow)) DeallocateHWnd(C.Shared->ProxyWindow);
    C.Shared->ProxyWindow = nullptr;
  }
  IETW_WriteLog("  DestroyProxyWindow : destroyed");
}

// The handle given as parent in the TWAIN calls: the run's own queue off the main thread,
// otherwise the shared window, or null without a shared record.
static HWND Proxy(const TIETWainContext& C) {
  if (C.OffMainThread) return C.ThreadQueue;
  return C.Shared ? C.Shared->ProxyWindow : nullptr;
}

bool IETW_OpenSourceManager(TIETWainContext& C, HWND Window) {
  IETW_WriteLog("IETW_OpenSourceManager");
  C.ParentWindow = Window;
  // DAT_PARENT takes the address of a window handle, hence the local copy.
  HWND parent = Window;
  if (IETW_CallManager(C, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent)) C.State = 3;
  IETW_WriteLog(C.State == 3 ? "  IETW_OpenSourceManager : Ok" : "  IETW_OpenSourceManager : FAILED!");
  return C.State == 3;
}

// There is no state test at the start, because the unwinding in IETW_Acquire also comes here after
// a failed load. The missing entry then makes the call fail, the state stays 1, and that counts as
// closed.
bool IETW_CloseSourceManager(TIETWainContext& C, HWND Window) {
  IETW_WriteLog("IETW_CloseSourceManager");
  IETW_EmptyMessageQueue(C);
  C.LastReturnCode = 0;
  HWND parent = Window;
  if (IETW_CallManager(C, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent)) C.State = 2;
  IETW_WriteLog(C.State <= 2 ? "  IETW_CloseSourceManager : Ok" : "  IETW_CloseSourceManager : FAILED!");
  return C.State <= 2;
}

bool IETW_OpenSource(TIETWainContext& C) {
  IETW_WriteLog("IETW_OpenSource");
  if (C.State != 3) {
    IETW_WriteLog("  IETW_OpenSource : already loaded");
    return false;
  }
  AnsiString name;
  // The settings know the source by index, the manager by identity: the index is turned into a
  // product name, and the manager's list is walked until an identity carries that name or the list
  // runs out.
  if (C.Settings) C.Settings->GetSourceName(C.Settings->SourceIndex, name);
  if (!name.empty()) {
    TW_IDENTITY id{};
    bool ok = IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    while (ok && IETW_ProductName(id) != name) {
      // Cleared before the next request, so that nothing of the previous source remains in the
      // record.
      id = TW_IDENTITY{};
      ok = IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
    }
    C.SourceIdentity = id;
  } else {
    // A blank identity makes the manager open its default source.
    C.SourceIdentity = TW_IDENTITY{};
  }
  // The manager completes the identity on opening, and later calls to the source address it
  // through this same record.
  if (IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &C.SourceIdentity)) {
    C.State = 4;
    // Restored at state 4 and before IETW_Acquire negotiates, so capabilities set afterwards have
    // the last word. The outcome is not tested: a source that refuses the data, or a failed
    // allocation, leaves the source open all the same.
    if (C.Settings && C.Settings->CustomData.Size() > 0) {
      // The source's private settings of an earlier settings-only run.
      const size_t n = size_t(C.Settings->CustomData.Size());
      HGLOBAL h = GlobalAlloc(GHND, n);
      if (void* p = h ? GlobalLock(h) : nullptr) {
        memcpy(p, C.Settings->CustomData.Memory(), n);
        // Unlocked before the handle is passed on. The block stays ours and is freed after the
        // call.
        GlobalUnlock(h);
        TW_CUSTOMDSDATA cd{TW_UINT32(n), h};
        IETW_CallSource(C, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &cd);
      }
      if (h) GlobalFree(h);
    }
  }
  IETW_WriteLog(C.State == 4 ? "  IETW_OpenSource : Ok" : "  IETW_OpenSource : FAILED!");
  return C.State == 4;
}

// Takes the source's private settings into Settings->CustomData, from where IETW_OpenSource gives
// them back in a later run. If the source refuses, the earlier data stays.
static void LoadCustomData(TIETWainContext& C) {
  TW_CUSTOMDSDATA cd{};
  if (!IETW_CallSource(C, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &cd)) return;
  if (!cd.hData) return;
  const size_t size = GlobalSize(cd.hData);
  // The stated length must fit the block: 500 bytes claimed in a block of 400 are ignored and the
  // old data kept. The block may be larger than the length, since GlobalSize can report a rounded
  // size.
  if (C.Settings && cd.InfoLength > 0 && cd.InfoLength <= size) {
    if (const void* p = GlobalLock(cd.hData)) {
      C.Settings->CustomData.Clear();
      C.Settings->CustomData.Write(p, cd.InfoLength);
      GlobalUnlock(cd.hData);
    }
  }
  // The source hands over ownership of the block, so it is freed here whether or not its content
  // was used.
  GlobalFree(cd.hData);
}

bool IETW_EnableSource(TIETWainContext& C) {
  IETW_WriteLog("IETW_EnableSource");
  if (C.State != 4) {
    IETW_WriteLog("  IETW_EnableSource : already enabled");
    return false;
  }
  C.UserInterface.ShowUI = C.HideUI ? 0 : TW_BOOL(-1);
  C.UserInterface.ModalUI = TW_BOOL(-1);
  C.UserInterface.hParent = Proxy(C);
  // An existing list is kept, because a second one would replace the record of which windows to
  // enable again. If enabling then fails the state stays 4 and IETW_CloseSource skips the disable
  // step, so the guard in IETW_Acquire brings the windows back.
  if (!C.DisabledWindows && !C.OffMainThread) C.DisabledWindows = DisableTaskWindows(nullptr);
  IETW_WriteLog("  IETW_EnableSource : ShowUI=" + std::to_string(int16_t(C.UserInterface.ShowUI)) +
                " hParent=" + std::to_string(reinterpret_cast<uintptr_t>(C.UserInterface.hParent)) +
                " ModalUI=" + std::to_string(int16_t(C.UserInterface.ModalUI)));
  IETW_CallSource(C, DG_CONTROL, DAT_USERINTERFACE, C.UIOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &C.UserInterface);
  // Judged by the code and not by the call's result: TWRC_CHECKSTATUS means the source is enabled
  // but could not follow the ShowUI wish, and it must still count as state 5.
  if (C.LastReturnCode != TWRC_FAILURE && C.LastReturnCode != TWRC_CANCEL) C.State = 5;
  IETW_WriteLog(C.State == 5 ? "  IETW_EnableSource : Ok" : "  IETW_EnableSource : FAILED!");
  return C.State == 5;
}

// May be called in any state and more than once: the triplet goes out at state 5 only, while the
// loop is stopped and the windows enabled in any case. The hook and the end of IETW_Acquire both
// rely on this.
bool IETW_DisableSource(TIETWainContext& C) {
  IETW_WriteLog("IETW_DisableSource");
  C.StopLoop = true;
  if (C.State == 5 && IETW_CallSource(C, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &C.UserInterface)) C.State = 4;
  EnableTaskWindows(C.DisabledWindows);
  C.DisabledWindows = nullptr;
  IETW_EmptyMessageQueue(C);
  IETW_WriteLog(C.State <= 4 ? "  IETW_DisableSource : Ok" : "  IETW_DisableSource : FAILED!");
  return C.State <= 4;
}

// Steps down as far as it can: from 5 through the disable to 4, from 4 to 3. At 3 or below nothing
// is sent and the result is true; at 6 or 7 nothing is sent and it is false, as the transfers have
// to be ended first.
bool IETW_CloseSource(TIETWainContext& C) {
  IETW_WriteLog("IETW_CloseSource");
  C.StopLoop = true;
  C.LastReturnCode = 0;
  if (C.State == 5) IETW_DisableSource(C);
  if (C.State == 4 && IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &C.SourceIdentity)) C.State = 3;
  IETW_WriteLog(C.State <= 3 ? "  IETW_CloseSource : Ok" : "  IETW_CloseSource : FAILED!");
  return C.State <= 3;
}

void IETW_EndXfer(TIETWainContext& C) {
  // The source writes the number of images left into Pending. An unknown number arrives as 0xFFFF,
  // which also counts as pending.
  if (C.State == 7 && IETW_CallSource(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &C.Pending))
    C.State = C.Pending.Count != 0 ? 6 : 5;
}

// From state 7 with three images waiting, ending the current transfer gives 6, and the reset
// discards the rest and gives 5. The source stays enabled; disabling it is a separate step.
bool IETW_AbortAllPendingXfers(TIETWainContext& C) {
  IETW_WriteLog("IETW_AbortAllPendingXfers");
  C.StopLoop = true;
  IETW_EndXfer(C);
  if (C.State == 6 && IETW_CallSource(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &C.Pending)) C.State = 5;
  IETW_EmptyMessageQueue(C);
  IETW_WriteLog(C.State <= 5 ? "  IETW_AbortAllPendingXfers : Ok" : "  IETW_AbortAllPendingXfers : FAILED!");
  return C.State <= 5;
}

void IETW_EmptyMessageQueue(TIETWainContext& C) {
  MSG msg{};
  // A wait of zero takes what is already queued and returns.
  if (C.OffMainThread) {
    while (GtTwainWaitEvent(C.ThreadQueue, msg, 0)) Dispatch(C, msg);
    return;
  }
  // What the source and the manager post (their events, the quit) is taken;
  // the keys and the mouse input stay queued for what the command opens
  // next: dispatched here, a Return typed at once after File > Scan reached
  // the document (Next File) before the message saying no scanner was found
  // was up to take it.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE | PM_QS_PAINT)) {
    // The quit is put back for the outer loop, and leaving at once matters: the next peek would
    // fetch the same quit again, without end.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(Integer(msg.wParam));
      break;
    }
    Dispatch(C, msg);
  }
}

void IETW_ModalEventLoop(TIETWainContext& C) {
  IETW_WriteLog("IETW_ModalEventLoop");
  // A stop left over from an earlier step must not end this loop before it begins. Of the two
  // loops below one runs, depending on the thread.
  C.StopLoop = false;
  MSG msg{};
  while (C.OffMainThread && C.State > 4 && !C.Acquired && !C.StopLoop) {
    // No quit request reaches a worker; a stop asked for through the
    // progress record ends the wait instead.
    if (!GtTwainWaitEvent(C.ThreadQueue, msg, 50)) {
      // The wait is bounded so that this question is asked again and again while the source is
      // silent.
      if (C.Progress && C.Progress->Aborted()) break;
      continue;
    }
    IETW_WriteLog("IETW_ModalEventLoop : event.msg=$" + Hex4(msg.message));
    Dispatch(C, msg);
  }
  while (!C.OffMainThread && C.State > 4 && !C.Acquired && !C.StopLoop) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // The quit request belongs to the loop outside this one: hand it on.
      PostQuitMessage(Integer(msg.wParam));
      break;
    }
    IETW_WriteLog("IETW_ModalEventLoop : event.msg=$" + Hex4(msg.message));
    Dispatch(C, msg);
  }
  C.StopLoop = false;
  IETW_WriteLog("  IETW_ModalEventLoop : Ok");
}

// From state 5 on a source has to be offered the thread's messages, and it answers in TWMessage
// with what it wants from the application. Below that state the message is left to normal
// dispatching.
bool IETW_MessageHook(TIETWainContext& C, MSG& Message) {
  if (C.State < 5) return false;
  IETW_WriteLog("IETW_MessageHook : state>=5");
  TW_EVENT ev{&Message, MSG_NULL};
  IETW_CallSource(C, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
  // Read at once, because the transfer and disable calls below overwrite LastReturnCode.
  const bool consumed = C.LastReturnCode == TWRC_DSEVENT;
  IETW_WriteLog("IETW_MessageHook : event.msg=$" + Hex4(ev.TWMessage));
  switch (ev.TWMessage) {
    case MSG_NULL:
      IETW_WriteLog("  IETW_MessageHook : MSG_NULL");
      break;
    case MSG_XFERREADY:
      // A transfer may let messages through and so come back into this hook; the flag keeps a
      // second ready notice from starting a transfer inside the first.
      if (!C.InTransfer) {
        C.InTransfer = true;
        // No triplet leads to state 6: the source's notice is itself the transition.
        C.State = 6;
        if (C.MultiPage)
          IETW_XferReadyMulti(C);
        else
          IETW_XferReady(C);
        if (C.CloseAfterTransfer) IETW_DisableSource(C);
        C.InTransfer = false;
        IETW_WriteLog("  IETW_MessageHook : processed MSG_XFERREADY");
      }
      break;
    case MSG_CLOSEDSREQ:
      IETW_WriteLog("  IETW_MessageHook : processed MSG_CLOSEDSREQ");
      // The state falls to 4 and StopLoop is set, either of which ends the modal loop.
      IETW_DisableSource(C);
      break;
    case MSG_CLOSEDSOK:
      IETW_WriteLog("  IETW_MessageHook : processed MSG_CLOSEDSOK");
      // Disabled first, since the custom data can be asked for at state 4 and not while the source
      // is enabled.
      IETW_DisableSource(C);
      LoadCustomData(C);
      break;
    default:
      break;
  }
  IETW_WriteLog("IETW_MessageHook : end");
  return consumed;
}

// Runs a whole acquisition on the calling thread and returns when the source is closed again.
// Settings must not be null, as it is used from the first line on. The result is Acquired, so a
// dialog closed without a scan gives false although no step failed.
bool IETW_Acquire(TIEBitmap* Bitmap, bool MultiPage, TIETWainParams* Settings, void* PageData,
                  const TIETWainPageCallback& PageCallback, TIOParamsVals* Params, TIEProgressRec* Progress,
                  TIETWainShared* Shared, HWND ParentWindow, bool NativePixelFormat) {
  if (!Settings->CapsRead) Settings->ReadCapabilities();
  // The source is looked up by name while the manager is open: the list must
  // be read before (the manager opens once per application).
  Settings->FillSourceList();
  TIETWainContext C;
  IETW_InitContext(C);
  // Runs on every way out, exceptions included, and before C is destroyed because it is declared
  // after it. On the normal path the windows and the queue are already released and their pointers
  // null, leaving the active window to restore.
  struct TRestore {
    TIETWainContext& C;
    ~TRestore() {
      EnableTaskWindows(C.DisabledWindows);
      C.DisabledWindows = nullptr;
      if (C.SavedActiveWindow) SetActiveWindow(C.SavedActiveWindow);
      if (C.ThreadQueue) GtTwainCloseThreadQueue(C.ThreadQueue);
      C.ThreadQueue = nullptr;
    }
  } restore{C};
  C.HideUI = !Settings->ShowSourceDialog;
  C.UIOnly = Settings->SettingsDialogOnly;
  C.MultiPage = MultiPage;
  C.PageCallback = PageCallback;
  C.PageData = PageData;
  C.NativePixelFormat = NativePixelFormat;
  C.Params = Params;
  C.Progress = Progress;
  C.Bitmap = Bitmap;
  C.Settings = Settings;
  C.Shared = Shared;
  C.Acquired = false;
  IETW_WriteLog("IETW_Acquire");
  // Written into the caller's settings, so file transfer remains chosen after this run.
  if (Settings->MinimalNegotiation) Settings->TransferThroughFile = true;
  // File wins over memory: with both set the mode is 2, with neither it is 0, native.
  C.TransferMode = Settings->TransferThroughFile ? 2 : Settings->MemoryTransfer ? 1 : 0;
  C.AppIdentity.Version.Language = TW_UINT16(Settings->Language);
  C.AppIdentity.Version.Country = TW_UINT16(Settings->Country);
  PutStr32(C.AppIdentity.Version.Info, Settings->AppVersionInfo);
  PutStr32(C.AppIdentity.Manufacturer, Settings->AppManufacturer);
  PutStr32(C.AppIdentity.ProductFamily, Settings->AppProductFamily);
  PutStr32(C.AppIdentity.ProductName, Settings->AppProductName);
  CreateProxyWindow(C);
  (void)ParentWindow;  // the proxy window is the parent of every TWAIN call
  bool opened = false;
  // Undoes a start that failed halfway and returns false, so that a failing step can return its
  // result directly. The flag keeps the source from being closed before it was opened.
  auto unwind = [&]() {
    if (opened) IETW_CloseSource(C);
    IETW_CloseSourceManager(C, Proxy(C));
    IETW_UnloadSourceManager(C, false);
    DestroyProxyWindow(C, false);
    return false;
  };
  if (!IETW_LoadSourceManager(C) || !IETW_OpenSourceManager(C, Proxy(C))) return unwind();
  if (!IETW_OpenSource(C)) return unwind();
  opened = true;
  // Negotiated at state 4, between opening and enabling, where a source accepts capability
  // settings.
  IETW_SetCapabilities(C, Settings);
  if (!IETW_EnableSource(C)) return unwind();
  if (C.OffMainThread) {
    IETW_ModalEventLoop(C);
  } else {
    // The window is shared with later runs, so it is enabled again on both ways out of the loop.
    EnableWindow(Proxy(C), FALSE);
    try {
      IETW_ModalEventLoop(C);
    } catch (...) {
      EnableWindow(Proxy(C), TRUE);
      throw;
    }
    EnableWindow(Proxy(C), TRUE);
  }
  // Needed even though the hook often disables the source itself: a quit request leaves the loop
  // with the source still at state 5. Steps already done send no triplet again.
  IETW_DisableSource(C);
  IETW_CloseSource(C);
  IETW_CloseSourceManager(C, Proxy(C));
  IETW_UnloadSourceManager(C, false);
  DestroyProxyWindow(C, false);
  // Applies to the caller's one-bit bitmap, when there is one, after the conversation has ended.
  if (C.Bitmap && C.Bitmap->PixelFormat() == ie1g && C.InvertBlackWhite) IEInvertBitmapBits(C.Bitmap);
  IETW_WriteLog("  IETW_Acquire : end");
  return C.Acquired;
}

// ProductName changes only when the user confirms a source; after a cancel or a failed start it
// keeps its value.
bool IETW_ChooseSource(AnsiString& ProductName, TIETWainShared* Shared, HWND ParentWindow) {
  TIETWainContext C;
  IETW_InitContext(C);
  C.Shared = Shared;
  C.ParentWindow = ParentWindow;
  bool result = false;
  CreateProxyWindow(C);
  if (IETW_LoadSourceManager(C) && IETW_OpenSourceManager(C, Proxy(C))) {
    TW_IDENTITY id{};
    result = IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id);
    if (result) ProductName = IETW_ProductName(id);
    IETW_CloseSourceManager(C, Proxy(C));
    IETW_UnloadSourceManager(C, false);
  }
  DestroyProxyWindow(C, false);
  if (C.SavedActiveWindow) SetActiveWindow(C.SavedActiveWindow);
  return result;
}

void IETW_EnumSources(std::vector<TW_IDENTITY>& List, TIETWainShared* Shared, HWND ParentWindow) {
  List.clear();
  TIETWainContext C;
  IETW_InitContext(C);
  C.Shared = Shared;
  C.ParentWindow = ParentWindow;
  CreateProxyWindow(C);
  if (IETW_LoadSourceManager(C) && IETW_OpenSourceManager(C, Proxy(C))) {
    TW_IDENTITY id{};
    bool ok = IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    // The end of the list comes as a code other than success and ends the loop. A source without a
    // name is left out, but the walk goes on behind it.
    while (ok) {
      if (!IETW_ProductName(id).empty()) List.push_back(id);
      id = TW_IDENTITY{};
      ok = IETW_CallManager(C, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
    }
    IETW_CloseSourceManager(C, Proxy(C));
    IETW_UnloadSourceManager(C, false);
  }
  DestroyProxyWindow(C, false);
  if (C.SavedActiveWindow) SetActiveWindow(C.SavedActiveWindow);
}

// Shared must not be null. Both parts are forced, which is what clears the shared record; a later
// run then binds the manager and creates the window anew.
void IETW_ReleaseShared(TIETWainShared* Shared, HWND ParentWindow) {
  // Nothing was opened: the context below would ask for the active window,
  // which brings up the windowing system in a program that never had one.
  if (!Shared->ProxyWindow && !Shared->ManagerLibrary) return;
  TIETWainContext C;
  IETW_InitContext(C);
  C.Shared = Shared;
  C.ParentWindow = ParentWindow;
  if (Shared->ProxyWindow) DestroyProxyWindow(C, true);
  if (Shared->ManagerLibrary) IETW_UnloadSourceManager(C, true);
}
