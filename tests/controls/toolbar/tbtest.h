// Shared start of the toolbar tests: the window layer comes up before any
// test makes a font or a device context, whatever order the tests run in,
// since the windows need the widget application to be the first one made.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"

class TTBWindowingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(static_cast<TApplication*>(Application), nullptr); }
};

inline ::testing::Environment* const TBWindowingEnvironment =
    ::testing::AddGlobalTestEnvironment(new TTBWindowingEnvironment);

// Steps run one by one from timers while a drag or sizing loop waits, as a
// user's input would arrive; each step's input is handled before the next
// runs: a step whose turn comes while earlier input still waits in the queue
// (a slow machine, a sanitizer build) is put off, as a timer comes after input.
inline std::deque<std::function<void()>> g_Script;
inline void ScriptProc(HWND, UINT, UINT_PTR Id, DWORD) {
  KillTimer(nullptr, Id);
  if (g_Script.empty()) return;
  if (HIWORD(GetQueueStatus(QS_INPUT))) {
    SetTimer(nullptr, 0, 10, ScriptProc);
    return;
  }
  auto Fn = std::move(g_Script.front());
  g_Script.pop_front();
  if (!g_Script.empty()) SetTimer(nullptr, 0, 25, ScriptProc);
  Fn();
}
inline void RunScript(std::vector<std::function<void()>> Steps) {
  g_Script.assign(Steps.begin(), Steps.end());
  SetTimer(nullptr, 0, 25, ScriptProc);
}
