// The settings tables, their defaults and ranges, and the reading with its
// one reset.
#include "app/main/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/registry/registry.h"

// Holds the program's options in three tables, reads them from a store, limits them and writes
// them back. Readini opens the store and reads every table; when a value cannot be read it writes
// the defaults and goes round once more. Writeini sends the tables out as they stand. Defaults are
// matched to entries by position, while the store and the callers go by name, so a new entry needs
// its default at the same place. The store sits behind TIniStorage, with the registry as the one
// set up by the constructor.
const WideString GtSettingsKey = u"\\Software\\Brenhold\\Gimro-Tal\\3.0";

namespace {

// Passes each call on to one TRegistry, which stays on the settings key between Open and Close;
// reads and writes belong between those two.
class TRegistryIniStorage : public TIniStorage {
 public:
  bool Open() override { return FReg.OpenKey(GtSettingsKey, true); }
  void Close() override { FReg.CloseKey(); }
  Integer ReadInteger(const WideString& Name) override { return FReg.ReadInteger(Name); }
  bool ReadBool(const WideString& Name) override { return FReg.ReadBool(Name); }
  WideString ReadString(const WideString& Name) override { return FReg.ReadString(Name); }
  void WriteInteger(const WideString& Name, Integer Value) override { FReg.WriteInteger(Name, Value); }
  void WriteBool(const WideString& Name, bool Value) override { FReg.WriteBool(Name, Value); }
  void WriteString(const WideString& Name, const WideString& Value) override { FReg.WriteString(Name, Value); }
  // The whole table in one write of the registry file.
  void BeginWrites() override { FReg.BeginUpdate(); }
  void EndWrites() override { FReg.EndUpdate(); }

 private:
  TRegistry FReg;
};

// A folder accepts our files when a scratch file can be made and removed there.
bool FolderAcceptsFiles(const WideString& Dir) {
  try {
    // Makes the folder when it is missing, so the probe can leave a new empty folder behind.
    if (!ForceDirectories(Dir)) return false;
    WideString Name;
    // Fills Name and returns an open descriptor. Only the name is needed, so the descriptor is
    // closed at once.
    const int Fd = CreateTempFile(IncludeTrailingPathDelimiter(Dir), u".gimro-tal-probe-", u"", Name);
    close(Fd);
    // The removal counts too: a folder that takes a file but does not let it go is reported as not
    // accepting files.
    return DeleteFile(Name);
  } catch (const Exception&) {
    return false;
  }
}

WideString EnvFolder(const char* Var, const char* UnderHome) {
  const char* V = std::getenv(Var);
  // Only an absolute path counts; an empty or relative value falls back to the folder under HOME,
  // as the XDG base directory rules ask.
  if (V && *V == '/') return WideFileName(V);
  const char* H = std::getenv("HOME");
  return WideFileName(std::string(H && *H ? H : "/") + UnderHome);
}

// The input ranges of the controls that edit each integer. A value outside is
// taken to the nearest end, so that no later user divides by zero, indexes
// past a table or loops on a zero delay.
struct TRange {
  const char16_t* Name;
  Integer Min, Max;
};
// Each name here must also be in Ints, because ClampValues looks it up through Int, which raises
// for an unknown one. Colours, window positions and MGrain are not listed and keep whatever the
// store gives; ZoomToOpen is handled separately.
constexpr TRange Ranges[] = {
    {u"ZoomFilter", 0, 11},       {u"OpenASave", 0, 2},         {u"OpenWidth", 0, 32767},
    {u"OpenHeight", 0, 32767},    {u"TSize", 50, 250},          {u"MEffect", 0, 187},
    {u"MDelay", 1, 10},           {u"FSTxtPosition", 0, 4},     {u"PrSize", 0, 3},
    {u"PrUnits", 0, 1},           {u"PrPosition", 1, 9},        {u"JPEG_Q", 1, 100},
    {u"JPEG2000_R", 0, 1000},     {u"SlideShowDirection", 1, 3}, {u"SlideShowDelay", 1, 3600},
    {u"SlideShowWidth", 100, 32767}, {u"SlideShowHeight", 100, 32767}, {u"IndxColumns", 2, 20},
    {u"IndxRows", 2, 20},         {u"IndxThSize", 50, 400},     {u"IndxImSize", 50, 5000},
};

// The zoom percentages the default-zoom choice offers; 0 fits the picture.
constexpr Integer ZoomChoices[] = {0, 5, 10, 25, 50, 75, 100, 200, 300, 400, 500};

}  // namespace

std::unique_ptr<TIniStorage> GtRegistryIniStorage() { return std::make_unique<TRegistryIniStorage>(); }

bool GtCanWriteAssociations() {
  // The data folder is probed only when the configuration folder passed.
  return FolderAcceptsFiles(EnvFolder("XDG_CONFIG_HOME", "/.config")) &&
         FolderAcceptsFiles(EnvFolder("XDG_DATA_HOME", "/.local/share"));
}

// The zeros are placeholders until SetDefaults or ReadTables fills the tables. The order of the
// names matters, since SetDefaults assigns by index.
TSettings::TSettings()
    : Ints{{{u"ZoomToOpen", 0},        {u"ZoomFilter", 0},        {u"OpenASave", 0},
            {u"OpenWidth", 0},         {u"OpenHeight", 0},        {u"OpenLeft", 0},
            {u"OpenTop", 0},           {u"OpenSplit", 0},         {u"ThBackgrCol", 0},
            {u"ThCellCol", 0},         {u"ThSelCol", 0},          {u"ThFileBackgrCol", 0},
            {u"ThInfoCol", 0},         {u"ThFNCol", 0},           {u"TSize", 0},
            {u"FSBackgrCol", 0},       {u"FSTxtCol", 0},          {u"MEffect", 0},
            {u"MDelay", 0},            {u"MGrain", 0},            {u"FSTxtPosition", 0},
            {u"PrSize", 0},            {u"PrUnits", 0},           {u"PrPosition", 0},
            {u"JPEG_Q", 0},            {u"JPEG2000_R", 0},        {u"SlideShowDirection", 0},
            {u"SlideShowDelay", 0},    {u"SlideShowWidth", 0},    {u"SlideShowHeight", 0},
            {u"SlideShowLeft", 0},     {u"SlideShowTop", 0},      {u"Reserved2", 0},
            {u"IndxColumns", 0},       {u"IndxRows", 0},          {u"IndxThSize", 0},
            {u"IndxImSize", 0},        {u"IndxBackgrCol", 0},     {u"IndxCellCol", 0},
            {u"IndxFileBackgrCol", 0}, {u"IndxHeadline", 0},      {u"IndxFNCol", 0}}},
      Bools{{{u"ConfirmDel", false},
             {u"ShowTRow1", false},
             {u"ShowTRow2", false},
             {u"OneInstance", false},
             {u"FSShowInfo", false},
             {u"MRandomize", false},
             {u"LowerCase", false},
             {u"JumpToNext", false},
             {u"OpenPreview", false},
             {u"SlideShowLoop", false},
             {u"Sound", false},
             {u"IndxImResize", false}}},
      Strs{{{u"LastDir", {}},
            {u"PrMT", {}},
            {u"PrML", {}},
            {u"PrMR", {}},
            {u"PrMB", {}},
            {u"PrW", {}},
            {u"PrH", {}},
            {u"PrGamma", {}},
            {u"LastDirBr", {}},
            {u"MHost", {}},
            {u"MUserID", {}},
            {u"MFromName", {}},
            {u"MFromAddress", {}},
            {u"LastDirShow", {}},
            {u"AlbumDir", {}},
            {u"Language", {}}}},
      FStorage(GtRegistryIniStorage()) {}

// Searches the table by the characters of the name, not by pointer, and returns a reference, so
// callers can assign through it.
Integer& TSettings::Int(const char16_t* Name) {
  for (auto& E : Ints)
    if (std::u16string_view(E.Name) == Name) return E.Value;
  throw EListError("Unknown integer setting " + WideToUtf8(Name));
}

bool& TSettings::Bool(const char16_t* Name) {
  for (auto& E : Bools)
    if (std::u16string_view(E.Name) == Name) return E.Value;
  throw EListError("Unknown boolean setting " + WideToUtf8(Name));
}

WideString& TSettings::Str(const char16_t* Name) {
  for (auto& E : Strs)
    if (std::u16string_view(E.Name) == Name) return E.Value;
  throw EListError("Unknown string setting " + WideToUtf8(Name));
}

// Takes ownership and destroys the former store. Readini and Writeini use the store without
// testing it, so it must not be null.
void TSettings::SetStorage(std::unique_ptr<TIniStorage> Storage) { FStorage = std::move(Storage); }

void TSettings::SetDefaults(const WideString& Language) {
  const Integer W = ScreenWidth, H = ScreenHeight;
  // One value for each entry of Ints, in the constructor's order. The browse window is centred at
  // two thirds of the screen: a width of 1024 gives 682, so its left edge is (1024 - 682) / 2 =
  // 171. The slide show window, 756 wide, starts at 134.
  const Integer IntDefaults[IniIntCount] = {
      0, 9, 2, 0, 0, (W - (2 * W / 3)) / 2, (H - (2 * H / 3)) / 2, OpenSplitDefault,
      0xA0A0A0, 0xC0C0C0, 0x0000FF, 0x808080, 0, 0xFFFFFF, 120, 0, 0x00FF00, 19, 3, 5, 1, 1, 0, 5,
      90, 900, 1, 5, 756, 491, (W - 756) / 2, (H - 491) / 2, 0, 5, 10, 100, 600,
      0xC08000, 0xFDAB00, 0x956500, 0xFFFFFF, 0xFFFF00};
  for (int I = 0; I < IniIntCount; ++I) Ints[I].Value = IntDefaults[I];
  const bool BoolDefaults[IniBoolCount] = {true, false, false, true, true, false, true, true, true, false, true, true};
  for (int I = 0; I < IniBoolCount; ++I) Bools[I].Value = BoolDefaults[I];
  const char16_t* StrDefaults[IniStrCount] = {u"", u"1", u"1", u"1", u"1", u"4", u"6", u"1",
                                              u"", u"", u"", u"", u"", u"", u"", u""};
  for (int I = 0; I < IniStrCount; ++I) Strs[I].Value = StrDefaults[I];
  // The album root lives in the user's pictures folder, not at the file-system root.
  Str(u"AlbumDir") = IncludeTrailingPathDelimiter(GtXdgUserDir("PICTURES")) + u"Albums_HTML/";
  // Passed in by the caller so that a reset keeps the language the user chose.
  Str(u"Language") = Language;
}

void TSettings::ClampValues() {
  for (const TRange& R : Ranges) {
    Integer& V = Int(R.Name);
    // A stored MDelay of 0 becomes 1, and a TSize of 1000 becomes 250.
    V = std::clamp(V, R.Min, R.Max);
  }
  // The default zoom is one of the zoom menu's percentages: take the nearest
  // (special values such as -1 and -2 mean other things to the sizing code).
  Integer& Z = Int(u"ZoomToOpen");
  // The choices rise and the comparison is strict, so a tie keeps the smaller one: 150 is 50 away
  // from both 100 and 200 and becomes 100. Negative values end at 0. The 64-bit difference cannot
  // overflow for extreme stored values.
  Integer Best = 0;
  for (Integer C : ZoomChoices)
    if (std::abs(int64_t(C) - Z) < std::abs(int64_t(Best) - Z)) Best = C;
  Z = Best;
}

bool TSettings::ReadTables() {
  // A read that raises leaves the tables part new, part old and not limited. Readini then replaces
  // every entry with its default, so such a mixture is not kept.
  try {
    for (auto& E : Ints) E.Value = FStorage->ReadInteger(E.Name);
    for (auto& E : Bools) E.Value = FStorage->ReadBool(E.Name);
    for (auto& E : Strs) E.Value = FStorage->ReadString(E.Name);
  } catch (const Exception&) {
    return false;
  }
  ClampValues();
  return true;
}

void TSettings::WriteDefaults(const WideString& Language) {
  // Memory is set first, so the defaults are in place even when the writing raises.
  SetDefaults(Language);
  WriteTables();
}

void TSettings::WriteTables() {
  FStorage->BeginWrites();
  try {
    for (const auto& E : Ints) FStorage->WriteInteger(E.Name, E.Value);
    for (const auto& E : Bools) FStorage->WriteBool(E.Name, E.Value);
    for (const auto& E : Strs) FStorage->WriteString(E.Name, E.Value);
  } catch (...) {
    // What was taken before the failing write still goes in.
    FStorage->EndWrites();
    throw;
  }
  // Stands outside the try block, so that when it raises itself the handler does not end the
  // writes a second time.
  FStorage->EndWrites();
}

void TSettings::ApplyLanguage() {
  // The callback is optional; calling an empty one would throw.
  if (OnApplyLanguage) OnApplyLanguage();
}

// Makes two passes at most. The first may write defaults and raise FLastResets to 1; if the second
// cannot read the tables either, that count stops it from resetting again and the defaults stay in
// memory.
void TSettings::Readini(uintptr_t Handle) {
  FLastResets = 0;
  FWriteFailure.clear();
  auto Failed = [this](const char* What) {
    // Keeps the first failure only, since later ones often follow from it.
    if (FWriteFailure.empty()) FWriteFailure = What;
  };
  for (;;) {
    CanWriteClassesRoot = GtCanWriteAssociations();
    bool Opened = false;
    try {
      Opened = FStorage->Open();
    } catch (const Exception&) {
    }
    if (!Opened) {
      // Nothing can be read; before any reading the tables hold zeros,
      // which no window could work with.
      Failed("the settings key cannot be opened or created");
      // Once an earlier reading has filled the tables, a store that will not open leaves those
      // values untouched.
      if (!FHasRead) {
        SetDefaults(u"en");
        FHasRead = true;
      }
      return;
    }
    try {
      // Keeps the low 32 bits of the handle. A failure here is only noted, because the options may
      // still be readable.
      FStorage->WriteInteger(u"WH", static_cast<Integer>(static_cast<uint32_t>(Handle)));
    } catch (const Exception& E) {
      Failed(E.what());
    }
    WideString Language;
    try {
      // Read apart from the tables, so that the choice survives when another value is unreadable
      // and everything is reset.
      Language = FStorage->ReadString(u"Language");
    } catch (const Exception&) {
    }
    if (Language.empty()) Language = u"en";
    FHasRead = true;
    if (ReadTables()) {
      // Runs after the tables are filled and while the store is still open.
      ApplyLanguage();
      FStorage->Close();
      return;
    }
    // False on the second pass, which leads straight to the branch that keeps the defaults in
    // memory.
    bool Written = FLastResets == 0;
    if (Written) {
      try {
        WriteDefaults(Language);
      } catch (const Exception& E) {
        Failed(E.what());
        Written = false;
      }
      try {
        ForceDirectories(Str(u"AlbumDir"));
      } catch (const Exception&) {
        // The album writer reports a folder it cannot use; starting does not.
      }
    }
    if (!Written) {
      // The store does not give back what it was given, or takes nothing:
      // keep the defaults in memory rather than resetting without end.
      FStorage->Close();
      // Needed even after WriteDefaults, since the second reading may have overwritten part of the
      // tables before it failed.
      SetDefaults(Language);
      ApplyLanguage();
      return;
    }
    // Closed here because the next pass opens the store again.
    FStorage->Close();
    ++FLastResets;
  }
}

void TSettings::Writeini() {
  if (!FStorage->Open()) return;
  // Nothing is limited on the way out: a value assigned outside its range is stored as it is and
  // corrected by the next successful reading.
  WriteTables();
  FStorage->Close();
}
