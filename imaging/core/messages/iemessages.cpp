// Message table storage, lookup and the English row.
#include "imaging/core/messages/iemessages.h"
#include "imaging/core/messages/iemessages_rows.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace {

// Each built-in row is filled the first time a text of its language is asked
// for or set, not at start: a program shows one language, sometimes two, and
// filling all of them would make 3,000 strings at every start of every
// program. IEFillMessageTables marks the rows to fill; IEFreeMessageTables
// empties them for good, as before.
struct TMessageTable {
  // One flat array indexed by language times IEMessageCount plus message index. Czech (13),
  // message 5 sits at 13 * 149 + 5 = 1942, and the last slot is 21 * 149 + 148 = 3277.
  std::array<WideString, IELanguageCount * IEMessageCount> Texts;
  // All flags start false, so until IEFillMessageTables has run no row fills itself and lookups of
  // built-in texts come back empty.
  std::array<std::atomic<bool>, IELanguageCount> Pending{};  // built-in row not filled yet
  // Shared by all rows, so two languages are never filled at the same time. It is not recursive:
  // code running inside a fill must not take it again.
  std::mutex FillLock;
};

// A function-local static is built on first use, so the table exists even when another static
// initializer asks for a text first.
TMessageTable& Table() {
  static TMessageTable table;
  return table;
}

using TFillRow = void (*)();
// The built-in rows in TMsgLanguage order; msSystem and msUser have none.
constexpr TFillRow kFillRow[IELanguageCount] = {
    nullptr,
    IEFillEnglishMessages,
    IEFillItalianMessages,
    IEFillGermanMessages,
    IEFillSpanishMessages,
    IEFillFrenchMessages,
    IEFillPortugueseMessages,
    IEFillGreekMessages,
    IEFillRussianMessages,
    IEFillDutchMessages,
    IEFillSwedishMessages,
    IEFillPolishMessages,
    IEFillJapaneseMessages,
    IEFillCzechMessages,
    IEFillFinnishMessages,
    IEFillFarsiMessages,
    IEFillChineseMessages,
    IEFillChineseTraditionalMessages,
    IEFillDanishMessages,
    IEFillTurkishMessages,
    IEFillKoreanMessages,
    nullptr,
};

// Fills Language's built-in row if it is still pending; safe from any thread.
void EnsureRow(int Language) {
  // Double-checked fill: the common case costs one atomic load, and only a row that is still
  // pending takes the lock.
  TMessageTable& t = Table();
  // Acquire pairs with the release store below: a thread that reads false here also sees every
  // text the filling thread wrote.
  if (!t.Pending[Language].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(t.FillLock);
  // Another thread may have filled the row while this one waited for the lock. Filling twice would
  // overwrite a text that IESetMessage stored in between.
  if (!t.Pending[Language].load(std::memory_order_relaxed)) return;
  // Runs with FillLock held and the flag still true, so a fill routine has to store through
  // IEStoreMessage. IESetMessage would come back into EnsureRow and lock the same mutex again.
  kFillRow[Language]();
  // Cleared only after the fill; clearing it earlier would let other threads read a half-filled
  // row.
  t.Pending[Language].store(false, std::memory_order_release);
}

// Also the result for locales without a row, and the value in force until a locale is recorded or
// set.
constexpr Word kUSEnglish = 0x0409;
Word gLocale = kUSEnglish;

}  // namespace

// Entries are matched to TMsgLanguage by position alone. A new language needs its entry at the
// same ordinal; a missing one at the end would still compile and give character set 0.
const TIELANGUAGECHARINFO IELANGUAGECHARINFO[IELanguageCount] = {
    {1, u""},   {1, u""}, {1, u""}, {1, u""}, {1, u""}, {1, u""}, {1, u""},
    {161, u""},  // Greek
    {204, u""},  // Russian
    {1, u""},   {1, u""}, {1, u""}, {1, u""}, {1, u""}, {1, u""},
    {178, u"Tahoma"},  // Farsi
    {1, u""},   {1, u""}, {1, u""}, {1, u""}, {1, u""}, {1, u""},
};

// Takes no lock and does not look at Pending, which is what lets the fill routines call it from
// inside EnsureRow. Byte allows indexes up to 255, so 149 to 255 have to be turned away here.
void IEStoreMessage(TMsgLanguage Language, Byte MsgIndex, const WideString& Text) {
  if (Language == msSystem || Language >= IELanguageCount || MsgIndex >= IEMessageCount) return;
  Table().Texts[Language * IEMessageCount + MsgIndex] = Text;
}

// The range test is repeated here because EnsureRow indexes Pending and kFillRow with Language
// unchecked.
void IESetMessage(TMsgLanguage Language, Byte MsgIndex, const WideString& Text) {
  if (Language == msSystem || Language >= IELanguageCount || MsgIndex >= IEMessageCount) return;
  // The built-in texts go in first, so that they do not later replace this one.
  EnsureRow(Language);
  IEStoreMessage(Language, MsgIndex, Text);
}

WideString IEGetMessage(Byte MsgIndex, TMsgLanguage Language) {
  if (MsgIndex >= IEMessageCount || Language >= IELanguageCount) return WideString();
  // The mapping returns a built-in language in every case, so row is never msSystem, whose slots
  // stay empty.
  TMsgLanguage row = Language == msSystem ? IEMsgLanguageFromLangId(gLocale) : Language;
  EnsureRow(row);
  const WideString& text = Table().Texts[row * IEMessageCount + MsgIndex];
  if (!text.empty()) return text;
  // The English row is filled only when a fallback needs it. This also serves msUser, which has no
  // fill routine and holds just what IESetMessage put there.
  EnsureRow(msEnglish);
  return Table().Texts[msEnglish * IEMessageCount + MsgIndex];
}

// Calling it again marks the rows pending once more, so the next access writes the built-in texts
// over those set by IESetMessage. Rows with a null fill routine must stay unmarked, since
// EnsureRow calls the pointer without testing it.
void IEFillMessageTables() {
  IERecordMessageLocale();
  TMessageTable& t = Table();
  std::lock_guard<std::mutex> guard(t.FillLock);
  for (int l = 0; l < IELanguageCount; ++l)
    if (kFillRow[l]) t.Pending[l].store(true, std::memory_order_release);
}

void IEFreeMessageTables() {
  TMessageTable& t = Table();
  std::lock_guard<std::mutex> guard(t.FillLock);
  // Flags go down before the texts are emptied, so a later lookup finds nothing pending and
  // returns an empty text instead of refilling the row.
  for (std::atomic<bool>& p : t.Pending) p.store(false, std::memory_order_release);
  // Swapping with a temporary hands the buffer to it for release; clear() could keep the capacity
  // allocated.
  for (WideString& s : t.Texts) WideString().swap(s);
}

Word IEMessageLocale() { return gLocale; }
void IESetMessageLocale(Word LangId) { gLocale = LangId; }

// The first variable that is set and not empty decides, even if its language is unknown: LC_ALL=C
// with LANG=de_DE gives 0x0409, not German.
void IERecordMessageLocale() {
  // POSIX precedence for message catalogues.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      gLocale = IELangIdFromLocaleName(v);
      return;
    }
  }
  gLocale = kUSEnglish;
}

Word IELangIdFromLocaleName(const std::string& Name) {
  std::string lang, country;
  size_t i = 0;
  // The cast to unsigned char is required, as isalpha and tolower are undefined for negative char
  // values.
  while (i < Name.size() && std::isalpha(static_cast<unsigned char>(Name[i])))
    lang += static_cast<char>(std::tolower(static_cast<unsigned char>(Name[i++])));
  if (i < Name.size() && (Name[i] == '_' || Name[i] == '-')) {
    ++i;
    while (i < Name.size() && std::isalpha(static_cast<unsigned char>(Name[i])))
      country += static_cast<char>(std::toupper(static_cast<unsigned char>(Name[i++])));
  }
  struct Entry { const char* code; Word primary; };
  static const Entry kLanguages[] = {
      {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09},
      {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
      {"nl", 0x13}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F},
      {"fa", 0x29},
  };
  Word primary = 0;
  // Compares the whole code, not a prefix, so "fil" does not match "fi". The codes are unique, so
  // going on after a match changes nothing.
  for (const Entry& e : kLanguages)
    if (lang == e.code) primary = e.primary;
  if (primary == 0) return kUSEnglish;  // "C", "POSIX" and languages without a row
  Word sub = 1;
  if (primary == 0x04) {
    sub = 2;  // simplified unless the country writes traditional characters
    if (country == "TW") sub = 1;
    else if (country == "HK") sub = 3;
    else if (country == "SG") sub = 4;
    else if (country == "MO") sub = 5;
  }
  // "zh_HK" gives (3 << 10) | 0x04 = 0x0C04, and plain "zh" gives 0x0804. IEMsgLanguageFromLangId
  // splits the value the same way.
  return static_cast<Word>((sub << 10) | primary);
}

// Only Chinese looks at the sub-language: 0x0C04 splits into primary 0x04 and sub 3 and selects
// msChineseTraditional, while 0x0416 and 0x0816 both select msPortuguese.
TMsgLanguage IEMsgLanguageFromLangId(Word LangId) {
  const Word primary = LangId & 0x3FF;
  const Word sub = LangId >> 10;
  switch (primary) {
    case 0x04:
      // Taiwan, Hong Kong and Macau write traditional characters, the mainland
      // and Singapore simplified ones; an unknown variant gets English rather
      // than a guess at the script.
      if (sub == 1 || sub == 3 || sub == 5) return msChineseTraditional;
      if (sub == 2 || sub == 4) return msChinese;
      return msEnglish;
    case 0x05: return msCzech;
    case 0x06: return msDanish;
    case 0x07: return msGerman;
    case 0x08: return msGreek;
    case 0x09: return msEnglish;
    case 0x0A: return msSpanish;
    case 0x0B: return msFinnish;
    case 0x0C: return msFrench;
    case 0x10: return msItalian;
    case 0x11: return msJapanese;
    case 0x12: return msKorean;
    case 0x13: return msDutch;
    case 0x15: return msPolish;
    case 0x16: return msPortuguese;
    case 0x19: return msRussian;
    case 0x1D: return msSwedish;
    case 0x1F: return msTurkish;
    case 0x29: return msFarsi;
    default: return msEnglish;
  }
}

void IEFillEnglishMessages() {
  // Position is the message index. Equal captions such as "Value" at 12 and 104 are separate
  // messages that translations may word differently, so they must not be merged.
  static const char16_t* const kTexts[] = {
      u"Zoom", u"Preview", u"Original", u"Result", u"OK", u"Cancel", u"Lock preview",
      u"Copy Result to Original", u"Contrast", u"Brightness",
      // 10
      u"Hue", u"Saturation", u"Value", u"Base color", u"New color", u"Luminance", u"Red",
      u"Green", u"Blue", u"Filter values",
      // 20
      u"Presets", u"Divisor", u"Load", u"Save", u"Equalization", u"Threshold", u"Equalize",
      u"Histogram", u"Gray", u"Light",
      // 30
      u"Left", u"Top", u"Width", u"Height", u"Color", u"Original image quantity", u"Lens",
      u"Refraction", u"Parameters Preview", u"Quality",
      // 40
      u"DCT method", u"Smoothing factor", u"Gray scale", u"Optimal Huffman", u"Original size",
      u"Compressed size", u"Advanced", u"Progressive", u"Compression", u"Image index",
      // 50
      u"Photometric", u"Scanned document info", u"Name", u"Description", u"Page name",
      u"Page number", u"of", u"Horiz. Position (inch)", u"Vert. Position (inch)", u"Colors",
      // 60
      u"Transparent", u"Transparent color", u"Interlaced", u"Background", u"Horiz. Position",
      u"Vert. Position", u"Delay time", u"Filter", u"Wave", u"Amplitude",
      // 70
      u"Wave length", u"Phase", u"Reflective", u"User filter", u"Morphing filters",
      u"Window size", u"Maximum", u"Minimum", u"Opening", u"Closing",
      // 80
      u"Rotate", u"Flip", u"Horizontal", u"Vertical", u"Frequency domain image",
      u"Select the region to clean", u"Clear", u"Reset", u"Animate", u"Load filter",
      // 90
      u"Save filter", u"Bump map", u"Print", u"Margins", u"inches", u"Right", u"Bottom",
      u"Position", u"Size", u"Normal",
      // 100
      u"Fit to page", u"Stretch to page", u"Specified size", u"Gamma correction", u"Value",
      u"Print Setup", u"Left Margin", u"Top Margin", u"Right Margin", u"Bottom Margin",
      // 110
      u"Location/size", u"Top Left", u"Top Center", u"Top Right", u"Center Left", u"Center",
      u"Center Right", u"Bottom Left", u"Bottom Center", u"Bottom Right",
      // 120
      u"Close", u"Apply", u"Measure Units", u"Units", u"Rate", u"All graphics",
      u"Video for Windows", u"File", u"Mem",
      u"Automatically updates your preview with the changes you have selected",
      // 130
      u"Print All", u"Print Selected", u"Common Graphic Files", u"All Files", u"HSV", u"HSL",
      u"RGB", u"FFT", u"Sharpen", u"Channels",
      // 140
      u"Advanced", u"Lower case extension", u"pixel", u"frames", u"bit", u"byte", u"dpi", u"KB",
      u"Fit",
  };
  // Catches a dropped or extra caption, which would shift all those after it; two swapped captions
  // go unnoticed.
  static_assert(std::size(kTexts) == IEMessageCount);
  for (int i = 0; i < IEMessageCount; ++i) IEStoreMessage(msEnglish, static_cast<Byte>(i), kTexts[i]);
}
