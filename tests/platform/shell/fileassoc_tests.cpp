// The association store: mimeapps.list defaults as the desktop's own tools
// read them, the desktop entry and the MIME package.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/base/sysutils.h"
#include "platform/shell/fileassoc.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/files.h"

namespace fileassoc_tests {

using gt_test::Capture;
using gt_test::ScopedEnv;
using gt_test::TempDir;


// Runs the association store against a throwaway home folder and compares its results with what
// the desktop's own command-line tools report. The fixture first points the HOME and XDG variables
// into a temporary folder; the tests then prepare files there, call the store and inspect both the
// raw files and the answers of xdg-mime, desktop-file-validate and gio. Put replaces a file's
// contents but creates no folders, so the parent folder has to exist beforehand. The last test
// needs no fixture and covers only the exit status of launched tools.
void Put(const std::string& P, const std::string& Text) {
  std::ofstream Out(P);
  Out << Text;
}

// Dir must stay the first member: the variables after it are built from its path, and members are
// destroyed in reverse order, so the folder outlives the settings that point into it.
class FileAssocTest : public ::testing::Test {
 protected:
  TempDir Dir{"assoc"};
  ScopedEnv Home{"HOME", Dir.Path.c_str()};
  ScopedEnv Config{"XDG_CONFIG_HOME", (Dir.Path + "/config").c_str()};
  ScopedEnv Data{"XDG_DATA_HOME", (Dir.Path + "/data").c_str()};
  // /usr/share stays on the list so that the system's installed data can still be found behind the
  // test's own.
  ScopedEnv Dirs{"XDG_DATA_DIRS", (Dir.Path + "/sys:/usr/share").c_str()};
  // A named desktop would let lists of the form name-mimeapps.list take precedence over the plain
  // mimeapps.list tested here.
  ScopedEnv Desktop{"XDG_CURRENT_DESKTOP", nullptr};
  std::string List() const { return Dir.Path + "/config/mimeapps.list"; }
  // What xdg-mime answers for a type.
  std::string Query(const std::string& Mime) {
    std::string Out = Capture("xdg-mime query default " + Mime + " 2>/dev/null");
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    return Out;
  }
  // Gives an id a real entry in the user's data folder, so that the desktop's tools can resolve
  // it. Its Exec names true, a command found on ordinary systems.
  void InstallEntry(const std::string& Id) {
    std::filesystem::create_directories(Dir.Path + "/data/applications");
    Put(Dir.Path + "/data/applications/" + Id,
        "[Desktop Entry]\nType=Application\nName=" + Id + "\nExec=true %f\nMimeType=image/jpeg;image/png;\n");
  }
};

TEST_F(FileAssocTest, DefaultsRoundTripWithOtherLinesKeptAndXdgMimeAgrees) {
  std::filesystem::create_directories(Dir.Path + "/config");
  Put(List(), "# mine\n[Added Associations]\nimage/jpeg=viewer.desktop;\n\n[Default Applications]\n"
              "image/png=other.desktop;\nimage/jpeg=viewer.desktop;\n");
  InstallEntry("viewer.desktop");
  InstallEntry("other.desktop");
  InstallEntry("gimro-tal.desktop");
  // The stored value comes back raw, with its trailing semicolon; GtFirstDesktopId is what cuts a
  // list down to one trimmed id.
  EXPECT_EQ(GtDefaultApplication(u"image/jpeg"), u"viewer.desktop;");
  EXPECT_EQ(GtFirstDesktopId(u" viewer.desktop ;b.desktop;"), u"viewer.desktop");
  EXPECT_EQ(GtDefaultApplication(u"image/gif"), u"");
  ASSERT_TRUE(GtSetDefaultApplication(u"image/jpeg", GtDesktopId + u";"));
  EXPECT_EQ(Query("image/jpeg"), "gimro-tal.desktop");
  EXPECT_EQ(Query("image/png"), "other.desktop");
  const std::string After = gt_test::ReadFileText(List());
  // The same type also appears under [Added Associations], so this fails if the change is applied
  // to any line that starts with image/jpeg and not just to the defaults group.
  EXPECT_NE(After.find("# mine\n[Added Associations]\nimage/jpeg=viewer.desktop;\n"), std::string::npos) << After;
  ASSERT_TRUE(GtSetDefaultApplication(u"image/jpeg", u"viewer.desktop;"));
  EXPECT_EQ(Query("image/jpeg"), "viewer.desktop");
  // Removing the entry leaves the type without a default of ours.
  ASSERT_TRUE(GtSetDefaultApplication(u"image/png", u""));
  // The search may cover the whole file because image/png appeared only among the defaults.
  EXPECT_EQ(gt_test::ReadFileText(List()).find("image/png="), std::string::npos);
  EXPECT_EQ(GtDefaultApplication(u"image/png"), u"");
}

TEST_F(FileAssocTest, AMissingFileOrGroupIsMadeAndDuplicatesGo) {
  // Nothing has created the config folder yet, so the call has to make the folder, the file and
  // the group. The Put below relies on that folder.
  ASSERT_TRUE(GtSetDefaultApplication(u"image/gif", u"gimro-tal.desktop;"));
  EXPECT_EQ(gt_test::ReadFileText(List()), "[Default Applications]\nimage/gif=gimro-tal.desktop;\n");
  Put(List(), "[Default Applications]\nimage/gif=a.desktop\nimage/gif=b.desktop\n[Other]\nimage/gif=c\n");
  // Both old lines give way to a single one, while the line for the same type in [Other] stays.
  ASSERT_TRUE(GtSetDefaultApplication(u"image/gif", u"d.desktop;"));
  EXPECT_EQ(gt_test::ReadFileText(List()), "[Default Applications]\nimage/gif=d.desktop;\n[Other]\nimage/gif=c\n");
}

TEST_F(FileAssocTest, AFolderThatCannotBeWrittenLeavesTheFileAndAnswersFalse) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::filesystem::create_directories(Dir.Path + "/config");
  Put(List(), "[Default Applications]\nimage/gif=a.desktop;\n");
  // The folder can still be listed and entered, but no file can be created in it. The file itself
  // keeps its own permissions, so the expected failure comes from the folder.
  std::filesystem::permissions(Dir.Path + "/config", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
  EXPECT_FALSE(GtSetDefaultApplication(u"image/gif", u"b.desktop;"));
  // Write permission returns before the last check; without it the file could not be deleted from
  // the folder either. The check above is an EXPECT, so this line runs even if that one fails.
  std::filesystem::permissions(Dir.Path + "/config", std::filesystem::perms::owner_all);
  EXPECT_EQ(GtDefaultApplication(u"image/gif"), u"a.desktop;");
}

TEST_F(FileAssocTest, TheEntryQuotesItsProgramAndPassesTheValidator) {
  const WideString Template = GtReadTextFile(Utf8ToWide(GT_TEST_DATA_DIR "/../../app/res/desktop/gimro-tal.desktop.in"));
  ASSERT_FALSE(Template.empty());
  struct Case {
    const char* Program;
    const char* Exec;
  };
  // A space forces double quotes around the path. Inside them $ needs a backslash, which is
  // doubled again because the entry's string values have escapes of their own, so a$b becomes
  // a\\$b in the file. A literal % is written %% to keep it apart from field codes such as %f.
  const Case Cases[] = {{"/opt/gt/gimro-tal", "Exec=/opt/gt/gimro-tal %f"},
                        {"/opt/my gt/gimro-tal", "Exec=\"/opt/my gt/gimro-tal\" %f"},
                        {"/opt/a$b/100%/gimro-tal", "Exec=\"/opt/a\\\\$b/100%%/gimro-tal\" %f"}};
  for (const Case& K : Cases) {
    const WideString Entry = GtDesktopEntryText(Template, Utf8ToWide(K.Program));
    ASSERT_TRUE(GtInstallDesktopEntry(Entry));
    const std::string File = Dir.Path + "/data/applications/gimro-tal.desktop";
    const std::string Text = gt_test::ReadFileText(File);
    // The added newline makes the match reach the end of the line, so nothing may follow %f.
    EXPECT_NE(Text.find(std::string(K.Exec) + "\n"), std::string::npos) << Text;
    int Status = -1;
    const std::string Out = Capture("desktop-file-validate '" + File + "' 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Out;
    // The validator can print warnings and still exit with 0, so its output must be empty too.
    EXPECT_EQ(Out, "") << Out;
  }
  // The desktop's cache lists the program for its types.
  EXPECT_NE(gt_test::ReadFileText(Dir.Path + "/data/applications/mimeinfo.cache").find("image/jpeg=gimro-tal.desktop;"),
            std::string::npos);
}

TEST_F(FileAssocTest, ThePackageTeachesTheDatabaseTheMissingExtensions) {
  const WideString Package = GtReadTextFile(Utf8ToWide(GT_TEST_DATA_DIR "/../../app/res/desktop/gimro-tal.xml"));
  ASSERT_FALSE(Package.empty());
  ASSERT_TRUE(GtInstallMimePackage(Package));
  const std::pair<const char*, const char*> Cases[] = {
      {"a.jfif", "image/jpeg"},      {"a.jif", "image/jpeg"},         {"a.g3n", "image/g3fax"},
      {"a.fax", "image/g3fax"},      {"a.pxm", "image/x-portable-anymap"}, {"a.dcx", "image/x-dcx"},
      {"a.pdd", "image/vnd.adobe.photoshop"}, {"a.bay", "image/x-casio-bay"}, {"a.erf", "image/x-epson-erf"},
      {"a.mef", "image/x-mamiya-mef"}, {"a.jpg", "image/jpeg"}};
  for (const auto& [Name, Mime] : Cases) {
    // The content matches no known image signature, which leaves the file name to decide the type.
    Put(Dir.Path + "/" + Name, "xyzxyzxyz");
    // gio reads the database as the file manager does, by name first.
    std::string Type = Capture("XDG_DATA_DIRS=/usr/share XDG_DATA_HOME='" + Dir.Path +
                               "/data' gio info -a standard::content-type '" + Dir.Path + "/" + Name +
                               "' 2>/dev/null | sed -n 's/.*content-type: //p'");
    while (!Type.empty() && (Type.back() == '\n' || Type.back() == ' ')) Type.pop_back();
    EXPECT_EQ(Type, Mime) << Name;
  }
}

TEST(FileAssocTool, ExitStatusOrMinusOneForAMissingProgram) {
  EXPECT_EQ(GtRunTool({"true"}), 0);
  EXPECT_EQ(GtRunTool({"sh", "-c", "exit 3"}), 3);
  // A program that cannot be started gives -1, which no exit status can equal, as those run from 0
  // to 255.
  EXPECT_EQ(GtRunTool({"/nonexistent/tool"}), -1);
}

}  // namespace fileassoc_tests
