// The interface text table: every text the program's own windows show, looked
// up by a short key in the interface language, and that language itself.
#pragma once

#include <string>

#include "platform/base/types.h"

// The interface language as a primary language identifier: 9 English, 7
// German, 25 Russian; other values show English. Assigning it also sets the
// language the imaging library's own messages follow, so both tables change
// together and nothing needs to be fetched again but the texts themselves.
class TSysLanguage {
 public:
  operator Integer() const { return FValue; }
  TSysLanguage& operator=(Integer Value);

 private:
  Integer FValue = 9;
};
extern TSysLanguage SysLanguage;

// The text of Key in the current language: the English text, overridden by
// the German or Russian one where the language has it; message rows give the
// imaging library's message in the same language. Keys compare exactly (same
// length and bytes); an unknown key gives "". Keys longer than 255 characters
// are cut, as callers holding longer names would cut them.
WideString SetString(const std::string& Key);
inline void SetString(const std::string& Key, WideString& Text) { Text = SetString(Key); }

// Replaces every "%f1" in Text (any case) by Value.
WideString ReplaceF1(const WideString& Text, const WideString& Value);

// The text of Key with every "%f1" (in any case) replaced by F1.
WideString SetStringF1(const std::string& Key, const WideString& F1);
// A message box captioned "Gimro-Tal" with that text; the button pressed.
Integer ShowMessageF1(const std::string& Key, const WideString& F1, Cardinal Type);
