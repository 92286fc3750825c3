// The settings store: defaults, the one reset, ranges, whole strings, the
// values surviving a new process.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/main/settings.h"
#include "platform/base/sysutils.h"
#include "platform/registry/registry.h"
#include "tests/app/main/app_fixture.h"

namespace test_settings {

std::unique_ptr<TRegistry> OpenSettingsKey() {
  auto R = std::make_unique<TRegistry>();
  EXPECT_TRUE(R->OpenKey(GtSettingsKey, true));
  return R;
}

TSettings ReadFresh(uintptr_t Handle = 0x1234) {
  TSettings S;
  S.ScreenWidth = 1920;
  S.ScreenHeight = 1080;
  S.Readini(Handle);
  return S;
}

// How many times the registry file was replaced while Fn ran: the store
// writes a whole new file and renames it over the old one, synced, each time.
int Replacements(const apptest::PrivateHome& Home, const std::function<void()>& Fn) {
  const int Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(Fd, 0);
  // With the creations of the files it renames: the queue merges an event
  // into the same one before it.
  EXPECT_GE(inotify_add_watch(Fd, Home.Dir.Path.c_str(), IN_MOVED_TO | IN_CREATE), 0);
  Fn();
  int Count = 0;
  alignas(inotify_event) char Buf[64 * 1024];
  for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) > 0;)
    for (char* P = Buf; P < Buf + N;) {
      const auto* E = reinterpret_cast<const inotify_event*>(P);
      if ((E->mask & IN_MOVED_TO) && E->len && std::string(E->name) == "registry.json") ++Count;
      P += sizeof(inotify_event) + E->len;
    }
  close(Fd);
  return Count;
}

// Saving every setting replaces the file once, not once for each of its
// seventy values: each replacement is synced, and on a busy disk a first
// run's exit kept the window up for a minute.
TEST(Settings, EachSavingWritesTheRegistryFileOnce) {
  apptest::PrivateHome Home;
  TSettings S;
  S.ScreenWidth = 1920;
  S.ScreenHeight = 1080;
  // The key made, the window's handle, then every default.
  EXPECT_EQ(Replacements(Home, [&] { S.Readini(0x1234); }), 3);
  for (auto& E : S.Ints) E.Value += 1;
  for (auto& E : S.Bools) E.Value = !E.Value;
  for (auto& E : S.Strs) E.Value += u"x";
  EXPECT_EQ(Replacements(Home, [&] { S.Writeini(); }), 1);
  auto Key = OpenSettingsKey();
  for (const auto& E : S.Ints) EXPECT_EQ(Key->ReadInteger(E.Name), E.Value) << WideToUtf8(E.Name);
  for (const auto& E : S.Bools) EXPECT_EQ(Key->ReadBool(E.Name), E.Value) << WideToUtf8(E.Name);
  for (const auto& E : S.Strs) EXPECT_EQ(Key->ReadString(E.Name), E.Value) << WideToUtf8(E.Name);
}

TEST(Settings, FirstRunWritesEveryDefaultAndMakesTheAlbumFolder) {
  apptest::PrivateHome Home;
  TSettings S = ReadFresh(0x2A0005);
  EXPECT_EQ(S.LastResets(), 1);
  auto Key = OpenSettingsKey();
  TRegistry& R = *Key;
  EXPECT_EQ(R.ReadInteger(u"WH"), 0x2A0005);
  for (const auto& E : S.Ints) EXPECT_EQ(R.ReadInteger(E.Name), E.Value) << WideToUtf8(E.Name);
  for (const auto& E : S.Bools) EXPECT_EQ(R.ReadBool(E.Name), E.Value) << WideToUtf8(E.Name);
  for (const auto& E : S.Strs) EXPECT_EQ(R.ReadString(E.Name), E.Value) << WideToUtf8(E.Name);
  EXPECT_EQ(S.Int(u"ZoomFilter"), 9);
  EXPECT_EQ(S.Int(u"JPEG_Q"), 90);
  EXPECT_EQ(S.Int(u"IndxBackgrCol"), 0xC08000);
  EXPECT_TRUE(S.Bool(u"OneInstance"));
  EXPECT_FALSE(S.Bool(u"SlideShowLoop"));
  EXPECT_EQ(S.Str(u"PrW"), u"4");
  EXPECT_EQ(S.Str(u"Language"), u"en");
  EXPECT_EQ(WideToUtf8(S.Str(u"AlbumDir")), Home.PicturesDir() + "/Albums_HTML/");
  EXPECT_TRUE(std::filesystem::is_directory(Home.PicturesDir() + "/Albums_HTML"));
  // On 1920 x 1080 the geometry defaults centre the windows.
  EXPECT_EQ(S.Int(u"OpenLeft"), 320);
  EXPECT_EQ(S.Int(u"OpenTop"), 180);
  EXPECT_EQ(S.Int(u"SlideShowLeft"), 582);
  EXPECT_EQ(S.Int(u"SlideShowTop"), 294);
  EXPECT_TRUE(S.CanWriteClassesRoot);
  // A second reading finds everything and resets nothing.
  TSettings Again = ReadFresh();
  EXPECT_EQ(Again.LastResets(), 0);
}

TEST(Settings, AReadingThatFailsResetsAllButTheLanguage) {
  struct Case {
    const char* What;
    std::function<void(TRegistry&)> Damage;
  };
  const Case Cases[] = {
      {"only Language de", [](TRegistry& R) {
         std::vector<WideString> Names;
         R.GetValueNames(Names);
         for (const auto& N : Names) R.DeleteValue(N);
         R.WriteString(u"Language", u"de");
       }},
      {"LastDir as an integer", [](TRegistry& R) {
         R.WriteString(u"Language", u"de");
         R.DeleteValue(u"LastDir");
         R.WriteInteger(u"LastDir", 5);
       }},
      {"a boolean missing", [](TRegistry& R) {
         R.WriteString(u"Language", u"de");
         R.DeleteValue(u"IndxImResize");
       }},
  };
  for (const Case& C : Cases) {
    apptest::PrivateHome Home;
    ReadFresh();
    {
      auto Key = OpenSettingsKey();
  TRegistry& R = *Key;
      R.WriteInteger(u"JPEG_Q", 55);  // changed, and lost by the reset
      C.Damage(R);
    }
    TSettings S = ReadFresh();
    EXPECT_EQ(S.LastResets(), 1) << C.What;
    EXPECT_EQ(S.Int(u"JPEG_Q"), 90) << C.What;
    EXPECT_EQ(S.Str(u"Language"), u"de") << C.What;
    EXPECT_EQ(S.Str(u"LastDir"), u"") << C.What;
    auto Key = OpenSettingsKey();
  TRegistry& R = *Key;
    EXPECT_EQ(R.ReadString(u"Language"), u"de") << C.What;
    EXPECT_EQ(R.ReadInteger(u"JPEG_Q"), 90) << C.What;
  }
}

TEST(Settings, ValuesComeBackInTheirControlsRanges) {
  const std::map<std::u16string, std::pair<Integer, Integer>> Cases = {
      {u"MEffect", {300, 187}},    {u"IndxColumns", {0, 2}},      {u"SlideShowDelay", {0, 1}},
      {u"PrPosition", {12, 9}},    {u"ZoomFilter", {40, 11}},     {u"TSize", {-5, 50}},
      {u"IndxRows", {256, 20}},    {u"IndxThSize", {0, 50}},      {u"IndxImSize", {-1, 50}},
      {u"JPEG_Q", {70, 70}},       {u"MDelay", {0, 1}},           {u"OpenASave", {7, 2}},
  };
  apptest::PrivateHome Home;
  ReadFresh();
  {
    auto Key = OpenSettingsKey();
  TRegistry& R = *Key;
    for (const auto& [Name, V] : Cases) R.WriteInteger(Name, V.first);
  }
  TSettings S = ReadFresh();
  EXPECT_EQ(S.LastResets(), 0);
  for (const auto& [Name, V] : Cases) EXPECT_EQ(S.Int(Name.c_str()), V.second) << WideToUtf8(Name);
}

TEST(Settings, DefaultZoomIsOneOfTheZoomMenusPercentages) {
  const std::pair<Integer, Integer> Cases[] = {{-1, 0}, {-2, 0}, {33, 25}, {100, 100}, {9999, 500}, {0, 0}};
  apptest::PrivateHome Home;
  ReadFresh();
  for (auto [Stored, Expected] : Cases) {
    OpenSettingsKey()->WriteInteger(u"ZoomToOpen", Stored);
    EXPECT_EQ(ReadFresh().Int(u"ZoomToOpen"), Expected) << Stored;
  }
}

// Deliberately against a cut at 255 characters: paths come back whole.
TEST(Settings, LongCyrillicFolderComesBackWhole) {
  apptest::PrivateHome Home;
  TSettings S = ReadFresh();
  WideString Long = u"/home/пользователь/";
  while (Long.size() < 300) Long += u"Фотографии/";
  Long.resize(300);
  S.Str(u"LastDir") = Long;
  S.Writeini();
  EXPECT_EQ(ReadFresh().Str(u"LastDir"), Long);
}

TEST(Settings, JpegQualitySurvivesWriteAndANewProcess) {
  apptest::PrivateHome Home;
  TSettings S = ReadFresh();
  S.Int(u"JPEG_Q") = 70;
  S.Writeini();
  const pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    TSettings Child;
    Child.Readini(1);
    _exit(Child.LastResets() == 0 ? Child.Int(u"JPEG_Q") : 255);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 70);
}

// A store that takes every write and gives back strings for integers.
class WrongTypeStorage : public TIniStorage {
 public:
  explicit WrongTypeStorage(int* Opens) : FOpens(Opens) {}
  bool Open() override {
    ++*FOpens;
    return true;
  }
  void Close() override {}
  Integer ReadInteger(const WideString& Name) override {
    throw ERegistryException("Invalid data type for '" + WideToUtf8(Name) + "'");
  }
  bool ReadBool(const WideString&) override { return true; }
  WideString ReadString(const WideString& Name) override { return Name == u"Language" ? u"ru" : u""; }
  void WriteInteger(const WideString&, Integer) override {}
  void WriteBool(const WideString&, bool) override {}
  void WriteString(const WideString&, const WideString&) override {}

 private:
  int* FOpens;
};

TEST(Settings, AStoreThatReadsBackWrongResetsOnceAndKeepsDefaults) {
  apptest::PrivateHome Home;
  int Opens = 0, Applied = 0;
  TSettings S;
  S.SetStorage(std::make_unique<WrongTypeStorage>(&Opens));
  S.OnApplyLanguage = [&] { ++Applied; };
  S.Int(u"JPEG_Q") = 12;
  S.Readini(7);
  EXPECT_EQ(S.LastResets(), 1);
  EXPECT_EQ(Opens, 2);
  EXPECT_EQ(Applied, 1);
  EXPECT_EQ(S.Int(u"JPEG_Q"), 90);
  EXPECT_EQ(S.Str(u"Language"), u"ru");
}

// A store that holds nothing and takes nothing, as a read-only or full
// configuration folder gives: every write raises, every value is missing, and
// opening (which creates the key) may fail as well.
class UnwritableStorage : public TIniStorage {
 public:
  explicit UnwritableStorage(bool Opens) : FOpens(Opens) {}
  bool Open() override { return FOpens; }
  void Close() override {}
  Integer ReadInteger(const WideString& Name) override { throw ERegistryException("Failed to get data for '" + WideToUtf8(Name) + "'"); }
  bool ReadBool(const WideString& Name) override { return ReadInteger(Name) != 0; }
  WideString ReadString(const WideString&) override { return u""; }
  void WriteInteger(const WideString& Name, Integer) override {
    throw ERegistryException("Failed to set data for '" + WideToUtf8(Name) + "'");
  }
  void WriteBool(const WideString& Name, bool) override { WriteInteger(Name, 0); }
  void WriteString(const WideString& Name, const WideString&) override { WriteInteger(Name, 0); }

 private:
  bool FOpens;
};

TEST(Settings, AStoreThatCannotBeWrittenGivesTheDefaultsAndSaysWhy) {
  apptest::PrivateHome Home;
  for (bool Opens : {true, false}) {
    SCOPED_TRACE(Opens ? "the key opens" : "the key cannot be made");
    int Applied = 0;
    TSettings S;
    S.SetStorage(std::make_unique<UnwritableStorage>(Opens));
    S.OnApplyLanguage = [&] { ++Applied; };
    EXPECT_NO_THROW(S.Readini(0x4711));
    EXPECT_FALSE(S.WriteFailure().empty());
    EXPECT_EQ(S.Int(u"JPEG_Q"), 90);
    EXPECT_EQ(S.Int(u"TSize"), 120);
    EXPECT_EQ(S.Int(u"MDelay"), 3);
    EXPECT_TRUE(S.Bool(u"OneInstance"));
    EXPECT_EQ(S.Str(u"Language"), u"en");
    EXPECT_EQ(Applied, Opens ? 1 : 0);
    // A later reading (a language change) keeps what the tables hold.
    S.Int(u"JPEG_Q") = 44;
    EXPECT_NO_THROW(S.Readini(0x4711));
    EXPECT_EQ(S.Int(u"JPEG_Q"), Opens ? 90 : 44);
    if (Opens) {
      EXPECT_THROW(S.Writeini(), ERegistryException);
    }
  }
}

// The registry file itself cannot be written: its folder is a file.
TEST(Settings, ARegistryFileThatCannotBeMadeLeavesTheProgramItsDefaults) {
  apptest::PrivateHome Home;
  const std::string Blocker = Home.Dir.File("not-a-folder");
  FILE* F = fopen(Blocker.c_str(), "w");
  ASSERT_NE(F, nullptr);
  fclose(F);
  gt_test::ScopedEnv Registry("GT_REGISTRY_FILE", (Blocker + "/registry.json").c_str());
  TSettings S = ReadFresh();
  EXPECT_FALSE(S.WriteFailure().empty());
  EXPECT_EQ(S.Int(u"ZoomFilter"), 9);
  EXPECT_EQ(S.Int(u"JPEG_Q"), 90);
}

TEST(Settings, UnknownNamesAreAMistakeOfTheCaller) {
  TSettings S;
  EXPECT_THROW(S.Int(u"JPEG_q"), EListError);
  EXPECT_THROW(S.Bool(u"Language"), EListError);
  EXPECT_EQ(S.Ints.size(), 42u);
  EXPECT_EQ(S.Bools.size(), 12u);
  EXPECT_EQ(S.Strs.size(), 16u);
}

}  // namespace test_settings
