// The interface text table: lookup rules, the three languages, the message
// rows, and checks over the whole table (placeholders, closing ": ",
// access keys unique within each menu and window).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main/uitexts.h"
#include "app/main/uitexts_rows.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/core/messages/iemessages.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"

namespace test_uitexts {

// SysLanguage is global and the lookups read it at the time of the call. Resetting it to 9,
// English, before and after each test keeps a language chosen in one test from reaching the next.
class UITexts : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    SysLanguage = 9;
  }
  void TearDown() override { SysLanguage = 9; }
};

// A key that differs in case or by one trailing blank is a miss, and so is the name of a button
// that has no row. The language must not change this, hence the loop over all three.
TEST_F(UITexts, LookupIsExact) {
  for (Integer Lang : {9, 7, 25}) {
    SysLanguage = Lang;
    EXPECT_EQ(SetString("OK"), u"OK");
    EXPECT_EQ(SetString("ok"), u"");
    EXPECT_EQ(SetString("OK "), u"");
    EXPECT_EQ(SetString(""), u"");
    EXPECT_EQ(SetString("btnRect"), u"");
  }
}

TEST_F(UITexts, LanguagesChooseTheirTexts) {
  // The numbers are primary language identifiers: 9 English, 7 German, 25 Russian. 12 has no texts
  // of its own and shows that any such language falls back to English.
  const std::pair<Integer, const char16_t*> Cases[] = {
      {9, u"Please wait..."}, {7, u"Bitte warten..."}, {25, u"Подождите..."}, {12, u"Please wait..."}};
  for (auto [Lang, Text] : Cases) {
    SysLanguage = Lang;
    EXPECT_EQ(SetString("Wait"), Text) << Lang;
  }
}

TEST_F(UITexts, MessageRowsFollowTheLanguageThroughTheImagingTable) {
  // Each key is paired with its index in the imaging message table. These rows hold no text
  // themselves, so SetString must return exactly what IEGetMessage gives for that index.
  const std::pair<const char*, Byte> Rows[] = {{"btnOK", 4}, {"btnCancel", 5}, {"Red", 16}, {"Green", 17}, {"Blue", 18}};
  const std::pair<Integer, TMsgLanguage> Langs[] = {{9, msEnglish}, {7, msGerman}, {25, msRussian}, {12, msEnglish}};
  for (auto [Lang, Msg] : Langs) {
    SysLanguage = Lang;
    for (auto [Key, Index] : Rows) {
      EXPECT_EQ(SetString(Key), IEGetMessage(Index, Msg)) << Key << " " << Lang;
      // msSystem has to follow SysLanguage as well, so the library's own messages and the
      // interface never appear in different languages.
      EXPECT_EQ(IEGetMessage(Index, msSystem), IEGetMessage(Index, Msg));
    }
  }
  SysLanguage = 7;
  // The comparisons above would also hold if the message table gave the same text in every
  // language. This one proves that German really differs from English.
  EXPECT_NE(SetString("btnCancel"), IEGetMessage(5, msEnglish));
}

TEST_F(UITexts, RowsWithoutTranslationAndPlaceholders) {
  for (Integer Lang : {9, 7, 25}) {
    SysLanguage = Lang;
    // This hint and the next have no translation, so German and Russian must fall back to the
    // English text for the single row, even though the language itself is known.
    EXPECT_EQ(SetString("LayerHint"),
              u"Drag layer with mouse to desired position. Right-click the layer to get pop-up menu.");
    EXPECT_EQ(SetString("MergeListHint"), u"Select the second image from the list of opened images. Only the "
                                          u"images of an appropriate size are listed.");
    // Two keys for one caption, used in different menus; a change to one translation has to be
    // made to the other too.
    EXPECT_EQ(SetString("mnuAutoZoom"), SetString("mnuZAZ"));
  }
  SysLanguage = 9;
  EXPECT_EQ(SetString("SaveIt"), u"Save changes to %f1 ?");
  EXPECT_EQ(SetString("mnuAutoZoom"), u"&Auto-Fit Zoom");
  // Every occurrence is replaced, with a small or a capital F, while other placeholders such as
  // %f2 stay as they are.
  EXPECT_EQ(ReplaceF1(u"%f1 and %F1, not %f2", u"x.jpg"), u"x.jpg and x.jpg, not %f2");
}

// Rows of the table as the program has always shown them, in English.
TEST_F(UITexts, EnglishRowsAsShown) {
  // The texts are copied here and not read from the table, so a changed wording in the table fails
  // until it is changed here as well.
  const std::pair<const char*, const char16_t*> Cases[] = {
      {"AlbumExist", u"Album \"%f1\" already exists. Overwrite?"},
      {"ErrorReadingRAWFile", u"Could not read the RAW file. You can define the RAW format more precisely "
                              u"(Edit-->Preferences and Settings-->RAW) and try again."},
      {"EXIF_ExpTime", u"Exposure Time: 1/"},
      {"EXIF_Make", u"Camera Maker: "},
      {"DFrom", u"Default \"From\" Name:"},
      {"AfterSaveAs", u"After \"Save as...\" :"},
      {"Drive&Dir", u"Folders:"},
      {"mnu90clock", u"90 Deg &Clockwise"},
      {"mnuRedEyeHint", u"Select an area that contains the red eye and click this item."},
      {"FList_Hint", u"F5-Copy F6-Move F8,DEL-Delete"},
      {"OneInstance", u"One instance of %f1 at a time"},
      {"mnuMFile", u"&File"},
  };
  for (auto [Key, Text] : Cases) EXPECT_EQ(SetString(Key), Text) << Key;
}

// One key with both translations. The comparison is exact, so closing blanks count, as in the
// German frmRotateCaption, and so do the positions of the "&" signs.
struct Shown {
  const char* Key;
  const char16_t* German;
  const char16_t* Russian;
};
// German and Russian rows as the program has always shown them.
const Shown ShownRows[] = {
    {"OK", u"OK", u"OK"},
    {"Wait", u"Bitte warten...", u"Подождите..."},
    {"FileReading", u"Datei laden...", u"Чтение файла..."},
    {"DirReading", u"Verzeichnis lesen...", u"Чтение директории..."},
    {"Smoothing", u"Kantenglättung...", u"Сглаживание..."},
    {"HQ", u"Zoom-Filter EIN", u"Zoom фильтр ВКЛ."},
    {"LQ", u"Zoom-Filter AUS", u"Zoom фильтр ВЫКЛ."},
    {"FileOf", u"Datei", u"Файл"},
    {"Page", u"Seite", u"Страница"},
    {"pixels", u"Pixel", u"пикселей"},
    {"SaveIt", u"Anderungen im %f1 speichern?", u"Сохранить изменения в файле %f1?"},
    {"FileNotExist", u"Datei %f1 nicht existert.", u"Файл %f1 не существует."},
    {"ErrorReadingFile", u"Datei %f1 kann nicht geöffnet werden.", u"Невозможно открыть файл %f1"},
    {"ErrorWritingFile", u"Fehler beim Speichern der Datei %f1", u"Ошибка при сохранении файла %f1"},
    {"OK_C", u"%f1 Datei(en) wurde erfolgreich kopiert.", u"%f1 файл(ов) был(и) успешно скопированы."},
    {"Err_C", u"Fehler beim Kopieren der %f1 Datei(en).", u"Ошибка при копировании %f1 файла(ов)."},
    {"AlbumExist", u"Album \"%f1\" schon existiert. Überschreiben?", u"Альбом \"%f1\" уже существует. Перезаписать?"},
    {"EXIF_ExpTime", u"Belichtungszeit: 1/", u"Выдержка: 1/"},
    {"EXIF_FlashYes", u"Ein", u"Да"},
    {"EXIF_FlashNo", u"Aus", u"Нет"},
    {"EXIF_DateTime", u"Datum: ", u"Дата: "},
    {"mnuMFile", u"&Datei", u"&Файл"},
    {"mnuMEdit", u"Bea&rbeiten", u"&Редактирование"},
    {"mnuMImage", u"&Bild", u"&Изображение"},
    {"mnuMCapture", u"&Erfassen", u"&Захват"},
    {"mnuMSelect", u"Aus&wahl", u"Выделени&е"},
    {"mnuMView", u"&Ansicht", u"&Вид"},
    {"mnuMWindow", u"&Fenster", u"&Окно"},
    {"mnuMHelp", u"&Hilfe", u"&Справка"},
    {"mnuLanguage", u"Sprache auswählen", u"Выбор языка"},
    {"English", u"Englisch", u"Английский"},
    {"German", u"Deutsch", u"Немецкий"},
    {"Russian", u"Russisch", u"Русский"},
    {"mnuOpen", u"&Öffnen...", u"Открыть..."},
    {"mnuRotate2", u"Drehen um", u"Повернуть на"},
    {"mnu90clock", u"90 Grad &Uhrzeigersinn", u"&90 град. по часовой стрелке"},
    {"mnu90anticlock", u"90 Grad &Gegenuhrzeigersinn", u"90 град. &против часовой стрелки"},
    {"mnuAutoZoom", u"&Automatik Zoom", u"&Автоматический масштаб"},
    {"mnuRedEyeHint", u"Einfach die rote Pupille mit der Maus markieren und klicken Sie diese an.", u"Выделите область, содержащую красный глаз, и нажмите этот пункт меню."},
    {"Antialiasing", u"Antialiasing", u"Антиалиазинг"},
    {"GrExtensions", u"Mit Gimro-Tal verknüpfte Dateitypen", u"С программой Gimro-Tal связаны следующие типы файлов"},
    {"OneInstance", u"Nur 1 Kopie von %f1 gleichzeitig erlaubt", u"Одна активная копия %f1 одновременно"},
    {"frmRotateCaption", u"Vorschau: Dreht das Bild ", u"Предварительный просмотр поворота"},
    {"Apply", u"Aufs &Bild anwenden ", u"&Применить к оригиналу"},
};

TEST_F(UITexts, TranslatedRowsAsShown) {
  for (const Shown& S : ShownRows) {
    // The language is switched before each lookup because SetString takes the one in force at that
    // moment; one pass of the loop covers both translations of a row.
    SysLanguage = 7;
    EXPECT_EQ(SetString(S.Key), S.German) << S.Key;
    SysLanguage = 25;
    EXPECT_EQ(SetString(S.Key), S.Russian) << S.Key;
  }
}

// Gives one entry for each "%f1", so the size of the result is the number of places where a name
// or a count is put in. Only the small letter is found, which is how the table has to spell it for
// this count to see it.
std::vector<std::u16string> Placeholders(const std::u16string& S) {
  std::vector<std::u16string> Out;
  for (size_t P = S.find(u"%f1"); P != std::u16string::npos; P = S.find(u"%f1", P + 1)) Out.push_back(u"%f1");
  return Out;
}

// The size is tested first because S.size() - 2 is unsigned: for a shorter text it would wrap to a
// huge position and substr would throw.
bool EndsWithColonBlank(const std::u16string& S) { return S.size() >= 2 && S.substr(S.size() - 2) == u": "; }

// Reads the rows directly and not through SetString, so SysLanguage plays no part and the base
// fixture is not needed. The English rows are checked first, because they decide which keys a
// translation may use.
TEST(UITextTable, KeysRowsAndTheConventionsOfEveryTranslation) {
  std::set<std::string> Keys;
  int MessageRows = 0;
  for (const TUITextRow& R : UITextRowsEnglish) {
    const std::string K = R.Key;
    EXPECT_TRUE(Keys.insert(K).second) << "duplicate " << K;
    EXPECT_GE(K.size(), 2u) << K;
    EXPECT_LE(K.size(), 24u) << K;
    // Allows the codes 33 to 126, that is printable ASCII without the blank. A byte of a UTF-8
    // sequence fails whether char is signed or not, since it is then either negative or above 127.
    for (char C : K) EXPECT_TRUE(C > 32 && C < 127) << K;
    // A null English text marks a message row, whose text comes from the imaging table through
    // MsgIndex. The index must therefore lie from 0 to IEMessageCount - 1.
    if (R.English == nullptr) {
      ++MessageRows;
      EXPECT_GE(R.MsgIndex, 0);
      EXPECT_LT(R.MsgIndex, IEMessageCount);
    }
  }
  // Fixed totals, to be raised by hand with each new row. Of the 359 keys 5 are message rows,
  // which leaves 354 with English text; less the two hints without translation, each language must
  // hold 352.
  EXPECT_EQ(Keys.size(), 359u);
  EXPECT_EQ(MessageRows, 5);
  std::map<std::string, std::u16string> English;
  // Message rows stay out of this map, so a translation given for one of them fails the ASSERT
  // below.
  for (const TUITextRow& R : UITextRowsEnglish)
    if (R.English) English[R.Key] = R.English;
  for (const TUITextPair* Table : {UITextRowsGerman, UITextRowsRussian}) {
    std::set<std::string> Translated;
    // The tables are held as plain pointers, which know no length, so this one count has to fit
    // both of them.
    for (int I = 0; I < UITextTranslatedCount; ++I) {
      const TUITextPair& P = Table[I];
      // Must stop the test and not just record the failure: operator[] below would add an unknown
      // key to the map with an empty text, and the later search for missing rows would then work
      // on a changed map.
      ASSERT_TRUE(English.count(P.Key)) << P.Key;
      EXPECT_TRUE(Translated.insert(P.Key).second) << P.Key;
      const std::u16string& E = English[P.Key];
      // Only the number is compared, since word order differs between languages: "Save changes to
      // %f1 ?" and "Anderungen im %f1 speichern?" both hold one.
      EXPECT_EQ(Placeholders(P.Text).size(), Placeholders(E).size()) << P.Key;
      if (EndsWithColonBlank(E)) {
        EXPECT_TRUE(EndsWithColonBlank(P.Text)) << P.Key;
      }
      // A caption with an access key keeps one in every language.
      if (E.find(u'&') != std::u16string::npos && std::string(P.Key) != "Drive&Dir") {
        // Only asks that some letter is marked. Which one is free, as in "&File" and "&Datei";
        // that the letters do not clash is checked by the test over the groups below.
        EXPECT_NE(std::u16string(P.Text).find(u'&'), std::u16string::npos) << P.Key;
      }
    }
    // Every row but the message rows and the two English-only hints.
    std::set<std::string> Missing;
    for (const auto& [K, E] : English)
      if (!Translated.count(K)) Missing.insert(K);
    // Compares the whole set, so it fails both when another row lacks its translation and when one
    // of these hints gets one and the list here has to shrink.
    EXPECT_EQ(Missing, (std::set<std::string>{"LayerHint", "MergeListHint"}));
  }
}

// A translation that equals its English text is a forgotten row, unless the
// text is a name, a unit or a code that reads the same in that language.
TEST(UITextTable, TranslationsDifferFromEnglish) {
  // The accepted exceptions, kept apart for each language. A row whose translation is rightly the
  // same as the English has to be entered here, or the loop below reports it.
  const std::set<std::string> SameInGerman = {"OK", "Antialiasing", "Filter", "Gamma", "Radius", "Version",
                                              "Email", "Text", "Test", "cm", "mnuDeskTop"};
  const std::set<std::string> SameInRussian = {"OK"};
  std::map<std::string, std::u16string> English;
  for (const TUITextRow& R : UITextRowsEnglish)
    if (R.English) English[R.Key] = R.English;
  for (int I = 0; I < UITextTranslatedCount; ++I) {
    // Both tables are read at the same position, but each row is looked up by its own key, so they
    // need not list their rows in the same order.
    const TUITextPair& De = UITextRowsGerman[I];
    if (!SameInGerman.count(De.Key)) {
      EXPECT_NE(English[De.Key], De.Text) << De.Key;
    }
    const TUITextPair& Ru = UITextRowsRussian[I];
    if (!SameInRussian.count(Ru.Key)) {
      EXPECT_NE(English[Ru.Key], Ru.Text) << Ru.Key;
    }
  }
}

// The access key of a caption: the character after the first "&", lower-cased.
std::u16string AccessKey(const std::u16string& S) {
  // "Bea&rbeiten" gives "r". Without a "&", or with one as the last character, the result is empty
  // and means that the caption has no access key. Lower-casing makes "&D" and "&d" count as the
  // same key, as they do on the keyboard.
  const size_t P = S.find(u'&');
  if (P == std::u16string::npos || P + 1 >= S.size()) return {};
  return WideLowerCase(S.substr(P + 1, 1));
}

// Name serves only the failure message. A key may stand in several groups, as Width does for a new
// picture and for resizing, because access keys only have to differ among captions shown together.
struct Group {
  const char* Name;
  std::vector<const char*> Keys;
};
// The rows that one menu or one window shows together.
const Group Groups[] = {
    {"menu bar", {"mnuMFile", "mnuMEdit", "mnuMImage", "mnuMCapture", "mnuMSelect", "mnuMView", "mnuMWindow", "mnuMHelp"}},
    {"File", {"mnuNew", "mnuOpen", "mnuReopen", "mnuMerge", "mnuSave", "mnuSaveAs", "mnuClose", "mnuCloseAll", "mnuFileCopy", "mnuMove", "mnuRename", "mnuDelete", "mnuScan", "mnuPrint", "mnuMail", "mnuSlide", "mnuIndex", "mnuWallPaper", "mnuRecent", "mnuExit"}},
    {"File > Wallpaper", {"mnuCenter", "mnuTile", "mnuStretch", "mnuClear", "mnuPreviousWallP"}},
    {"Edit", {"mnuUndo", "mnuCut", "mnuCopy", "mnuPasteToNew", "mnuPasteToImage", "mnuCrop", "mnuProperties", "mnuLanguage"}},
    {"Edit > Select language", {"English", "German", "Russian"}},
    {"Image", {"mnuAdjust", "mnuEffects", "mnuRotate", "mnuFlip", "mnuMirror", "mnuNegative", "mnuEdge", "mnuResize", "mnuFrames", "mnuText", "mnuRedEye", "mnuBalance", "mnuConvertTo24", "mnuReduceColors", "mnuConvertToGray", "mnuConvertToBW", "mnuHistogram", "mnuGetHSV", "mnuGetRGB", "mnuBackground", "mnuInformation", "mnuExif", "mnuIPTC"}},
    {"Image > Rotate", {"mnu90clock", "mnu90anticlock", "mnu180", "mnuAnyAngle"}},
    {"Capture", {"mnuDeskTop", "mnuWindow", "mnuArea", "mnuObject"}},
    {"Selection", {"mnuSelectAll", "mnuInvert", "mnuDeselect"}},
    {"View", {"mnuFS", "mnuFirst", "mnuPrev", "mnuNext", "mnuLast", "mnuAutoZoom", "mnuZoom100", "mnuZoomIn", "mnuZoomOut", "mnuZoom", "mnuNextPg", "mnuPrevPg"}},
    {"View > Zoom", {"mnuZAZ"}},
    {"Window", {"mnuCascadeWin", "mnuTileWin", "mnuArrangeWin", "mnuMinimizeWin"}},
    {"Help", {"mnuContent", "mnuAbout"}},
    {"toolbar and hints", {"mnuPaste", "mnuRotate2", "mnuRedEyeHint", "mnuBalanceHint"}},
    {"new picture", {"frmNewCaption", "Width", "Height", "BackColor"}},
    {"resize", {"Width", "Height", "frmResizeCaption", "Filter", "Aspect"}},
    {"rotate", {"BackColor", "frmRotateCaption", "Angle", "Antialiasing"}},
    {"text layer", {"Angle", "Antialiasing", "Transparency", "GrText", "Text", "WidthT", "HeightT", "Left", "Top", "Font", "Spacing", "Border", "Fill", "Grad1", "Grad2", "AutoSize", "Visible", "btnAdd", "btnCompose", "Fill0", "Fill1", "Fill2", "Fill3", "Fill4"}},
    {"merge", {"frmMergeCaption", "SourceImage", "Transparency", "TranspColor", "UseTranspColor", "MergeListHint"}},
    {"histogram", {"frmHistogramCaption", "Channel", "RGBGray"}},
    {"effects previews", {"frmColorChangeCaption", "Blur", "Radius", "Gamma", "Summary", "Prism", "Reset", "Apply"}},
    {"about box", {"frmAboutCaption", "Version", "Homepage", "Email"}},
    {"open/browse window", {"frmOpenCaption", "cb_thumb", "cb_preview", "FilesofType", "AllGraphics", "AllFiles", "FList_Hint"}},
    {"slideshow and album", {"cb_preview", "AllGraphics", "AllFiles", "frmSlideShowCaption", "frmIndexCaption", "btnStart", "Add", "AddAll", "OpenShow", "SaveShow", "Remove", "RemoveAll", "Forward", "Backward", "Random", "DelaySH", "Loop", "TextFiles", "AlbName", "AlbDir", "R1", "R4", "R2", "R3", "Drive&Dir", "Files", "SHFiles", "INDXFiles", "HTMLProp", "FSProp"}},
    {"frames", {"cb_preview", "frmFramesCaption", "SelectMask", "SemiTransp"}},
    {"preferences", {"frmOptionsCaption", "Others1", "Extensions", "GrExtensions", "SelectAll", "UnSelectAll", "FS", "GrFS1", "Delay", "Randomize", "TextColor", "BColor", "ShowInfo", "Thumbnail", "MainBackgrColor", "Cell", "Selection", "FNBackgrColor", "FNTextColor", "InfoTextColor", "ShowRow1", "ShowRow2", "ThSize", "MaxImgSize", "GrTh", "ResizeCopies", "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Alignment", "Test", "Server", "UserID", "DFrom", "DAddress", "ConfirmDel", "OneInstance", "JumpToNext", "Sound", "ZoomF", "DefZoom", "AfterSaveAs", "NoFilter", "OpenAfter1", "OpenAfter2", "OpenAfter3", "JPEG_Def", "J2000_Def", "IndxHeadline", "HTMLAlbum", "BtnClear", "Columns", "Rows"}},
    {"print", {"cm", "Copies"}},
    {"EXIF window", {"frmExifCaption", "frmInfoCaption"}},
    {"IPTC", {"IPTC_Headline", "IPTC_Photographer", "IPTC_Credit", "IPTC_Copyright", "IPTC_CreatedDate", "IPTC_SpecialInstructions", "IPTC_Caption", "IPTC_Author", "IPTC_Zagolovok", "IPTC_Source", "IPTC_ObjectName", "IPTC_Urgency", "IPTC_Categories", "IPTC_SupplCategories", "IPTC_KeyWords", "IPTC_City", "IPTC_State", "IPTC_Country", "IPTC_TransmRef", "frmIPTCCaption"}},
    {"document window", {"btnCompose", "LayerHint"}},
};

TEST(UITextTable, AccessKeysDifferWithinEachMenuAndWindow) {
  for (Integer Lang : {7, 25}) {
    SysLanguage = Lang;
    for (const Group& G : Groups) {
      // Starts empty for each group and language, so the same letter may be used again in another
      // menu. It maps an access key to the first row that claimed it.
      std::map<std::u16string, std::string> Seen;
      for (const char* Key : G.Keys) {
        const std::u16string K = AccessKey(SetString(Key));
        // Captions without an access key are left out, since they would all share the empty key
        // and be reported as clashes.
        if (K.empty()) continue;
        // emplace keeps the existing entry when the key is taken: New is then false and It points
        // to the earlier row, which lets the message name both. In the German menu bar "&Datei",
        // "Bea&rbeiten" and "Aus&wahl" enter d, r and w without a clash.
        auto [It, New] = Seen.emplace(K, Key);
        EXPECT_TRUE(New) << G.Name << ": " << Key << " and " << It->second << " in language " << Lang;
      }
    }
  }
  // This test has no fixture whose TearDown would do it, so it puts English back itself for the
  // tests that run later in the same process.
  SysLanguage = 9;
}

}  // namespace test_uitexts
