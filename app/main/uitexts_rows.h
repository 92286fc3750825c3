// The rows of the interface text table, one file per language.
#pragma once

#include "platform/base/types.h"

struct TUITextRow {
  const char* Key;
  const char16_t* English;  // nullptr for a message row
  int MsgIndex;             // index into the imaging library's messages, or -1
};
struct TUITextPair {
  const char* Key;
  const char16_t* Text;
};

constexpr int UITextRowCount = 359;
constexpr int UITextTranslatedCount = 352;

extern const TUITextRow UITextRowsEnglish[UITextRowCount];
extern const TUITextPair UITextRowsGerman[UITextTranslatedCount];
extern const TUITextPair UITextRowsRussian[UITextTranslatedCount];
