// The note of a picture that loaded only in part, in the interface language:
// each reason the codecs give, worded by hand and as real cut files make the
// library word it, and the status bar of a German window; the library's own
// text (its log, the command-line program) stays English.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "app/main/incompletenote.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcstatus.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/sysutils.h"
#include "tests/app/main/doc_fixture.h"

namespace test_incompletenote {

using apptest::DocumentTest;

struct Language {
  ~Language() { SysLanguage = 9; }
};

TEST(IncompleteNote, EveryReasonInEachLanguage) {
  Language Restore;
  const struct {
    const char* English;
    const char* German;
    const char* Russian;
  } Cases[] = {
      {"cut after row 64 of 480", "abgeschnitten nach Zeile 64 von 480", "обрезано после строки 64 из 480"},
      {"cut after row 9 of 160, from the bottom", "abgeschnitten nach Zeile 9 von 160, von unten",
       "обрезано после строки 9 из 160, снизу"},
      {"cut after row 70 of 160, without its palette", "abgeschnitten nach Zeile 70 von 160, ohne Palette",
       "обрезано после строки 70 из 160, без палитры"},
      {"cut after row 3 of 8, from the bottom, without its palette",
       "abgeschnitten nach Zeile 3 von 8, von unten, ohne Palette", "обрезано после строки 3 из 8, снизу, без палитры"},
      {"cut in pass 2 of 4", "abgeschnitten im Durchgang 2 von 4", "обрезано на проходе 2 из 4"},
      {"cut in scan 3", "abgeschnitten im Scan 3", "обрезано в скане 3"},
      {"cut after the last row", "abgeschnitten nach der letzten Zeile", "обрезано после последней строки"},
      {"damaged after the last row", "beschädigt nach der letzten Zeile", "повреждено после последней строки"},
      {"cut, 40 of 100 rows decoded", "abgeschnitten, 40 von 100 Zeilen dekodiert",
       "обрезано, декодировано строк: 40 из 100"},
      // A decoder's own message stays as it wrote it.
      {"damaged in pass 5 of 7: IDAT: CRC error", "beschädigt im Durchgang 5 von 7: IDAT: CRC error",
       "повреждено на проходе 5 из 7: IDAT: CRC error"},
      {"damaged after row 12 of 20", "beschädigt nach Zeile 12 von 20", "повреждено после строки 12 из 20"},
      // A palette cut short: the colours that arrived.
      {"cut after the last row, in its palette: 85 of 256 colours",
       "abgeschnitten nach der letzten Zeile, mit 85 von 256 Farben der Palette",
       "обрезано после последней строки, в палитре: 85 из 256 цветов"},
      // A reason this does not know keeps its words.
      {"lost in the post", "lost in the post", "lost in the post"},
  };
  for (const auto& C : Cases) {
    const WideString Note = u"incomplete picture: " + Utf8ToWide(C.English);
    SysLanguage = 9;
    EXPECT_EQ(IncompleteNoteText(Note), Note);
    SysLanguage = 7;
    EXPECT_EQ(WideToUtf8(IncompleteNoteText(Note)), std::string("unvollständiges Bild: ") + C.German);
    SysLanguage = 25;
    EXPECT_EQ(WideToUtf8(IncompleteNoteText(Note)), std::string("неполное изображение: ") + C.Russian);
  }
  // Anything but the note is shown as it is.
  SysLanguage = 7;
  EXPECT_EQ(IncompleteNoteText(u"OK"), u"OK");
  EXPECT_EQ(IncompleteNoteText(u"cut after row 1 of 2"), u"cut after row 1 of 2");
}

// The English words of the notes that a German text must not keep.
bool KeepsEnglish(const std::string& Text) {
  static const std::set<std::string> Words = {"incomplete", "picture", "cut", "damaged", "after", "row", "rows",
                                              "of", "in", "pass", "scan", "the", "last", "decoded", "from",
                                              "bottom", "without", "its", "palette", "colours"};
  std::string Word;
  for (char C : Text + " ") {
    if (std::isalpha(static_cast<unsigned char>(C))) {
      Word += C;
      continue;
    }
    if (Words.count(Word)) return true;
    Word.clear();
  }
  return false;
}

// Files cut by the codecs' own rules: every note they make reads wholly in
// German and in Russian (a Russian note keeps no Latin letter).
TEST_F(DocumentTest, NotesOfRealCutFilesAreTranslatedWhole) {
  Language Restore;
  const struct {
    const char* Name;
    const char* Make;    // the command that writes $OUT from $IN
    const char* Ext;
    int Keep;            // bytes kept: a percentage, or (negative) all but these
    const char* Reason;  // how the English reason begins
  } Cases[] = {
      {"JPEG", "convert '$IN' -quality 92 JPG:'$OUT'", "jpg", 60, "cut after row "},
      {"JPEG progressive", "convert '$IN' -quality 92 -interlace JPEG JPG:'$OUT'", "jpg", 60, "cut in scan "},
      {"PNG", "convert '$IN' PNG24:'$OUT'", "png", 50, "cut after row "},
      {"PNG interlaced", "convert '$IN' -interlace PNG PNG24:'$OUT'", "png", 50, "cut in pass "},
      {"PNG without its end", "convert '$IN' PNG24:'$OUT'", "png", -12, "cut after the last row"},
      {"BMP", "convert '$IN' BMP3:'$OUT'", "bmp", 50, "cut after row "},
      {"GIF interlaced", "convert '$IN' -interlace GIF GIF:'$OUT'", "gif", 50, "cut in pass "},
      // Pillow writes the directory before the strips, so a cut keeps it.
      {"TIFF strips",
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('$IN').convert('RGB').save('$OUT', "
       "compression=None, strip_size=4000)\"",
       "tif", 50, "cut, "},
      {"PCX 8-bit", "convert '$IN' -colors 200 -type Palette PCX:'$OUT'", "pcx", 50, "cut after row "},
      {"PCX 8-bit cut inside its palette", "convert '$IN' -colors 200 -type Palette PCX:'$OUT'", "pcx", -1,
       "cut after the last row, in its palette: 255 of 256 colours"},
  };
  const std::string In = Make("in.png", "-size 120x160 -seed 4 plasma:fractal -depth 8");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Whole = Home->Dir.File(std::string("whole.") + C.Ext),
                      Cut = Home->Dir.File(std::string("cut.") + C.Ext);
    std::string Command = C.Make;
    Command.replace(Command.find("$IN"), 3, In);
    Command.replace(Command.find("$OUT"), 4, Whole);
    ASSERT_TRUE(apptest::Shell(Command)) << Command;
    const auto Size = std::filesystem::file_size(Whole);
    const auto Keep = C.Keep > 0 ? Size * C.Keep / 100 : Size - static_cast<uintmax_t>(-C.Keep);
    std::filesystem::copy_file(Whole, Cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(Cut, Keep);
    TZiduzUvIO IO(nullptr);
    IO.LoadFromFile(Utf8ToWide(Cut));
    ASSERT_FALSE(IO.Aborting()) << WideToUtf8(IO.LastError());
    const WideString Note = IO.LastError();
    ASSERT_EQ(WideToUtf8(Note).rfind(std::string("incomplete picture: ") + C.Reason, 0), 0u) << WideToUtf8(Note);
    SysLanguage = 7;
    const std::string German = WideToUtf8(IncompleteNoteText(Note));
    EXPECT_FALSE(KeepsEnglish(German)) << German;
    SysLanguage = 25;
    const std::string Russian = WideToUtf8(IncompleteNoteText(Note));
    EXPECT_TRUE(std::none_of(Russian.begin(), Russian.end(), [](char Ch) {
      return std::isalpha(static_cast<unsigned char>(Ch)) != 0;
    })) << Russian;
    SysLanguage = 9;
    EXPECT_EQ(IncompleteNoteText(Note), Note);
  }
}

// The window shows the note in its language; the I/O companion's text,
// which the log and the command-line program give, stays English.
TEST_F(DocumentTest, TheStatusBarShowsTheNoteInTheInterfaceLanguage) {
  Language Restore;
  const std::string Cut = Make("cut.jpg", "-size 320x240 -seed 7 plasma:fractal -quality 92");
  std::filesystem::resize_file(Cut, std::filesystem::file_size(Cut) * 6 / 10);
  TfrmChild* C = Open(Cut);
  ASSERT_NE(C, nullptr);
  const std::string Library = WideToUtf8(C->IE1->GetIO()->LastError());
  ASSERT_EQ(Library.rfind("incomplete picture: cut after row ", 0), 0u) << Library;
  const size_t Row = std::string("incomplete picture: cut after row ").size();
  const std::string Numbers = Library.substr(Row);  // "N of 240"
  const std::string N = Numbers.substr(0, Numbers.find(' '));
  const struct {
    Integer Language;
    std::string Shown;
  } Cases[] = {{7, "unvollständiges Bild: abgeschnitten nach Zeile " + N + " von 240"},
               {25, "неполное изображение: обрезано после строки " + N + " из 240"},
               {9, Library}};
  for (const auto& L : Cases) {
    SysLanguage = L.Language;
    Form->UpdateStatus();
    EXPECT_EQ(WideToUtf8(Form->FcStatus1->Caption()), L.Shown);
    EXPECT_EQ(WideToUtf8(C->IE1->GetIO()->LastError()), Library);
  }
}

}  // namespace test_incompletenote
