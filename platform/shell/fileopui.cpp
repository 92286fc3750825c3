// The file operations' own UI: questions in message boxes, and a progress
// form with a Cancel button while the work runs on a worker.
#include "platform/shell/fileopui.h"

#include <chrono>
#include <memory>

#include "platform/base/threads.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// Runs the operation's work off the main thread; its end closes the form.
class TWorkThread : public TThread {
 public:
  TWorkThread(const std::function<Integer()>& Work, TFileOpProgress& Progress, TForm& Form)
      : TThread(true), FWork(Work), FProgress(Progress), FForm(Form) {}
  // Reached with the thread running only when the form's hook threw.
  ~TWorkThread() override {
    if (Suspended() || Finished()) return;
    FProgress.Cancel = true;
    WaitFor();
  }

 protected:
  void Execute() override {
    const Integer result = FWork();
    SetReturnValue(result);
    if (result == 0) {
      std::lock_guard<std::mutex> hold(FProgress.Lock);
      FProgress.Done = FProgress.Total;  // Done counts the entries begun
    }
    TForm* form = &FForm;
    TFileOpProgress* progress = &FProgress;
    Queue([form, progress] {
      progress->Update();
      if (form->ModalResult() != mrNone) return;
      form->SetModalResult(mrOk);
      // The modal loop looks at the result after its next message: this call
      // may have run while the form was being shown, with no message to come.
      if (form->HandleAllocated()) PostMessage(form->Handle(), WM_NULL, 0, 0);
    });
  }

 private:
  const std::function<Integer()>& FWork;
  TFileOpProgress& FProgress;
  TForm& FForm;
};

WideString ProgressCaption(UINT Func) {
  switch (Func) {
    case FO_MOVE: return u"Moving...";
    case FO_DELETE: return u"Deleting...";
    default: return u"Copying...";
  }
}

// The progress form: "Item" shows the entry being handled (not under
// FOF_SIMPLEPROGRESS), "Progress" counts the entries of the list, and
// "CancelButton" stops the work before its next entry.
std::unique_ptr<TForm> MakeProgressForm(const SHFILEOPSTRUCTW& Op, Integer Total, TFileOpProgress& Progress) {
  constexpr Integer Margin = 8, Width = 360, ButtonWidth = 75, ButtonHeight = 25;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  form->SetCaption(Op.lpszProgressTitle && *Op.lpszProgressTitle ? WideString(Op.lpszProgressTitle)
                                                                 : ProgressCaption(Op.wFunc));
  auto* item = new TLabel(form.get());
  item->SetName(u"Item");
  item->SetParent(form.get());
  item->SetBounds(Margin, Margin, Width - 2 * Margin, 13);
  auto* bar = new TProgressBar(form.get());
  bar->SetName(u"Progress");
  bar->SetParent(form.get());
  bar->SetBounds(Margin, item->Top() + item->Height() + 8, Width - 2 * Margin, 16);
  bar->SetRange(0, Total);
  bar->SetSmooth(true);
  auto* cancel = new TButton(form.get());
  cancel->SetName(u"CancelButton");
  cancel->SetParent(form.get());
  cancel->SetCaption(u"Cancel");
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  const Integer buttonTop = bar->Top() + bar->Height() + 12;
  cancel->SetBounds(Width - Margin - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
  // The worker may be waiting in a question: the flag stops it as soon as it
  // goes on, before the form's own loop has ended.
  cancel->OnClick = [&Progress](TObject*) { Progress.Cancel = true; };
  form->SetClientWidth(Width);
  form->SetClientHeight(buttonTop + ButtonHeight + Margin);
  const bool names = !(Op.fFlags & FOF_SIMPLEPROGRESS);
  Progress.Update = [&Progress, item, bar, names] {
    Progress.UpdateQueued = false;
    std::lock_guard<std::mutex> hold(Progress.Lock);
    if (names) item->SetCaption(Progress.Item);
    bar->SetPosition(Progress.Done);
  };
  return form;
}

// The progress form shows once the work has gone on this long, as the
// system's own progress does. A quick operation (a small file) ends before
// any window comes: a form shown and hidden at once took the keys typed
// behind the command (a Return meant for the window after it pressed the
// form's Cancel, which stops work still running), and on a busy machine the
// window system's late note that it had been active reached the window below
// as a new activation.
constexpr std::chrono::milliseconds ShowProgressAfter{700};

class TFileOpFormUi : public TFileOpUi {
 public:
  Integer Ask(const WideString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
    return MessageDlg(Msg, Type, Buttons, 0);
  }
  Integer RunWithProgress(const SHFILEOPSTRUCTW& Op, TFileOpProgress& Progress,
                          const std::function<Integer()>& Work) override {
    const std::unique_ptr<TForm> form = MakeProgressForm(Op, Progress.Total, Progress);
    TWorkThread worker(Work, Progress, *form);
    worker.Start();
    // Meanwhile the worker's questions are answered (they show at once).
    const auto show = std::chrono::steady_clock::now() + ShowProgressAfter;
    while (!worker.Finished() && std::chrono::steady_clock::now() < show) CheckSynchronize(10);
    const Integer answer = worker.Finished() ? Integer(mrOk) : GtShowDialogForm(form.get());
    if (answer == mrCancel || answer == mrAbort) Progress.Cancel = true;
    const Integer result = worker.WaitFor();
    TThread::RemoveQueuedEvents(&worker);
    // The window system's notes on the form just hidden (activation, focus)
    // are handled while the form still exists, not after it is freed.
    Application->ProcessMessages();
    return result;
  }
};

}  // namespace

TFileOpUi& GtFileOperationUi() {
  static TFileOpFormUi ui;
  return ui;
}
