// Running another program and waiting for it: desktop tools, print queues.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs Args[0] (looked up on PATH) with the other arguments, no shell between,
// and waits for it; its standard output goes to Output when given. True when
// it ran and ended with status 0.
bool GtRunProgram(const std::vector<std::string>& Args, std::string* Output = nullptr);

// Runs Work in a child process (a copy of this one) and waits for it: for
// libraries that stop or crash the process on some damaged files. True when
// Work returned true; a child that raised, crashed or stopped gives false.
// Only what Work leaves in shared memory or its answer reaches the caller.
bool GtRunIsolated(const std::function<bool()>& Work);
