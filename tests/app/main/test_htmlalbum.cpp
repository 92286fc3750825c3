// The HTML album: its page fragments against golden files, and whole runs
// over pictures made by ImageMagick, read back by a link checker, tidy,
// Pillow, identify and exiftool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialogs/frmslideshow.h"
#include "app/main/htmlalbum.h"
#include "controls/toolbar/tbitem.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "app/main/settings.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/sysutils.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/windows/winuser.h"
#include "tests/app/main/app_fixture.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/process.h"
#include "tests/support/files.h"

namespace test_htmlalbum {

namespace fs = std::filesystem;
using apptest::Shell;


std::string Output(const std::string& Command) { return gt_test::Capture(Command); }

size_t Count(const std::string& Text, const std::string& Piece) {
  size_t N = 0;
  for (size_t At = Text.find(Piece); At != std::string::npos; At = Text.find(Piece, At + 1)) ++N;
  return N;
}

class AlbumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    Home = std::make_unique<apptest::PrivateHome>();
    Ini.SetDefaults(u"English");
    Ini.Int(u"IndxBackgrCol") = 0xFFFFFF;
    Ini.Int(u"IndxHeadline") = 0x000080;
    Ini.Int(u"IndxFNCol") = 0xC08000;
    Ini.Int(u"IndxCellCol") = 0xC0C0C0;
    Ini.Int(u"IndxFileBackgrCol") = 0x00FFFF;
    Ini.Int(u"IndxThSize") = 128;
    Ini.Int(u"IndxImSize") = 100;
    Ini.Bool(u"IndxImResize") = true;
    Ini.Int(u"JPEG_Q") = 95;
    Album = std::make_unique<THtmlAlbum>(Ini);
    Album->ProgramFolder = Utf8ToWide(GT_TEST_DATA_DIR "/../../app/res");
    Root = Home->Dir.File("albums");
    GtSetMessageBoxHook([this](const WideString& Text, const WideString&, UINT Type) {
      Messages.push_back(Text);
      Icons.push_back(Type & 0xF0);
      return IDYES;
    });
    GtSetShellExecuteHook([this](const WideString&, const WideString& File) {
      Opened.push_back(WideToUtf8(File));
      return intptr_t(42);
    });
  }
  void TearDown() override {
    GtSetMessageBoxHook(nullptr);
    GtSetShellExecuteHook(nullptr);
  }
  std::string Golden(const char* Name) { return gt_test::ReadFileText(std::string(GT_TEST_DATA_DIR "/album/") + Name); }
  std::string Picture(const std::string& Name, const std::string& Args) {
    const std::string P = Home->Dir.File(Name);
    EXPECT_TRUE(Shell("convert " + Args + " '" + P + "'")) << Args;
    return P;
  }
  static std::vector<TAlbumEntry> Entries(const std::vector<std::string>& Files) {
    std::vector<TAlbumEntry> E(Files.size());
    for (size_t I = 0; I < Files.size(); ++I) E[I].FileName = Utf8ToWide(Files[I]);
    return E;
  }

  std::unique_ptr<apptest::PrivateHome> Home;
  TSettings Ini;
  std::unique_ptr<THtmlAlbum> Album;
  std::string Root;
  std::vector<WideString> Messages;
  std::vector<UINT> Icons;
  std::vector<std::string> Opened;
};

TEST_F(AlbumTest, FragmentsMatchTheirGoldenFiles) {
  EXPECT_EQ(ColorToHTMLColor(0xC08000), u"#0080C0");
  EXPECT_EQ(WideToUtf8(Album->Header(u"Trip <&\"# %?> \u00dcn\u00ef") + u"\r\n"), Golden("header.html"));
  struct Bar {
    Integer Position, Total;
    const char16_t *Label, *Prefix;
    Integer IndexPage;
    const char* File;
  };
  const Bar Bars[] = {{1, 3, u"Index", u"index", 0, "navbar_first.html"},
                      {3, 5, u"Index", u"index", 0, "navbar_middle.html"},
                      {2, 3, u"Picture", u"", 2, "navbar_second_picture.html"},
                      {3, 3, u"Picture", u"", 1, "navbar_last.html"},
                      {1, 1, u"Index", u"index", 0, "navbar_single.html"}};
  for (const Bar& B : Bars)
    EXPECT_EQ(WideToUtf8(Album->Navbar(B.Position, B.Total, B.Label, B.Prefix, B.IndexPage) + u"\r\n"), Golden(B.File))
        << B.File;

  // The cell of a picture whose name holds characters that break markup and links.
  TAlbumEntry E;
  E.Name = u"x <&\"# %?\u00fc";
  E.Number = 7;
  E.ThumbWidth = 128;
  E.ThumbHeight = 96;
  Album->AlbumFolder = Utf8ToWide(Home->Dir.Path + "/");
  fs::create_directories(Home->Dir.Path + "/Images");
  EXPECT_EQ(WideToUtf8(Album->InsertImageHTML(E, 9, 1) + u"\r\n"), Golden("cell.html"));
  const std::string Page = gt_test::ReadFileText(Home->Dir.Path + "/Images/7.html");
  EXPECT_NE(Page.find("<div align=\"center\"><img src=\"x%20%3C%26%22%23%20%25%3F%C3%BC.jpg\"></div>\r\n"),
            std::string::npos);
  EXPECT_NE(Page.find("<title>Gimro-Tal HTML Album - x &lt;&amp;&quot;# %?\xC3\xBC.jpg</title>"), std::string::npos);
}

TEST(AlbumHelpers, NamesSizesAndSegments) {
  for (const char16_t* Bad : {u"", u".", u"..", u"../x", u"a/b", u"/tmp/x", u"a\\b"})
    EXPECT_FALSE(IsSafeAlbumName(Bad)) << WideToUtf8(Bad);
  for (const char16_t* Good : {u"x", u"..x", u"My album", u"\u0410\u043b\u044c\u0431\u043e\u043c"})
    EXPECT_TRUE(IsSafeAlbumName(Good)) << WideToUtf8(Good);
  EXPECT_EQ(UrlSegment(u"a b/c?.jpg"), u"a%20b%2Fc%3F.jpg");
  EXPECT_EQ(HtmlEscape(u"<a href='x'>&"), u"&lt;a href=&#39;x&#39;&gt;&amp;");

  struct Fit {
    Integer W, H, MaxW, MaxH, WantW, WantH;
  };
  // Halves go to the even neighbour: 1.5 -> 2, 2.5 -> 2, 12.5 -> 12.
  const Fit Fits[] = {{4000, 3000, 1920, 1080, 1440, 1080}, {100, 50, 200, 200, 100, 50},  {3, 2, 2, 2, 2, 1},
                      {5, 2, 2, 2, 2, 1},                   {2, 5, 2, 2, 1, 2},             {25, 100, 50, 50, 12, 50},
                      {3, 100, 50, 50, 2, 50},              {1, 10000, 128, 128, 1, 128},   {0, 5, 10, 10, 0, 5}};
  for (const Fit& F : Fits) {
    Integer W = 0, H = 0;
    FitSize(F.W, F.H, F.MaxW, F.MaxH, W, H);
    EXPECT_EQ(W, F.WantW) << F.W << "x" << F.H;
    EXPECT_EQ(H, F.WantH) << F.W << "x" << F.H;
  }
}

TEST_F(AlbumTest, TwentyThreePicturesMakeThreeIndexPagesThatLinkAndValidate) {
  Ini.Int(u"IndxColumns") = 5;
  Ini.Int(u"IndxRows") = 2;
  Ini.Int(u"IndxThSize") = 40;
  Ini.Int(u"IndxImSize") = 60;
  ASSERT_TRUE(Shell("cd '" + Home->Dir.Path + "' && for i in $(seq 1 23); do convert -size $((40 + i))x30 "
                    "xc:\"rgb($((i * 10)),100,200)\" p$i.jpg; done"));
  std::vector<std::string> Files;
  for (int I = 1; I <= 23; ++I) Files.push_back(Home->Dir.File("p" + std::to_string(I) + ".jpg"));
  Files.insert(Files.begin() + 5, Home->Dir.File("missing.jpg"));  // left out of album and numbering
  std::vector<TAlbumEntry> E = Entries(Files);
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"trip", E));
  const std::string A = Root + "/trip/";
  // The album of the others is made, and the message names the file left out.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], u"HTML Album has been successfully created!\n\n1 file(s) could not be added to the album:\n" +
                             Utf8ToWide(Files[5]));
  EXPECT_EQ(Icons, std::vector<UINT>{MB_ICONWARNING});
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], A + "index.html");
  EXPECT_FALSE(fs::exists(A + "test.txt"));

  EXPECT_FALSE(E[5].Written);
  EXPECT_EQ(E[6].Number, 6);
  const std::string P1 = gt_test::ReadFileText(A + "index.html"), P2 = gt_test::ReadFileText(A + "index2.html"), P3 = gt_test::ReadFileText(A + "index3.html");
  EXPECT_FALSE(fs::exists(A + "index4.html"));
  EXPECT_EQ(Count(P1, "    <td>\r\n"), 10u);
  EXPECT_EQ(Count(P2, "    <td>\r\n"), 10u);
  EXPECT_EQ(Count(P3, "    <td>\r\n"), 3u);
  EXPECT_EQ(Count(P3, "\r\n  <tr>\r\n    <td>\r\n"), 1u);
  EXPECT_NE(P3.find("      </table>\r\n    </td>\r\n  </tr>\r\n</table>\r\n"), std::string::npos);
  EXPECT_NE(P3.find("Index 3 of 3"), std::string::npos);
  EXPECT_NE(gt_test::ReadFileText(A + "Images/21.html").find("<a href=\"../index3.html\">"), std::string::npos);

  // UTF-8 without a byte-order mark, every line ended by CR LF.
  for (const std::string& F : {A + "index.html", A + "index3.html", A + "Images/1.html", A + "Images/23.html"}) {
    const std::string T = gt_test::ReadFileText(F);
    ASSERT_GT(T.size(), 3u) << F;
    EXPECT_NE(T.substr(0, 3), "\xEF\xBB\xBF") << F;
    EXPECT_EQ(Count(T, "\n"), Count(T, "\r\n")) << F;
    EXPECT_EQ(T.substr(T.size() - 9), "</html>\r\n") << F;
  }

  // Every href and src resolves to a file of the album.
  const std::string Checker = Home->Dir.File("links.py");
  std::ofstream(Checker) << R"(import sys, os, urllib.parse
from html.parser import HTMLParser
bad = []
class P(HTMLParser):
    def handle_starttag(self, tag, attrs):
        for k, v in attrs:
            if k in ('href', 'src') and not v.startswith('http'):
                t = os.path.join(os.path.dirname(self.page), urllib.parse.unquote(v))
                if not os.path.isfile(t): bad.append(self.page + ' -> ' + v)
n = 0
for d, _, fs in os.walk(sys.argv[1]):
    for f in fs:
        if f.endswith('.html'):
            p = P(); p.page = os.path.join(d, f); p.feed(open(p.page, encoding='utf-8').read()); n += 1
print(n, *bad, sep='\n')
sys.exit(1 if bad or n == 0 else 0)
)";
  EXPECT_TRUE(Shell("/usr/bin/python3 '" + Checker + "' '" + A + "'")) << Output("/usr/bin/python3 '" + Checker + "' '" + A + "'");

  // tidy finds no error. Its structural warnings all come from the navigation
  // cells outside a table that the pages keep: with those cells turned into
  // spans, only what the fixed markup is made of remains (old-fashioned
  // attributes, no DOCTYPE, the picture without alt text).
  for (const std::string& Page : {A + "index2.html", A + "Images/12.html"}) {
    EXPECT_EQ(Output("tidy -q -errors --show-warnings no '" + Page + "' 2>&1"), "") << Page;
    const std::string Mended = Home->Dir.File("mended.html");
    ASSERT_EQ(gt_test::Shell("sed -E 's#^    <td>(<.*>)</td>\\r?$#    <span>\\1</span>#' '" + Page + "' > '" + Mended + "'"), 0);
    std::istringstream Lines(Output("tidy -q -errors '" + Mended + "' 2>&1"));
    for (std::string L; std::getline(Lines, L);) {
      if (L.empty()) continue;
      const bool Known = L.find("for HTML5") != std::string::npos || L.find("removed from HTML5") != std::string::npos ||
                         L.find("missing <!DOCTYPE>") != std::string::npos ||
                         L.find("proprietary attribute \"bordercolor\"") != std::string::npos ||
                         L.find("<img> lacks \"alt\" attribute") != std::string::npos;
      EXPECT_TRUE(Known) << Page << ": " << L;
    }
  }

  // The thumbnails are as large as their cells say, within the bounding square.
  for (const TAlbumEntry& X : E) {
    if (!X.Written) continue;
    const std::string Thumb = A + "Thumbnails/tn_" + WideToUtf8(X.Name) + ".jpg";
    EXPECT_EQ(Output("identify -format '%w %h' '" + Thumb + "'"),
              std::to_string(X.ThumbWidth) + " " + std::to_string(X.ThumbHeight));
    EXPECT_EQ(X.ThumbWidth, 40);
    const std::string Page = X.Number <= 10 ? P1 : X.Number <= 20 ? P2 : P3;
    EXPECT_NE(Page.find("width=\"" + std::to_string(X.ThumbWidth) + "\" height=\"" + std::to_string(X.ThumbHeight) +
                        "\" border=\"0\" alt=\"" + WideToUtf8(X.Name) + ".jpg\""),
              std::string::npos);
  }
  EXPECT_EQ(Output("identify -format '%w %h' '" + A + "Images/p23.jpg'"), "60 29");

  // Entries 1 and 2 of the recoloured navigation pictures carry the headline and cell colours.
  for (const char* G : {"first", "prev", "next", "last", "index"})
    EXPECT_EQ(Output("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + A + G +
                     ".gif').getpalette()[3:9])\""),
              "[128, 0, 0, 192, 192, 192]\n")
        << G;
  for (const char* G : {"first_d", "prev_d", "next_d", "last_d"}) EXPECT_TRUE(fs::exists(A + G + ".gif")) << G;

  // The same album again: the question comes, and No keeps it as it is.
  Messages.clear();
  GtSetMessageBoxHook([this](const WideString& Text, const WideString&, UINT) {
    Messages.push_back(Text);
    return IDNO;
  });
  EXPECT_FALSE(Album->Run(Utf8ToWide(Root), u"trip/", E));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], u"Album \"trip\" already exists. Overwrite?");
}

TEST_F(AlbumTest, SameBaseNamesBothSurviveAndUnsafeNamesAreRefused) {
  std::vector<TAlbumEntry> E =
      Entries({Picture("a.jpg", "-size 30x20 xc:red"), Picture("a.png", "-size 30x20 xc:blue")});
  EXPECT_FALSE(Album->Run(Utf8ToWide(Root), u"../x", E));
  EXPECT_FALSE(fs::exists(Home->Dir.Path + "/x"));
  EXPECT_FALSE(Album->Run(Utf8ToWide(Root), u"/tmp", E));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], u"Could not create the album.");
  EXPECT_TRUE(Opened.empty());

  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"pair", E));
  const std::string A = Root + "/pair/";
  EXPECT_EQ(E[0].Name, u"a");
  EXPECT_EQ(E[1].Name, u"a-2");
  int W = 0, H = 0;
  const std::vector<uint8_t> Red = apptest::MagickRGB(A + "Images/a.jpg", W, H);
  const std::vector<uint8_t> Blue = apptest::MagickRGB(A + "Thumbnails/tn_a-2.jpg", W, H);
  ASSERT_FALSE(Red.empty());
  ASSERT_FALSE(Blue.empty());
  EXPECT_GT(Red[0], 200);
  EXPECT_GT(Blue[2], 200);
  EXPECT_NE(gt_test::ReadFileText(A + "Images/2.html").find("<img src=\"a-2.jpg\">"), std::string::npos);
}

TEST_F(AlbumTest, TurnedPicturesStandUprightOnce) {
  Ini.Bool(u"IndxImResize") = false;
  // Four quadrants of their own colours, so every turn and mirror shows.
  const std::string Args = "-size 60x40 xc:red -fill lime -draw 'rectangle 30,0 59,19' -fill blue "
                           "-draw 'rectangle 0,20 29,39' -fill yellow -draw 'rectangle 30,20 59,39'";
  std::vector<std::string> Files;
  for (int O : {3, 5, 6, 7, 8}) {
    const std::string F = Picture("o" + std::to_string(O) + ".jpg", Args + " -quality 98");
    ASSERT_TRUE(Shell("exiftool -n -q -overwrite_original -Orientation=" + std::to_string(O) + " '" + F + "'"));
    Files.push_back(F);
  }
  std::vector<TAlbumEntry> E = Entries(Files);
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"turned", E));
  for (const std::string& F : Files) {
    const std::string Base = fs::path(F).stem().string();
    const std::string Copy = Root + "/turned/Images/" + Base + ".jpg";
    const std::string Want = Home->Dir.File(Base + "-magick.png");
    ASSERT_TRUE(Shell("convert '" + F + "' -auto-orient '" + Want + "'"));
    int W1 = 0, H1 = 0, W2 = 0, H2 = 0;
    const std::vector<uint8_t> Ours = apptest::MagickRGB(Copy, W1, H1), Theirs = apptest::MagickRGB(Want, W2, H2);
    ASSERT_EQ(W1, W2) << Base;
    ASSERT_EQ(H1, H2) << Base;
    // The centre of each quadrant, away from the colour edges that JPEG blurs.
    for (auto [FX, FY] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
      const size_t At = (size_t(FY * H1) * W1 + size_t(FX * W1)) * 3;
      for (int C = 0; C < 3; ++C) EXPECT_NEAR(Ours[At + C], Theirs[At + C], 2) << Base << " " << FX << "," << FY;
    }
    const std::string Orientation = Output("exiftool -n -s3 -Orientation '" + Copy + "'");
    EXPECT_TRUE(Orientation.empty() || Orientation == "1\n") << Base << ": " << Orientation;
  }
}

TEST_F(AlbumTest, ZeroColumnsCancelAndNothingReadable) {
  // A zero from the settings store does not divide by zero: one cell per row.
  Ini.Int(u"IndxColumns") = 0;
  Ini.Int(u"IndxRows") = 0;
  std::vector<TAlbumEntry> E =
      Entries({Picture("c1.png", "-size 20x20 xc:red"), Picture("c2.png", "-size 20x20 xc:blue")});
  ASSERT_EQ(Album->Write(Utf8ToWide(Root + "/zero/"), u"zero", E), -1);  // no album folder to make them in
  fs::create_directories(Root + "/zero");
  ASSERT_EQ(Album->Write(Utf8ToWide(Root + "/zero/"), u"zero", E), 2);
  EXPECT_TRUE(fs::exists(Root + "/zero/index2.html"));

  // Cancelled after the first picture: no index pages, no message.
  Integer Asked = 0;
  Album->Cancelled = [&] { return ++Asked > 1; };
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"stopped", E));
  EXPECT_TRUE(Album->WasCancelled);
  EXPECT_TRUE(fs::exists(Root + "/stopped/Images/c1.jpg"));
  EXPECT_FALSE(fs::exists(Root + "/stopped/Images/c2.jpg"));
  EXPECT_FALSE(fs::exists(Root + "/stopped/index.html"));
  Album->Cancelled = nullptr;

  EXPECT_TRUE(Messages.empty());

  // No readable picture: the navigation pictures and empty folders, no page,
  // and the user is told that no album was made and which files were left
  // out, the first 20 of a long list.
  std::vector<std::string> Gone;
  for (int I = 1; I <= 22; ++I) Gone.push_back(Home->Dir.File("none" + std::to_string(I) + ".jpg"));
  std::vector<TAlbumEntry> None = Entries(Gone);
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"empty", None));
  EXPECT_TRUE(fs::exists(Root + "/empty/next.gif"));
  EXPECT_TRUE(fs::is_empty(Root + "/empty/Images"));
  EXPECT_FALSE(fs::exists(Root + "/empty/index.html"));
  WideString Want = u"Could not create the album.\n\n22 file(s) could not be added to the album:";
  for (int I = 0; I < 20; ++I) Want += u"\n" + Utf8ToWide(Gone[size_t(I)]);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], Want + u"\n...");
  EXPECT_EQ(Icons.back(), UINT(MB_ICONERROR));
  EXPECT_TRUE(Opened.empty());

  // Every picture read: the message says no more than that.
  Messages.clear();
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"whole", E));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], u"HTML Album has been successfully created!");
  EXPECT_EQ(Icons.back(), UINT(MB_ICONINFORMATION));
}

// The album never destroys a user's file: its writability probe leaves a
// "test.txt" of the user's alone, a list naming the album's own copies keeps
// them as they were, and the navigation pictures can be read as the pages can.
TEST_F(AlbumTest, UsersFilesAndSourcesSurviveAndEveryFileIsReadableAsThePages) {
  const std::string A = Root + "/mine/";
  fs::create_directories(A + "Images");
  { std::ofstream(A + "test.txt") << "the user's own notes"; }
  const std::string Own = Picture("albums/mine/Images/x.jpg", "-size 40x30 xc:navy");
  const std::string Before = gt_test::ReadFileText(Own);
  std::vector<TAlbumEntry> E = Entries({Own, Picture("x.png", "-size 40x30 xc:red")});
  ASSERT_TRUE(Album->Run(Utf8ToWide(Root), u"mine", E));
  EXPECT_EQ(gt_test::ReadFileText(A + "test.txt"), "the user's own notes");
  EXPECT_EQ(gt_test::ReadFileText(Own), Before);
  // Both pictures are in the album, under names that are not the source's.
  ASSERT_TRUE(E[0].Written && E[1].Written);
  EXPECT_NE(E[0].Name, u"x");
  EXPECT_NE(E[1].Name, u"x");
  EXPECT_NE(E[0].Name, E[1].Name);
  for (const TAlbumEntry& Entry : E) EXPECT_TRUE(fs::exists(A + "Images/" + WideToUtf8(Entry.Name) + ".jpg"));
  // No file of the probe is left behind.
  for (const auto& F : fs::directory_iterator(A))
    EXPECT_EQ(F.path().filename().string().find("probe"), std::string::npos) << F.path();
  // Arrows, pages and pictures: one mode, the one a new file of the user's gets.
  const auto Mode = [](const std::string& F) { return fs::status(F).permissions(); };
  const auto Page = Mode(A + "index.html");
  EXPECT_TRUE((Page & fs::perms::others_read) != fs::perms::none);
  for (const char* G : {"first.gif", "prev.gif", "next.gif", "last.gif", "index.gif", "first_d.gif", "prev_d.gif",
                        "next_d.gif", "last_d.gif", "Images/1.html"})
    EXPECT_EQ(Mode(A + G), Page) << G;
}

// The HTML Album Maker item: shown, it opens the slideshow dialog in album
// mode, whose Start writes the album of the show list and numbers its entries.
class AlbumDialogTest : public apptest::DocumentTest {};

TEST_F(AlbumDialogTest, AlbumMakerItemWritesTheShowList) {
  ASSERT_TRUE(Form->Item("mnuIndex")->Visible());
  // The navigation pictures lie beside the program, as the build puts them beside gimro-tal.
  const fs::path Beside = fs::read_symlink("/proc/self/exe").parent_path() / "GIFs";
  fs::create_directories(Beside);
  fs::copy(GT_TEST_DATA_DIR "/../../app/res/GIFs", Beside, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  const std::string A = Make("a.png", "-size 40x30 xc:red"), B = Make("b.png", "-size 30x40 xc:blue");
  const std::string Root = Home->Dir.File("albums");
  std::vector<std::string> Opened;
  GtSetShellExecuteHook([&](const WideString&, const WideString& File) {
    Opened.push_back(WideToUtf8(File));
    return intptr_t(42);
  });
  Form->Ini.Int(u"IndxThSize") = 50;
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfrmSlideShow*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    EXPECT_EQ(D->Tag(), 2);
    D->AddEntries({Utf8ToWide(Home->Dir.File("gone.png")), Utf8ToWide(A), Utf8ToWide(B)});
    D->SetEntryRotation(2, 90);
    D->EAlbDir->SetText(Utf8ToWide(Root));
    D->EAlbName->SetText(u"mine");
    D->btnStartClick(D->btnStart);
    EXPECT_TRUE(D->btnStart->Enabled());
    EXPECT_TRUE(D->EAlbName->Enabled());
    EXPECT_EQ(D->EntryRotation(2), 90);
    return static_cast<Integer>(mrCancel);
  });
  Form->Item("mnuIndex")->Click();
  GtSetDialogFormHook(nullptr);
  GtSetShellExecuteHook(nullptr);
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], Root + "/mine/index.html");
  EXPECT_TRUE(fs::exists(Root + "/mine/Images/b.jpg"));
  // 30 x 40 fits the 50-pixel square as it is (never enlarged), then turns a quarter.
  EXPECT_EQ(Output("identify -format '%w %h' '" + Root + "/mine/Thumbnails/tn_b.jpg'"), "40 30");
  EXPECT_NE(gt_test::ReadFileText(Root + "/mine/index.html").find("<a href=\"Images/2.html\"><img src=\"Thumbnails/tn_b.jpg\" "
                                                     "width=\"40\" height=\"30\""),
            std::string::npos);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], u"HTML Album has been successfully created!\n\n1 file(s) could not be added to the album:\n" +
                             Utf8ToWide(Home->Dir.File("gone.png")));
}

// The Start button pressed from the keyboard runs the album as that key's
// command; the Escape typed while it is written must stop it then, not wait
// for the album to be done and close the dialog after.
TEST_F(AlbumDialogTest, EscapeStopsAnAlbumStartedFromTheKeyboard) {
  const fs::path Beside = fs::read_symlink("/proc/self/exe").parent_path() / "GIFs";
  fs::create_directories(Beside);
  fs::copy(GT_TEST_DATA_DIR "/../../app/res/GIFs", Beside, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  std::vector<WideString> Pictures;
  for (int I = 0; I < 12; ++I)
    Pictures.push_back(Utf8ToWide(Make("p" + std::to_string(I) + ".png", "-size 400x300 plasma:red-blue")));
  const std::string Root = Home->Dir.File("albums");
  std::vector<std::string> Opened;
  GtSetShellExecuteHook([&](const WideString&, const WideString& File) {
    Opened.push_back(WideToUtf8(File));
    return intptr_t(42);
  });
  bool Pressed = false, Escaped = false;
  TfrmSlideShow* D = nullptr;
  // Escape at the first moment the album lets the program's messages run,
  // known by the Start button resting while the album is written. A timer
  // alone cannot tell that moment: on a busy machine one set before the key
  // falls due while the key's press settles, before its release starts the
  // album, and Escape then closed the dialog unstarted.
  std::function<void()> WhileWritten = [&] {
    if (Pressed) return;  // the key's command is over: too late
    if (D->btnStart->Enabled()) return GtTestSoon(WhileWritten);
    Escaped = true;
    GtTestKey(D->Handle(), true, VK_ESCAPE, 0, 27);
    GtTestKey(D->Handle(), false, VK_ESCAPE);
  };
  GtSetDialogFormHook([&](TForm* F) {
    D = dynamic_cast<TfrmSlideShow*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->AddEntries(Pictures);
    D->EAlbDir->SetText(Utf8ToWide(Root));
    D->EAlbName->SetText(u"stopped");
    GtTestSoon([&] {
      D->btnStart->SetFocus();
      GtTestKey(D->btnStart->Handle(), true, VK_SPACE, 0, u' ');
      GtTestSoon(WhileWritten);
      GtTestKey(D->btnStart->Handle(), false, VK_SPACE);
      Pressed = true;
      if (D->ModalResult() == 0) D->SetModalResult(mrCancel);
    });
    return D->ShowModal();
  });
  Form->Item("mnuIndex")->Click();
  GtSetDialogFormHook(nullptr);
  GtSetShellExecuteHook(nullptr);
  GtTestSoon(nullptr);  // none left to run in a later test
  ASSERT_TRUE(Pressed);
  EXPECT_TRUE(Escaped) << "Escape came while the album was written";
  EXPECT_TRUE(Opened.empty()) << "the album was finished and shown: " << (Opened.empty() ? "" : Opened[0]);
  EXPECT_FALSE(fs::exists(Root + "/stopped/Images/12.html"));
}

}  // namespace test_htmlalbum
