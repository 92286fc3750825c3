// The TWAIN acquisition engine: one conversation with a data source from
// loading the manager to closing it again, the modal loop that keeps the
// thread's messages moving while the source works, enumeration, the chooser
// and the trace log. The transfers are in ietwainxfer, the negotiation in
// ietwainparams.
#pragma once

#include <functional>
#include <vector>

#include "imaging/core/base/ieprogress.h"
#include "platform/base/types.h"
#include "platform/devices/twain.h"
#include "platform/ui/windows/messages.h"

class TIEBitmap;
class TIOParamsVals;
class TIETWainParams;
struct TTaskWindowList;

// Keeps the manager loaded and the proxy window alive between runs; one per
// settings object, never used by two runs at once.
struct TIETWainShared {
  void* ManagerLibrary = nullptr;
  DSMENTRYPROC ManagerEntry = nullptr;
  HWND ProxyWindow = nullptr;
};

// Delivery of one page of a multi-page run. Params is the record the engine
// then fills with the page's size and resolution; the callback sets it (to a
// record it owns) or leaves it nil. The engine frees the bitmap afterwards.
using TIETWainPageCallback = std::function<void(void* Data, TIEBitmap* Bitmap, TIOParamsVals*& Params)>;

// The working record of one operation (acquire, choose, enumerate, read
// capabilities, release), on the caller's stack.
struct TIETWainContext {
  int32_t State = 1;
  void* ManagerLibrary = nullptr;
  DSMENTRYPROC ManagerEntry = nullptr;
  HWND ParentWindow = nullptr;
  int16_t LastReturnCode = 0;
  TW_IDENTITY AppIdentity{};
  TW_IDENTITY SourceIdentity{};
  TW_USERINTERFACE UserInterface{};
  TW_PENDINGXFERS Pending{};
  bool HideUI = false;
  bool MultiPage = false;
  TIETWainPageCallback PageCallback;
  void* PageData = nullptr;
  bool CloseAfterTransfer = false;
  TIETWainParams* Settings = nullptr;
  TIOParamsVals* Params = nullptr;
  bool NativePixelFormat = false;
  Byte TransferMode = 0;  // 0 native, 1 memory, 2 file
  bool Acquired = false;
  bool StopLoop = false;
  TIEBitmap* Bitmap = nullptr;
  TIEProgressRec* Progress = nullptr;
  TIETWainShared* Shared = nullptr;
  HWND SavedActiveWindow = nullptr;
  bool InvertBlackWhite = false;
  bool UIOnly = false;
  bool InTransfer = false;
  TTaskWindowList* DisabledWindows = nullptr;
  // The current image: its information, and whether its size is known only
  // once it has been transferred (memory strips are then kept until the end).
  TW_IMAGEINFO ImageInfo{};
  bool Deferred = false;
  // Off the main thread there are no windows: the source's events come
  // through a queue of the devices layer, named where a window would be.
  bool OffMainThread = false;
  HWND ThreadQueue = nullptr;
};

// The trace log's file; nothing is written while it is empty.
extern WideString TWainTraceFileName;

// --- entry points ---------------------------------------------------------
// True when an image was transferred.
bool IETW_Acquire(TIEBitmap* Bitmap, bool MultiPage, TIETWainParams* Settings, void* PageData,
                  const TIETWainPageCallback& PageCallback, TIOParamsVals* Params, TIEProgressRec* Progress,
                  TIETWainShared* Shared, HWND ParentWindow, bool NativePixelFormat);
// The manager's chooser; true when the user chose a source.
bool IETW_ChooseSource(AnsiString& ProductName, TIETWainShared* Shared, HWND ParentWindow);
// Every source with a non-empty product name, in the manager's order.
void IETW_EnumSources(std::vector<TW_IDENTITY>& List, TIETWainShared* Shared, HWND ParentWindow);
// Destroys the proxy window and unloads the manager.
void IETW_ReleaseShared(TIETWainShared* Shared, HWND ParentWindow);

// The product name of an identity, never read past its 34 bytes.
AnsiString IETW_ProductName(const TW_IDENTITY& Identity);
// The text of a TWAIN condition code.
AnsiString IETW_ConditionText(int32_t Code);

// --- steps shared by the engine's modules -------------------------------------
// A fresh context (state 1, the active window remembered, the application identity).
void IETW_InitContext(TIETWainContext& Context);
void IETW_WriteLog(const AnsiString& Text);
// The DSM_Entry wrappers: true exactly on TWRC_SUCCESS. A failure (and a
// cancel) is recorded in the settings with the text of the condition the
// source or manager reports through DAT_STATUS.
bool IETW_CallSource(TIETWainContext& Context, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
bool IETW_CallManager(TIETWainContext& Context, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
bool IETW_LoadSourceManager(TIETWainContext& Context);
bool IETW_UnloadSourceManager(TIETWainContext& Context, bool Force);
void CreateProxyWindow(TIETWainContext& Context);
void DestroyProxyWindow(TIETWainContext& Context, bool Force);
bool IETW_OpenSourceManager(TIETWainContext& Context, HWND Window);
bool IETW_CloseSourceManager(TIETWainContext& Context, HWND Window);
bool IETW_OpenSource(TIETWainContext& Context);
bool IETW_CloseSource(TIETWainContext& Context);
bool IETW_EnableSource(TIETWainContext& Context);
bool IETW_DisableSource(TIETWainContext& Context);
// MSG_ENDXFER at state 7: state 6 while transfers are pending, else 5.
void IETW_EndXfer(TIETWainContext& Context);
bool IETW_AbortAllPendingXfers(TIETWainContext& Context);
void IETW_EmptyMessageQueue(TIETWainContext& Context);
void IETW_ModalEventLoop(TIETWainContext& Context);
// True when the source consumed the message.
bool IETW_MessageHook(TIETWainContext& Context, MSG& Message);
