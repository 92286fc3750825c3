// What the file-operation engine shows: its questions and the progress form
// over work that runs on a worker. The layer's own version (fileopui.cpp)
// shows message boxes and a form, and so brings the window system with it.
// A program that has no windows and runs every operation silent and
// unconfirmed defines GtFileOperationUi itself, with TFileOpNoUi: the
// linker then leaves the layer's version, and the GUI libraries, out.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/base/types.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/windows/forms.h"

// What the worker reports and the progress form shows; Cancel is set by the
// form's Cancel button (or its closing) and looked at before every entry.
struct TFileOpProgress {
  std::mutex Lock;
  WideString Item;
  Integer Done = 0, Total = 0;
  std::atomic<bool> Cancel{false};
  std::atomic<bool> UpdateQueued{false};
  // Runs on the main thread with the state's lock free; null when no form shows.
  std::function<void()> Update;
};

class TFileOpUi {
 public:
  virtual ~TFileOpUi() = default;
  // A message box on the main thread; its modal result (mrYes, mrCancel ...).
  virtual Integer Ask(const WideString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) = 0;
  // Runs Work on a worker while the progress form shows Progress, and
  // returns Work's result; closing the form sets Progress.Cancel. Called on
  // the main thread.
  virtual Integer RunWithProgress(const SHFILEOPSTRUCTW& Op, TFileOpProgress& Progress,
                                  const std::function<Integer()>& Work) = 0;
};

// For programs without windows: every question is answered Cancel (nothing
// is replaced, created or removed on a guess), and work runs with no form.
class TFileOpNoUi : public TFileOpUi {
 public:
  Integer Ask(const WideString&, TMsgDlgType, TMsgDlgButtons) override { return mrCancel; }
  Integer RunWithProgress(const SHFILEOPSTRUCTW&, TFileOpProgress&, const std::function<Integer()>& Work) override {
    return Work();
  }
};

// The engine's UI, one per process.
TFileOpUi& GtFileOperationUi();
