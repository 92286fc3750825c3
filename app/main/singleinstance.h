// The program's entry routine and the hand-over of a file from a second
// start to the instance that already runs.
#pragma once

#include "platform/base/types.h"

// Decides whether this process runs at all (a second start with the setting
// "OneInstance" hands its file to the first and ends), then makes the main
// window and runs the message loop. Answers the process's exit status.
int GtRunProgram(int argc, char** argv);

// The sending side alone: true when the file went to a running instance (or
// there was none to give and this start should end), so the process ends.
bool GtHandOver(const WideString& File);

// The dwData of a hand-over's WM_COPYDATA: the path as UTF-8 follows.
constexpr unsigned long GtHandOverTag = 0x47546F70;  // "GTop"
