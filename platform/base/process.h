// Running another program and waiting for it: desktop tools, print queues.
#pragma once

#include <string>
#include <vector>

// Runs Args[0] (looked up on PATH) with the other arguments, no shell between,
// and waits for it; its standard output goes to Output when given. True when
// it ran and ended with status 0.
bool GtRunProgram(const std::vector<std::string>& Args, std::string* Output = nullptr);

// Where the shell would find the program Name on PATH (or, with a slash, Name
// itself): a regular file this process may execute; empty when there is none.
std::string GtFindProgram(const std::string& Name);

// Whether Name is a program the shell would find on PATH (or, with a slash,
// a path to one): a regular file this process may execute.
bool GtProgramOnPath(const std::string& Name);
