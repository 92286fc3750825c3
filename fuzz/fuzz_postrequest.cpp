// The receiving side of posts between the program's processes on hostile
// requests: only a whole request for a live window of this process and a
// message that may cross is queued, and a queued message is the one asked.
// Requests whose first byte has bit 1 set are data hand-overs (WM_COPYDATA):
// queued only when whole, and delivered with exactly the bytes that came.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/windows/crossprocess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  static std::vector<uint8_t> Got;
  static int Copies = 0;
  static HWND Target = AllocateHWnd([](TMessage& M) {
    M.Result = 0;
    if (M.Msg != WM_COPYDATA) return;
    const auto* C = reinterpret_cast<const COPYDATASTRUCT*>(M.LParam);
    ++Copies;
    Got.assign(static_cast<const uint8_t*>(C->lpData), static_cast<const uint8_t*>(C->lpData) + C->cbData);
  });
  std::vector<uint8_t> Req(data, data + size);
  // An odd first byte aims the request at the live window.
  if (size >= 4 && (data[0] & 1)) {
    const uint32_t Id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Target));
    std::memcpy(Req.data(), &Id, 4);
  }
  if (size >= 8 && (data[0] & 2)) {
    const uint32_t Copy = WM_COPYDATA;
    std::memcpy(Req.data() + 4, &Copy, 4);
    const bool Queued = gtui::AnswerCopyDataRequest(Req.data(), Req.size());
    uint32_t Handle = 0;
    uint64_t Length = 0;
    std::memcpy(&Handle, Req.data(), 4);
    if (size >= 24) std::memcpy(&Length, Req.data() + 16, 8);
    if (Queued && (size < 32 || Length != size - 32 || Handle != reinterpret_cast<uintptr_t>(Target))) std::abort();
    Copies = 0;
    MSG M;
    while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&M);
    if (Copies != (Queued ? 1 : 0)) std::abort();
    if (Queued && Got != std::vector<uint8_t>(Req.begin() + 32, Req.end())) std::abort();
    return 0;
  }
  const bool Queued = gtui::AnswerPostRequest(Req.data(), Req.size());
  uint32_t Handle = 0, Msg = 0;
  if (size >= 8) {
    std::memcpy(&Handle, Req.data(), 4);
    std::memcpy(&Msg, Req.data() + 4, 4);
  }
  if (Queued && (size != 24 || Msg < WM_USER || Msg > 0x7FFF || Handle != reinterpret_cast<uintptr_t>(Target)))
    std::abort();
  MSG M;
  bool Seen = false;
  while (PeekMessage(&M, nullptr, 0, 0, PM_REMOVE))
    if (M.hwnd == Target && M.message == Msg) Seen = true;
  if (Queued != Seen) std::abort();
  return 0;
}
