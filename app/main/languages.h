// The interface languages: the stored choice, the check marks of the
// language menu and whether the system's locale is a Cyrillic one.
#pragma once

#include <string>

#include "platform/base/types.h"

// The language identifier of a stored "Language" value: "en" 9, "de" 7,
// "ru" 25; anything else (case matters) 9.
Integer LanguageIdOf(const WideString& Value);
// Whether the system locale (LC_ALL, LC_CTYPE, LANG: the first one set) names
// a language whose old single-byte code page is the Cyrillic one.
bool SystemLocaleIsCyrillic();
