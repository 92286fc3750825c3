/*
 * Checks the navigator that walks shell folders: special folders, choosing a folder or an object,
 * filters, columns, links and error messages. Setting a folder starts an enumeration, NextObject
 * moves to the next object and returns false at the end, and the getters then speak of the current
 * object. One fixture points the environment of the process at a home folder of its own and puts
 * it back afterwards. The other gives each test a fresh navigator and scratch folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator.h"
#include "platform/base/strutils.h"
#include "tests/browse/shell/shellfixture.h"

namespace navigator_tests {

using shellfixture::Sh;
using shellfixture::TScratch;

// A home of its own with a user-dirs.dirs, so that the XDG places are known.
struct THome : ::testing::Test {
  TScratch T;
  std::string OldHome, OldConfig;
  THome() {
    // getenv returns null for a variable that is not set, and a std::string must not be built from
    // null.
    OldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    OldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    T.Dir("home");
    T.Dir("home/.config");
    // These names differ from the usual Pictures and Desktop, so finding them shows that
    // user-dirs.dirs was read.
    T.Dir("home/Bilder");
    T.Dir("home/Schreibtisch");
    T.File("home/Schreibtisch/on the desktop");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(T.Path("home/.config/user-dirs.dirs"))
        << "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    setenv("HOME", T.Path("home").c_str(), 1);
    // If set, it would take the place of $HOME/.config, and the file written above would not be
    // found.
    unsetenv("XDG_CONFIG_HOME");
  }
  ~THome() override {
    setenv("HOME", OldHome.c_str(), 1);
    // An empty copy means there was nothing to restore, and the variable stays unset.
    if (!OldConfig.empty()) setenv("XDG_CONFIG_HOME", OldConfig.c_str(), 1);
  }
};

TEST_F(THome, SpecialFoldersFollowTheUserDirectories) {
  EXPECT_EQ(NativeFileName(GetSpecialFolderPath(SF_MYPICTURES)), T.Path("home/Bilder"));
  EXPECT_EQ(NativeFileName(GetSpecialFolderPath(SF_DESKTOPDIRECTORY)), T.Path("home/Schreibtisch"));
  if (!Sh("command -v xdg-user-dir").empty()) {
    // The tool is started with the changed environment, so it reads the same file and serves as a
    // reference.
    EXPECT_EQ(NativeFileName(GetSpecialFolderPath(SF_MYPICTURES)), Sh("xdg-user-dir PICTURES"));
    EXPECT_EQ(NativeFileName(GetSpecialFolderPath(SF_DESKTOPDIRECTORY)), Sh("xdg-user-dir DESKTOP"));
  }
  // Documents is not set: the home folder, as xdg-user-dir answers.
  EXPECT_EQ(NativeFileName(GetSpecialFolderPath(SF_PERSONAL)), T.Path("home"));
  // These folders have no counterpart here and give null instead of an error.
  for (TNsShellFolder none : {SF_WINDOWS, SF_SYSTEM, SF_PROGRAM_FILES, SF_CONTROLS, SF_PRINTERS, SF_COOKIES,
                              SF_HISTORY, SF_RECENT, SF_SENDTO})
    EXPECT_EQ(GetSpecialFolderPidl(none), nullptr) << none;

  PItemIDList desktop = GetSpecialFolderPidl(SF_DESKTOP);
  // Just the two-byte terminator: the desktop is the root of the namespace, so its id list has no
  // items.
  EXPECT_EQ(PidlSize(desktop), 2u);
  EXPECT_EQ(FindSpecialFolder(desktop), SF_DESKTOP);
  EXPECT_EQ(int(SF_DESKTOP), 3);
  CoTaskMemFree(desktop);
  PItemIDList pictures = PathToPidl(nullptr, T.WPath("home/Bilder"));
  EXPECT_EQ(FindSpecialFolder(pictures), SF_MYPICTURES);
  CoTaskMemFree(pictures);
  T.Dir("plain");
  PItemIDList plain = PathToPidl(nullptr, T.WPath("plain"));
  // An ordinary folder gets this general value, as it is none of the known places.
  EXPECT_EQ(FindSpecialFolder(plain), SF_FILESYSTEMFOLDER);
  CoTaskMemFree(plain);
}

TEST_F(THome, TheDesktopHoldsThePlacesAndTheDesktopFolder) {
  TShellNavigator nav(nullptr);
  nav.SetSpecialFolder(SF_DESKTOP);
  EXPECT_EQ(nav.SpecialFolder(), SF_DESKTOP);
  std::vector<WideString> names;
  while (nav.NextObject()) names.push_back(nav.GetDisplayName());
  // The order counts: the four fixed places come first, then the content of the desktop directory,
  // here Schreibtisch.
  EXPECT_EQ(names, (std::vector<WideString>{u"Home", u"Computer", u"Network", u"Trash", u"on the desktop"}));

  nav.FileSystemOnly = true;  // the Trash and the volumes stay
  nav.SetSpecialFolder(SF_DESKTOP);  // a new enumeration
  names.clear();
  while (nav.NextObject()) names.push_back(nav.GetDisplayName());
  EXPECT_EQ(names.size(), 5u);
  nav.SetSpecialFolder(SF_DRIVES);
  std::set<WideString> volumes;
  while (nav.NextObject()) volumes.insert(nav.ObjectPath());
  // Paths go into a set, so a volume listed twice would not make up for one that is left out.
  EXPECT_EQ(volumes.size(), GtListMounts().size());
  EXPECT_TRUE(volumes.count(u"/"));
  nav.SetSpecialFolder(SF_NETWORK);
  EXPECT_FALSE(nav.NextObject());
}

struct TNav : ::testing::Test {
  TScratch T;
  // Declared after the scratch folder, so it is destroyed before it.
  TShellNavigator Nav{nullptr};
};

TEST_F(TNav, FolderAndObjectByPath) {
  T.Dir("Photos");
  T.Dir("photos");
  T.File("Photos/a.jpg");
  T.File("photos/b.jpg");
  Nav.SetFolder(T.WPath("Photos"));
  // Folder returns the path with a slash at the end, though it was set without one.
  EXPECT_EQ(Nav.Folder(), T.WPath("Photos/"));
  Nav.SetObjectName(u"a.jpg");
  Nav.SetFolder(T.WPath("Photos/"));  // the same folder: nothing changes
  EXPECT_EQ(Nav.ObjectName(), u"a.jpg");
  Nav.SetFolder(T.WPath("photos"));  // another letter case is another folder
  // Entering another folder clears the current object, which setting the same folder left alone.
  EXPECT_EQ(Nav.ObjectName(), u"");
  std::vector<WideString> names;
  while (Nav.NextObject()) names.push_back(Nav.ObjectName());
  EXPECT_EQ(names, std::vector<WideString>{u"b.jpg"});

  // A full path changes the folder as well; a bare name, as above, is looked up in the current
  // folder.
  Nav.SetObjectName(T.WPath("Photos/a.jpg"));
  EXPECT_EQ(Nav.Folder(), T.WPath("Photos/"));
  EXPECT_EQ(Nav.ObjectPath(), T.WPath("Photos/a.jpg"));
  EXPECT_FALSE(Nav.IsFolder());
  EXPECT_GT(Nav.ObjectTime(), 40000.0);

  Nav.SetObjectName(u"/");  // a mount point: Computer and the volume
  EXPECT_EQ(Nav.SpecialFolder(), SF_DRIVES);
  EXPECT_EQ(Nav.ObjectPath(), u"/");
  EXPECT_TRUE(Nav.ObjectIsDriveRoot());
  EXPECT_TRUE(Nav.IsFolder());
}

TEST_F(TNav, ErrorsSayWhatWasNotFound) {
  T.Dir("d");
  Nav.SetFolder(T.WPath("d"));
  try {
    Nav.SetObjectName(u"ghost");
    // Reached if nothing was thrown, so a silent success fails the test too.
    FAIL();
  } catch (const EShellNavigatorError& e) {
    EXPECT_EQ(e.Message(), u"Error! Cannot find Object \"ghost\" in Folder \"" + T.WPath("d/") + u"\"");
  }
  try {
    Nav.SetFolder(T.WPath("missing"));
    FAIL();
  } catch (const EShellNavigatorError& e) {
    // The system's own text for the error comes first, then the path on a line of its own.
    EXPECT_EQ(e.Message(), SysErrorMessage(ENOENT) + u"\r\n" + T.WPath("missing"));
  }
  EXPECT_EQ(Nav.Folder(), T.WPath("d/"));  // the old folder stays
  EXPECT_EQ(Nav.Version(), u"TShellNavigator V6.4.0.500");
}

TEST_F(TNav, FiltersMasksAndColumns) {
  T.Dir("sub");
  for (const char* n : {"a.jpg", "b.PNG", "c.gif", "README"}) T.File(n);
  Nav.SetFolder(T.WPath(""));
  // Matched without regard to case, so "b.PNG" passes "*.png", while "c.gif" and "README" are left
  // out.
  Nav.SetFilter(u"*.jpg;*.png");
  EXPECT_EQ(Nav.Filter(), u"*.jpg;*.png");
  std::set<WideString> names;
  while (Nav.NextObject()) names.insert(Nav.ObjectName());
  EXPECT_EQ(names, (std::set<WideString>{u"a.jpg", u"b.PNG", u"sub"}));  // folders always pass
  Nav.SetFilter(u"*");
  EXPECT_EQ(Nav.Filter(), u"*");
  Nav.SetFilter(u"*.*");
  // SetFolder with an unchanged path would do nothing, as FolderAndObjectByPath shows; giving the
  // id list starts again from the first object, now under the new filter.
  Nav.SetFolderIDList(Nav.FolderPidl());  // the same folder: a new enumeration
  names.clear();
  while (Nav.NextObject()) names.insert(Nav.ObjectName());
  // Four files and the folder "sub".
  EXPECT_EQ(names.size(), 5u);  // README too

  Integer width;
  EXPECT_EQ(Nav.GetColumnInfo(0, width), taLeftJustify);
  EXPECT_EQ(width, 30 * 7);
  EXPECT_EQ(Nav.GetColumnInfo(1, width), taRightJustify);
  EXPECT_EQ(width, 10 * 7);
  WideString text;
  // True asks for the heading of the column, false for the value of the current object. An index
  // past the last column returns false.
  EXPECT_TRUE(Nav.GetDetailsOf(3, true, text));
  EXPECT_EQ(text, u"Date modified");
  EXPECT_FALSE(Nav.GetDetailsOf(9, true, text));
  // The values below are those of the current object, so one has to be chosen first.
  Nav.SetObjectName(u"a.jpg");
  EXPECT_TRUE(Nav.GetDetailsOf(0, false, text));
  EXPECT_EQ(text, u"a.jpg");
  EXPECT_TRUE(Nav.GetDetailsOf(2, false, text));
  EXPECT_EQ(text, u"image/jpeg");
}

TEST_F(TNav, LinksHiddenNamesAndSubfolders) {
  T.Dir("d");
  T.Dir("d/inner");
  T.File(".secret");
  T.Link("d", "to_d");
  T.Link("gone", "dangling");
  Nav.SetFolder(T.WPath(""));
  Nav.SetObjectName(u"to_d");
  EXPECT_TRUE(Nav.IsLink());
  // A link to a folder counts as a folder, and HasSubFolders looks through it and finds "d/inner".
  EXPECT_TRUE(Nav.IsFolder());
  EXPECT_TRUE(Nav.HasSubFolders());
  // The link holds the relative "d"; the target comes back as a full path.
  EXPECT_EQ(Nav.LinkTarget(), T.WPath("d"));
  // The link itself exists, so choosing it raises no error even though its target is missing.
  Nav.SetObjectName(u"dangling");
  EXPECT_TRUE(Nav.IsLink());
  EXPECT_EQ(Nav.LinkTarget(), u"");  // its target is not there
  Nav.SetObjectName(u".secret");
  EXPECT_TRUE(Nav.IsHidden());
  EXPECT_TRUE(Nav.CanRename());
  Nav.SetObjectName(u"d");
  // Makes the current object the folder, so that NextObject then lists what is inside it.
  EXPECT_TRUE(Nav.OpenObjectAsFolder());
  EXPECT_EQ(Nav.Folder(), T.WPath("d/"));
  EXPECT_TRUE(Nav.NextObject());
  EXPECT_EQ(Nav.ObjectName(), u"inner");
  // Asked of "inner", the current object, and not of "d", which does have a subfolder.
  EXPECT_FALSE(Nav.HasSubFolders());
}

}  // namespace navigator_tests
