// The device choosers of the scanner interfaces: a list of names in a small
// dialog of our own, the first one selected.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/types.h"

// Shows Items in a list named ListName under Caption; Chosen the index the
// user took. False when cancelled or when nothing was chosen.
bool GtChooseFromList(const WideString& Caption, const WideString& ListName, const std::vector<WideString>& Items,
                      size_t& Chosen);
