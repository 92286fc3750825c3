/*
 * Checks the shell namespace against real directories and, where they are installed, against what
 * gio and findmnt report. The fixture gives a test its own scratch tree; most of its tests fill
 * the tree, bind a folder object to it through the desktop folder, and then enumerate, parse or
 * rename children through item IDs. Those IDs belong to the test, which frees them with
 * CoTaskMemFree. The mount tests do without the tree: one parses a fixed text, the other compares
 * the computer folder with the mounts of the running system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/base/fileutils.h"
#include "platform/shell/shlobj.h"

namespace namespace_tests {

// Runs Cmd through the shell and gives its standard output without trailing line breaks. The exit
// status is dropped and a failed popen gives an empty string, so callers judge by the text alone,
// as the "command -v" checks do.
std::string Sh(const std::string& Cmd) {
  std::string out;
  if (FILE* p = popen(Cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// gtest constructs a new fixture for each test, so no test sees files left by another.
struct TTree : ::testing::Test {
  std::string Root;
  TTree() {
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer.
    std::string t = NativeFileName(GetTempDir()) + "gtnsXXXXXX";
    // With an empty Root, P("dir") would be "/dir" and the tests would write at the top of the
    // file system, so the run stops here.
    if (!mkdtemp(t.data())) std::abort();
    Root = t;
  }
  // rm -rf removes symbolic links themselves and does not follow them, so links in the tree cost
  // nothing outside it.
  ~TTree() override { std::system(("rm -rf '" + Root + "'").c_str()); }
  std::string P(const std::string& Rel) const { return Root + "/" + Rel; }
  // The temporary stream closes at the end of the statement, so the data is in the file before the
  // next call looks. Writing an existing name replaces its content, which the status test uses to
  // grow a file.
  void File(const std::string& Rel, const std::string& Data = "x") const { std::ofstream(P(Rel), std::ios::binary) << Data; }
  void Dir(const std::string& Rel) const { mkdir(P(Rel).c_str(), 0755); }
  // Target is stored as given, so a relative one is resolved from the folder that holds the link.
  // The negation before the void cast silences the unused-result warning that the cast alone
  // leaves.
  void Link(const std::string& Target, const std::string& Rel) const { (void)!symlink(Target.c_str(), P(Rel).c_str()); }
  // The item ID is needed only for the bind call and is freed here. The bind result is not
  // checked, so a caller tests the returned folder itself.
  IShellFolder Bind(const std::string& Path) const {
    PItemIDList p = GtPathToPidl(WideFileName(Path));
    IShellFolder f;
    SHGetDesktopFolder()->BindToObject(p, f);
    CoTaskMemFree(p);
    return f;
  }
  // Name -> attributes of every child the enumeration gives.
  std::map<std::string, Cardinal> Children(const IShellFolder& F, Cardinal Flags, Cardinal Mask) const {
    std::map<std::string, Cardinal> out;
    std::unique_ptr<IEnumIDList> e;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return a map.
    EXPECT_EQ(F->EnumObjects(Flags, e), S_OK);
    PItemIDList item;
    while (e->Next(item) == S_OK) {
      out[GtItemName(item)] = F->GetAttributesOf(item, Mask);
      CoTaskMemFree(item);
    }
    return out;
  }
};

TEST_F(TTree, FixtureTreeEnumeratesWithItsAttributes) {
  Dir("dir");
  Dir("dir/sub");
  Dir("empty");
  File(".dot");
  File("plain", "12345");
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so this name shows whether conversion to
  // wide characters and back keeps raw bytes.
  File("raw\xff\xfe.bin");
  // A colon is an ordinary character in a Linux file name; these two names must not be read as a
  // drive or a special path.
  File("a::b");
  File("c:d");
  Link("dir", "link_dir");
  Link("nowhere", "dangling");
  IShellFolder f = Bind(Root);
  ASSERT_TRUE(f);
  const Cardinal all = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;
  // No expected value below holds the compressed or encrypted flag, so asking for them here proves
  // that they are absent.
  const Cardinal mask = SFGAO_LINK | SFGAO_HIDDEN | SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER |
                        SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE | SFGAO_COMPRESSED | SFGAO_ENCRYPTED;
  const Cardinal rights = SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE | SFGAO_FILESYSTEM;
  // A link to a folder takes the folder flags of its target and adds the link flag: link_dir
  // reports a subfolder because dir holds sub. A dangling link has no target to ask and is listed
  // as a plain link.
  const std::map<std::string, Cardinal> expected = {
      {"dir", rights | SFGAO_FOLDER | SFGAO_HASSUBFOLDER},
      {"empty", rights | SFGAO_FOLDER},
      {".dot", rights | SFGAO_HIDDEN},
      {"plain", rights},
      {"raw\xff\xfe.bin", rights},
      {"a::b", rights},
      {"c:d", rights},
      {"link_dir", rights | SFGAO_FOLDER | SFGAO_LINK | SFGAO_HASSUBFOLDER},
      {"dangling", rights | SFGAO_LINK},
  };
  EXPECT_EQ(Children(f, all, mask), expected);

  auto visible = Children(f, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, SFGAO_FOLDER);
  EXPECT_EQ(visible.count(".dot"), 0u);
  // Of the nine entries only .dot goes, which leaves eight.
  EXPECT_EQ(visible.size(), expected.size() - 1);
  auto folders = Children(f, SHCONTF_FOLDERS, SFGAO_FOLDER);
  EXPECT_EQ(folders.size(), 3u);  // dir, empty, link_dir
  for (auto& [name, a] : folders) EXPECT_EQ(a, Cardinal(SFGAO_FOLDER)) << name;
}

// An enumeration read to its end holds the folder no more: a removed
// folder is gone at once (its watchers hear of it), not when the
// enumeration object is freed.
TEST_F(TTree, AnEnumerationReadToItsEndLetsTheFolderGo) {
  Dir("w");
  File("w/a");
  IShellFolder f = Bind(P("w"));
  ASSERT_TRUE(f);
  // Counts the open descriptors that point at the folder. The process number is filled in here, so
  // the list is that of the test and not of the shell that runs ls. grep -c prints 0 when nothing
  // matches.
  auto held = [&] {
    return Sh("ls -l /proc/" + std::to_string(getpid()) + "/fd | grep -c '" + P("w") + "' || true");
  };
  std::unique_ptr<IEnumIDList> e;
  ASSERT_EQ(f->EnumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, e), S_OK);
  PItemIDList item = nullptr;
  ASSERT_EQ(e->Next(item), S_OK);
  CoTaskMemFree(item);
  EXPECT_EQ(held(), "1");  // read lazily: open while items remain
  // The folder has one child, so this second call is the one that meets the end and must close the
  // directory.
  EXPECT_EQ(e->Next(item), S_FALSE);
  EXPECT_EQ(held(), "0");
  EXPECT_EQ(e->Next(item), S_FALSE);
  // After the first call item still held the address of a freed ID, so null here shows that Next
  // cleared it.
  EXPECT_EQ(item, nullptr);
}

TEST_F(TTree, ChildNamesParseRenameAndShowTheirColumns) {
  File("Photo.jpg", std::string("\xff\xd8\xff\xe0", 4) + "JFIF");
  File("notes.txt", "hello\n");
  File("taken");
  IShellFolder f = Bind(Root);
  PItemIDList photo = nullptr, missing = nullptr;
  ASSERT_EQ(f->ParseDisplayName(u"Photo.jpg", photo), S_OK);
  // Lookup is case-sensitive: the same letters in another case name no file.
  EXPECT_EQ(f->ParseDisplayName(u"photo.jpg", missing), HRESULT_PATH_NOT_FOUND);
  EXPECT_EQ(f->ChildPath(photo), P("Photo.jpg"));
  EXPECT_EQ(f->GetDisplayNameOf(photo, SHGDN_NORMAL), u"Photo.jpg");
  EXPECT_EQ(f->GetDisplayNameOf(photo, SHGDN_FORPARSING), WideFileName(P("Photo.jpg")));

  const char16_t* titles[] = {u"Name", u"Size", u"Type", u"Date modified"};
  for (Integer c = 0; c < 4; ++c) {
    SHELLDETAILS d;
    // Without an item the call gives the column's title instead of a value.
    ASSERT_EQ(f->GetDetailsOf(nullptr, c, d), S_OK);
    EXPECT_EQ(d.str, titles[c]);
  }
  SHELLDETAILS d;
  EXPECT_EQ(f->GetDetailsOf(nullptr, 4, d), E_FAIL);
  f->GetDetailsOf(photo, 1, d);
  // Sizes are rounded up to whole kilobytes: this file has 8 bytes.
  EXPECT_EQ(d.str, u"1 KB");
  f->GetDetailsOf(photo, 3, d);
  EXPECT_EQ(d.str.size(), 16u);  // yyyy-MM-dd HH:mm

  // The Type column's MIME type is the one gio finds.
  if (!Sh("command -v gio").empty()) {
    for (const char* name : {"Photo.jpg", "notes.txt", "taken"}) {
      PItemIDList item = nullptr;
      ASSERT_EQ(f->ParseDisplayName(WideFileName(name), item), S_OK);
      f->GetDetailsOf(item, 2, d);
      EXPECT_EQ(NativeFileName(d.str),
                Sh("gio info -a standard::content-type '" + P(name) + "' | sed -n 's/.*content-type: //p'"))
          << name;
      CoTaskMemFree(item);
    }
  }

  PItemIDList renamed = nullptr;
  EXPECT_LT(f->SetNameOf(photo, u"taken", &renamed), 0);  // never over an existing name
  EXPECT_EQ(renamed, nullptr);
  // A change of case alone is a real rename here, since the two spellings are different names.
  EXPECT_EQ(f->SetNameOf(photo, u"photo.jpg", &renamed), S_OK);
  EXPECT_EQ(f->ChildPath(renamed), P("photo.jpg"));
  EXPECT_EQ(access(P("Photo.jpg").c_str(), F_OK), -1);
  // A slash would turn the new name into a path, so it is refused.
  EXPECT_LT(f->SetNameOf(renamed, u"a/b", nullptr), 0);
  CoTaskMemFree(photo);
  CoTaskMemFree(renamed);
}

// Names that end like a plain one but are typed by another pattern (a
// literal name, a wildcard) or by none: asked after the plain name, each
// still gets its own type, the one gio finds.
TEST_F(TTree, TypesFollowWholeNamesNotOnlyTheirExtensions) {
  if (Sh("command -v gio").empty()) GTEST_SKIP() << "gio is the oracle";
  const std::string text = "hello\n", xml = "<?xml version=\"1.0\"?><a/>\n";
  // Both names of a pair get the same data, so a difference in type can come only from the name.
  // Data is a reference, so text and xml must outlive the array.
  const struct {
    const char *Plain, *Other;
    const std::string& Data;
  } pairs[] = {{"notes.txt", "CMakeLists.txt", text},
               {"data.xml", "pom.xml", xml},
               {"x.foo", "Makefile.foo", text},
               {"taken", "COPYING", text}};
  IShellFolder f = Bind(Root);
  ASSERT_TRUE(f);
  for (const auto& pair : pairs)
    for (const char* name : {pair.Plain, pair.Other}) {
      File(name, pair.Data);
      PItemIDList item = nullptr;
      ASSERT_EQ(f->ParseDisplayName(WideFileName(name), item), S_OK);
      SHELLDETAILS d;
      f->GetDetailsOf(item, 2, d);
      CoTaskMemFree(item);
      EXPECT_EQ(NativeFileName(d.str),
                Sh("gio info -a standard::content-type '" + P(name) + "' | sed -n 's/.*content-type: //p'"))
          << name;
    }
}

// A listing reads each entry's status once, while it enumerates; what it
// shows afterwards is never older than that: a file that grew shows its new
// size in the Size column and in the next enumeration's find data.
TEST_F(TTree, ListedStatusIsReadAgainAfterTheFileChanges) {
  File("grows.txt", "x");
  File("other.txt", "y");
  IShellFolder f = Bind(Root);
  ASSERT_TRUE(f);
  // Lists the files once and gives, by name, the text of Column and the size from the find data.
  // The column is asked first, so the find data is read after whatever that call did.
  auto listed = [&](Integer Column) {
    std::map<std::string, std::pair<WideString, uint64_t>> rows;
    std::unique_ptr<IEnumIDList> e;
    EXPECT_EQ(f->EnumObjects(SHCONTF_NONFOLDERS, e), S_OK);
    PItemIDList item;
    while (e->Next(item) == S_OK) {
      SHELLDETAILS d;
      WIN32_FIND_DATAW fd;
      f->GetDetailsOf(item, Column, d);
      EXPECT_TRUE(f->GetFindData(item, fd));
      // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296.
      rows[GtItemName(item)] = {d.str, (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow};
      CoTaskMemFree(item);
    }
    return rows;
  };
  auto rows = listed(1);
  EXPECT_EQ(rows["grows.txt"], std::make_pair(WideString(u"1 KB"), uint64_t(1)));
  File("grows.txt", std::string(5000, 'x'));
  rows = listed(3);  // the date first, then the find data
  EXPECT_EQ(rows["grows.txt"].second, 5000u);
  rows = listed(1);
  // 5000 / 1024 is 4.88, shown as 5 KB; the 9000 bytes below give 8.79, shown as 9 KB.
  EXPECT_EQ(rows["grows.txt"], std::make_pair(WideString(u"5 KB"), uint64_t(5000)));

  // The same item asked again for its Size column reads afresh.
  PItemIDList item = nullptr;
  ASSERT_EQ(f->ParseDisplayName(u"grows.txt", item), S_OK);
  SHELLDETAILS d;
  f->GetDetailsOf(item, 1, d);
  EXPECT_EQ(d.str, u"5 KB");
  File("grows.txt", std::string(9000, 'x'));
  f->GetDetailsOf(item, 1, d);
  EXPECT_EQ(d.str, u"9 KB");
  CoTaskMemFree(item);
}

// Three of the eight lines survive: proc, tmpfs and cgroup2 are dropped, the broken line is
// skipped, and the two mounts on the stick become one. Some lines carry a shared field before the
// dash and some do not, so the type's position varies.
TEST(MountTest, MountInfoKeepsRealFileSystemsOnly) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /proc rw - proc proc rw\n"
      "24 22 0:6 / /run rw shared:5 - tmpfs tmpfs rw\n"
      "25 22 8:2 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
      "26 22 0:7 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "27 22 0:8 / /net rw - nfs4 srv:/x rw\n"
      "28 22 8:3 / /media/usb\\040stick rw - ext4 /dev/sdc1 rw\n"
      "broken line\n";
  auto mounts = GtParseMountInfo(text);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].Target, "/");
  // The text holds a backslash and 040, the octal code of a blank, which the parser must decode.
  EXPECT_EQ(mounts[1].Target, "/media/usb stick");
  EXPECT_EQ(mounts[1].FsType, "ext4");  // the later mount over the same place
  EXPECT_EQ(mounts[2].Target, "/net");
  EXPECT_TRUE(GtIsNetworkFsType(mounts[2].FsType));
  EXPECT_FALSE(GtIsNetworkFsType("ext4"));
}

TEST(MountTest, ComputerHoldsTheVolumesFindmntLists) {
  if (Sh("command -v findmnt").empty()) GTEST_SKIP() << "findmnt is not installed";
  std::set<std::string> ours;
  PItemIDList computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(CSIDL_DRIVES, computer), S_OK);
  IShellFolder f;
  ASSERT_EQ(SHGetDesktopFolder()->BindToObject(computer, f), S_OK);
  std::unique_ptr<IEnumIDList> e;
  ASSERT_EQ(f->EnumObjects(SHCONTF_FOLDERS, e), S_OK);
  PItemIDList item;
  while (e->Next(item) == S_OK) {
    EXPECT_EQ(GtItemKind(item), ikVolume);
    EXPECT_EQ(f->ChildPath(item), GtItemName(item));
    ours.insert(GtItemName(item));
    CoTaskMemFree(item);
  }
  CoTaskMemFree(computer);
  std::istringstream in(Sh("findmnt -rn -o TARGET,FSTYPE"));
  std::string target, type;
  const std::set<std::string> kVirtual = {"proc", "sysfs", "tmpfs", "devpts", "devtmpfs", "cgroup", "cgroup2", "mqueue"};
  std::set<std::string> peer;
  // Splitting on blanks works because findmnt's raw output escapes the blanks inside a path.
  while (in >> target >> type) {
    std::string t;  // findmnt writes a blank as \x20
    for (size_t i = 0; i < target.size(); ++i)
      if (target.compare(i, 4, "\\x20") == 0) {
        t += ' ';
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
      } else {
        t += target[i];
      }
    if (kVirtual.count(type)) {
      EXPECT_EQ(ours.count(t), 0u) << t;
    } else {
      peer.insert(t);
    }
  }
  for (const auto& t : ours) EXPECT_TRUE(peer.count(t)) << t;
  // Types missing from kVirtual may still be mounted below /proc or /sys, such as debugfs on
  // /sys/kernel/debug, so those paths need not be volumes.
  for (const auto& t : peer) EXPECT_TRUE(ours.count(t) || t.find("/proc/") == 0 || t.find("/sys/") == 0) << t;
  EXPECT_TRUE(ours.count("/"));
}

TEST_F(TTree, LongPathFindWalksAFolderByMask) {
  File("a.jpg");
  File("b.JPG");
  File("c.png");
  Dir("d");
  WIN32_FIND_DATAW fd;
  std::set<std::string> found;
  HANDLE_FIND h = FindFirstFileW(WideFileName(P("*.jpg")), fd);
  ASSERT_NE(h, nullptr);
  // FindFirstFileW has already filled fd with the first match, so it is stored before the next one
  // is asked for.
  do found.insert(NativeFileName(fd.cFileName));
  while (FindNextFileW(h, fd));
  FindClose(h);
  // The mask is case-sensitive, so b.JPG stays out.
  EXPECT_EQ(found, (std::set<std::string>{"a.jpg"}));
  EXPECT_EQ(FindFirstFileW(WideFileName(P("*.gif")), fd), nullptr);
  // A path without a wildcard finds the entry itself, not its content, and cFileName holds only
  // the last part.
  h = FindFirstFileW(WideFileName(P("d")), fd);
  ASSERT_NE(h, nullptr);
  FindClose(h);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, Cardinal(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(fd.cFileName, u"d");
}

}  // namespace namespace_tests
