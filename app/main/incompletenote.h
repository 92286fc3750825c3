// The note of a picture that loaded only in part, as the status bar shows it:
// the imaging library words it in English for its log and the command-line
// program; the window shows it in the interface language.
#pragma once

#include "platform/base/types.h"

// Note in the interface language. Note is the I/O companion's text
// ("incomplete picture: cut after row 64 of 480, from the bottom"); any other
// text is returned as it is, and a part of a reason this does not know (a
// decoder's own message after ": ") stays as the library wrote it.
WideString IncompleteNoteText(const WideString& Note);
