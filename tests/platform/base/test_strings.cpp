/*
 * Runs the text helpers against tables of inputs and exact results: UTF-8 and code page
 * conversion, case and comparison, searching, reading and writing numbers, and splitting text into
 * user-visible characters. Wide strings hold UTF-16 units, so a character above U+FFFF counts as
 * two. Where a conversion should be reversible, both directions are checked. The tests that switch
 * LC_ALL or the C locale change state shared by the whole process, so what they leave behind
 * matters to tests that run later.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/base/strutils.h"
#include "scratch_dir.h"

namespace test_strings_tests {

TEST(Utf, RoundTripsIncludingSupplementaryCharacters) {
  struct Case { const char* utf8; size_t units; };
  // The literal with U+1D11E is split before its last letter because a hex escape swallows every
  // hex digit after it, and b is one.
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xD0\x96", 1}, {"\xE2\x82\xAC", 1},
      {"\xF0\x9F\x98\x80", 2},                 // U+1F600, a surrogate pair
      {"a\xF0\x9D\x84\x9E" "b", 4},            // U+1D11E between two letters
      {"\xF4\x8F\xBF\xBF", 2},                 // U+10FFFF, the last code point
  };
  for (const auto& c : cases) {
    WideString w = Utf8ToWide(c.utf8);
    EXPECT_EQ(w.size(), c.units) << c.utf8;
    EXPECT_EQ(WideToUtf8(w), c.utf8);
  }
  // Compares the units themselves; the loop above only proves their number and the way back.
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), WideString(u"\U0001F600"));
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Case { const char* utf8; WideString wide; };
  // Each byte of a bad sequence becomes its own U+FFFD. This holds for a sequence that is cut
  // short too: E2 82 gives two replacements, not one for the pair.
  const Case cases[] = {
      {"\xC0\x80", u"\uFFFD\uFFFD"},          // overlong NUL
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},        // cut short
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
  // A lone surrogate cannot be written as UTF-8.
  EXPECT_EQ(WideToUtf8(WideString(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(CodePages, ConvertBothWays) {
  struct Case { int cp; WideString wide; const char* ansi; };
  const Case cases[] = {
      {1252, u"\u00E9", "\xE9"}, {1251, u"\u0416", "\xC6"}, {1253, u"\u03A9", "\xD9"},
      {1252, u"\u20AC", "\x80"}, {1250, u"\u0141", "\xA3"}, {1252, u"plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToWide(c.ansi, c.cp), c.wide) << c.cp;
    EXPECT_EQ(WideToAnsi(c.wide, c.cp), c.ansi) << c.cp;
  }
  EXPECT_EQ(AnsiToWide("\xE9"), u"\u00E9");  // 1252 by default
}

TEST(CodePages, EveryByteSurvivesAndMissingCharactersBecomeQuestionMarks) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // This holds only if bytes without an assigned character also map to something that converts
  // back, as 0x81 does in the next check.
  for (int cp = 1250; cp <= 1258; ++cp) EXPECT_EQ(WideToAnsi(AnsiToWide(all, cp), cp), all) << cp;
  EXPECT_EQ(AnsiToWide("\x81", 1252), WideString(1, char16_t(0x81)));  // undefined in 1252, kept
  // The emoji is two UTF-16 units but one missing character, so it yields a single question mark.
  EXPECT_EQ(WideToAnsi(u"\u0416\U0001F600x", 1252), "??x");
  EXPECT_THROW(AnsiToWide("x", 932), EConvertError);
  EXPECT_FALSE(IsCodePageSupported(65001));
}

TEST(CodePages, CharsetsAndLocaleLanguages) {
  const std::pair<int, int> charsets[] = {{0, 1252}, {1, 1252}, {161, 1253}, {204, 1251}, {238, 1250}, {178, 1256}};
  for (auto [charset, cp] : charsets) EXPECT_EQ(CharsetToCodePage(charset), cp) << charset;

  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the text getenv returned; from here on the pointer only
  // tells whether the variable was set at all.
  std::string keep = saved ? saved : "";
  const std::pair<const char*, int> locales[] = {
      {"ru_RU.UTF-8", 1251}, {"el_GR.UTF-8", 1253}, {"de_DE.UTF-8", 1252}, {"C", 1252}, {"pl_PL", 1250}};
  for (auto [name, cp] : locales) {
    setenv("LC_ALL", name, 1);
    // Neighbouring rounds expect different code pages, so the answer has to follow the environment
    // on each call instead of being remembered from the first.
    EXPECT_EQ(GetSystemAnsiCodePage(), cp) << name;
  }
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST(Case, AsciiAndUnicodeMappingsAndComparisons) {
  EXPECT_EQ(UpperCase(u"\u00E4bc-z"), u"\u00E4BC-Z");  // only ASCII letters change
  EXPECT_EQ(WideUpperCase(u"\u00E4bc\u0436"), u"\u00C4BC\u0416");
  EXPECT_EQ(WideLowerCase(u"\u00C4BC\u0416"), u"\u00E4bc\u0436");
  EXPECT_EQ(LowerCase(u"AbC\u00C4"), u"abc\u00C4");

  // Results are compared for equality, so the functions must return exactly -1, 0 or 1, not just a
  // number with the right sign.
  struct Case { WideString a, b; int str, text, wideStr, wideText; };
  // "a" is above "B" by code but below it once case is ignored, hence 1 and -1. In the last row
  // U+1F600 starts with the unit D83D, which is less than FFFD, while the code point itself is
  // greater.
  const Case cases[] = {
      {u"a", u"B", 1, -1, 1, -1},
      {u"abc", u"ABC", 1, 0, 1, 0},
      {u"\u00E4", u"\u00C4", 1, 1, 1, 0},   // CompareText ignores ASCII case only
      {u"ab", u"abc", -1, -1, -1, -1},
      // By code unit a surrogate sorts below U+FFFD; by code point above it.
      {u"\U0001F600", u"\uFFFD", -1, -1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStr(c.a, c.b), c.str);
    EXPECT_EQ(CompareText(c.a, c.b), c.text);
    EXPECT_EQ(WideCompareStr(c.a, c.b), c.wideStr);
    EXPECT_EQ(WideCompareText(c.a, c.b), c.wideText);
  }
  EXPECT_TRUE(SameText(u"Mixed", u"mIXED"));
  EXPECT_TRUE(WideSameText(u"\u00C4x", u"\u00E4X"));
}

TEST(Positions, PosCopyAndTrim) {
  EXPECT_EQ(Pos(u"lo", u"hello lo"), 4);
  // Positions count from 1 and stay relative to the start of the text, even when the search begins
  // later; 0 means not found.
  EXPECT_EQ(Pos(u"lo", u"hello lo", 5), 7);
  EXPECT_EQ(Pos(u"x", u"hello"), 0);
  EXPECT_EQ(Pos(u"", u"hello"), 0);
  EXPECT_EQ(Pos(u"h", u"hello", 9), 0);
  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  // Raising the index to 1 does not shorten the count: two characters are still copied.
  EXPECT_EQ(Copy(u"hello", 0, 2), u"he");   // index below 1 starts at 1
  EXPECT_EQ(Copy(u"hello", 4, 100), u"lo");
  EXPECT_EQ(Copy(u"hello", 6, 1), u"");
  // A negative count yields an empty string, just as a start past the end does.
  EXPECT_EQ(Copy(u"hello", 2, -1), u"");
  EXPECT_EQ(Trim(u" \t a b \r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  a "), u"a ");
  EXPECT_EQ(TrimRight(u"  a "), u"  a");
}

TEST(IntegerText, ReadingAndWriting) {
  struct Case { WideString text; bool ok; int32_t value; };
  // Decimal input must fit the signed range, but hexadecimal input is taken as a 32-bit pattern,
  // so $FFFFFFFF reads as -1 while a ninth digit fails. Leading blanks are accepted and trailing
  // ones are not.
  const Case cases[] = {
      {u"12", true, 12}, {u"  -7", true, -7}, {u"+5", true, 5}, {u"$FF", true, 255}, {u"0x10", true, 16},
      {u"$FFFFFFFF", true, -1}, {u"-2147483648", true, INT32_MIN}, {u"2147483647", true, INT32_MAX},
      {u"2147483648", false, 0}, {u"$100000000", false, 0}, {u"12 ", false, 0}, {u"", false, 0},
      {u"abc", false, 0}, {u"-", false, 0}, {u"$", false, 0}, {u"1.5", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a call that reports success without storing a value is caught.
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << WideToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << WideToUtf8(c.text);
    }
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99);
  }
  EXPECT_THROW(StrToInt(u"x1"), EConvertError);
  int64_t big;
  EXPECT_TRUE(TryStrToInt64(u"-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64(u"9223372036854775808", big));
  EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);

  EXPECT_EQ(IntToStr(-42), u"-42");
  // The lowest value has no positive counterpart, so simply negating it before writing the digits
  // would overflow.
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // The digit count is a minimum, not a limit. A negative number shows the full width of its type:
  // 8 digits for an int and 16 for an int64_t.
  EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 2), u"FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x1A2B, 0), u"1A2B");
}

TEST(FloatText, ShortestForm) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double v; WideString text; };
  // At most 15 significant digits are written, which turns 0.1 + 0.2 into 0.3 and cuts 1/3 after
  // fifteen threes. Plain notation still covers 15 integer digits and 0.0001; 1e15 and 0.00001
  // switch to an exponent.
  const Case cases[] = {
      {0.5, u"0.5"}, {0, u"0"}, {-2.5, u"-2.5"}, {1e15, u"1E15"}, {123456789012345.0, u"123456789012345"},
      {0.0001, u"0.0001"}, {0.00001, u"1E-5"}, {0.1 + 0.2, u"0.3"}, {1.5e-7, u"1.5E-7"}, {1e100, u"1E100"},
      {1.0 / 3, u"0.333333333333333"}, {12.5, u"12.5"}, {std::nan(""), u"NAN"}, {inf, u"INF"}, {-inf, u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.v;
}

TEST(FloatText, FormattedForms) {
  struct Case { double v; TFloatFormat f; int precision, digits; WideString text; };
  // For ffFixed the digits argument sets the decimals; for ffExponent it is the least number of
  // exponent digits, so 1 gives E-4 and 2 gives E+03. In ffGeneral the precision limits the
  // significant digits, and 1e7 needs more integer digits than the 4 allowed, so it becomes 1E07.
  const Case cases[] = {
      {0.125, ffFixed, 15, 2, u"0.13"},    // halves of the decimal digits go up
      {2.675, ffFixed, 15, 2, u"2.67"},    // the double lies below 2.675
      {-0.001, ffFixed, 15, 2, u"0.00"},   // no minus sign on a rounded zero
      {999.96, ffFixed, 15, 1, u"1000.0"},
      {0.05, ffFixed, 15, 1, u"0.1"},
      {12.5, ffFixed, 15, 0, u"13"},
      {1234.5, ffFixed, 15, 2, u"1234.50"},
      {1234.5, ffExponent, 4, 2, u"1.235E+03"},
      {0.00012, ffExponent, 3, 1, u"1.20E-4"},
      {0, ffExponent, 3, 2, u"0.00E+00"},
      {1234.5678, ffGeneral, 6, 0, u"1234.57"},
      {1e7, ffGeneral, 4, 2, u"1E07"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.v << " format " << c.f;
  EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 2, u','), u"1234,50");
}

TEST(FloatText, Reading) {
  struct Case { WideString text; WideChar sep; bool ok; double value; };
  // The whole text must be a number with the given separator: "1,5" read with a point fails
  // instead of stopping at 1. Grouping marks are refused, and so are INF and values too large for
  // a double, so FloatToStr's text for infinity cannot be read back.
  const Case cases[] = {
      {u"2.5", u'.', true, 2.5}, {u" -1.5e3 ", u'.', true, -1500}, {u".5", u'.', true, 0.5},
      {u"1.", u'.', true, 1}, {u"+7", u'.', true, 7}, {u"1,5", u',', true, 1.5},
      {u"1,5", u'.', false, 0}, {u"1.5", u',', false, 0}, {u"1,000.5", u'.', false, 0},
      {u"1.000.5", u'.', false, 0}, {u"abc", u'.', false, 0}, {u"INF", u'.', false, 0},
      {u"1e", u'.', false, 0}, {u"", u'.', false, 0}, {u".", u'.', false, 0}, {u"1e999", u'.', false, 0},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.text, v, c.sep), c.ok) << WideToUtf8(c.text);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << WideToUtf8(c.text);
    }
  }
  EXPECT_THROW(StrToFloat(u"x"), EConvertError);
  EXPECT_EQ(StrToFloatDef(u"x", 4.5), 4.5);
  // What we write, we read back exactly enough.
  for (double v : {0.1, -123.456, 6.02214076e23, 1e-300})
    EXPECT_NEAR(StrToFloat(FloatToStr(v)), v, std::fabs(v) * 1e-14);
}

TEST(FloatText, SameUnderEveryCLocale) {
  LocaleGuard guard;
  for (const char* name : {"C", "de_DE.UTF-8"}) {
    // setlocale returns null for a locale the system lacks. The skip then leaves the whole test,
    // but the checks under "C" have already run by that time.
    if (!std::setlocale(LC_ALL, name)) GTEST_SKIP() << "locale " << name << " is not installed";
    SCOPED_TRACE(name);
    EXPECT_EQ(FloatToStr(0.5), u"0.5");
    EXPECT_EQ(FloatToStr(-1234.25), u"-1234.25");
    EXPECT_EQ(FloatToStrF(2.5, ffFixed, 15, 3), u"2.500");
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2), u"1.235E+03");
    EXPECT_EQ(StrToFloat(u"2.5"), 2.5);
    double v;
    // Must fail under the German locale too, where the C library's own conversion would accept the
    // comma.
    EXPECT_FALSE(TryStrToFloat(u"2,5", v));
  }
  // The locale really was German: the C library and the locale separator say so.
  ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 2.5);
  EXPECT_STREQ(buf, "2,5");
  // The separator follows the current locale on each call, as the point after the switch back to
  // "C" confirms. The number functions use it only when it is passed in.
  EXPECT_EQ(LocaleDecimalSeparator(), u',');
  EXPECT_EQ(FloatToStr(2.5, LocaleDecimalSeparator()), u"2,5");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(LocaleDecimalSeparator(), u'.');
}

// Pieces a text breaks into where a user sees characters.
TEST(GraphemeClusters, KeepSurrogatesMarksAndEmojiSequencesWhole) {
  struct Case {
    WideString Text;
    std::vector<WideString> Pieces;
  };
  // The family is the longest piece: three surrogate pairs and two joiners, 8 units that must not
  // be split.
  const Case Cases[] = {
      {u"", {}},
      {u"ab", {u"a", u"b"}},
      // e + combining acute, then a Hebrew letter with a point
      {u"e\u0301x\u05D1\u05BC", {u"e\u0301", u"x", u"\u05D1\u05BC"}},
      // a character outside the basic plane: one surrogate pair
      {u"a\U0001D11Eb", {u"a", u"\U0001D11E", u"b"}},
      // waving hand with a skin-tone modifier, then a family joined by ZWJ
      {u"\U0001F44B\U0001F3FD!", {u"\U0001F44B\U0001F3FD", u"!"}},
      {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", {u"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
      // CR LF stays together
      {u"\r\n", {u"\r\n"}},
  };
  for (const Case& C : Cases) {
    const std::vector<WideString> Got = GtGraphemeClusters(C.Text);
    EXPECT_EQ(Got, C.Pieces) << WideToUtf8(C.Text);
    // Joining the pieces must give back the text, so no unit may be lost, repeated or moved; this
    // also catches a slip in the table's own pieces.
    WideString Joined;
    for (const WideString& P : Got) Joined += P;
    EXPECT_EQ(Joined, C.Text);
  }
}

}  // namespace test_strings_tests
