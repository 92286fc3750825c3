/*
 * Checks what a drop of files on a folder does, from the choice of effect to the files on disk.
 * The effect is first tested alone as a function of folder, sources, keys and allowed effects;
 * then whole drags run through a drop target and a data object, and the tests look at the
 * resulting files. The last test goes the other way and reads paths back out of a data object
 * built from item IDs. Targets and data objects are reference-counted and released by the test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/fileutils.h"
#include "platform/shell/shelldrop.h"
#include "tests/support/temp_dir.h"

namespace shelldrop_tests {

struct TDrop : ::testing::Test {
  gt_test::TempDir Dir{"drop"};
  std::string P(const std::string& Rel) const { return Dir.Path + "/" + Rel; }
  WideString W(const std::string& Rel) const { return WideFileName(P(Rel)); }
  void File(const std::string& Rel, const std::string& Data = "x") const { std::ofstream(P(Rel)) << Data; }
  void MkDir(const std::string& Rel) const { mkdir(P(Rel).c_str(), 0755); }
  // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
  static bool Exists(const std::string& Path) {
    struct stat st;
    return lstat(Path.c_str(), &st) == 0;
  }
  // Enters, moves and drops Names on Folder's target with KeyState; the effect taken.
  DWORD DropOn(const std::string& Folder, const std::vector<WideString>& Names, DWORD KeyState, DWORD Allowed,
               HRESULT* Result = nullptr) {
    IDropTarget* t = GtCreateFolderDropTarget(W(Folder));
    EXPECT_TRUE(t);
    if (!t) return DROPEFFECT_NONE;
    IDataObject* data = GtCreateFileDataObject(Names);
    // The effect parameter goes in as what the source allows and comes out as what the target
    // chose, so it is set again before the next call. Only the answer of Drop is returned.
    DWORD e = Allowed;
    t->DragEnter(data, KeyState, TPoint(), &e);
    e = Allowed;
    t->DragOver(KeyState, TPoint(), &e);
    DWORD dropped = Allowed;
    const HRESULT r = t->Drop(data, KeyState, TPoint(), &dropped);
    if (Result) *Result = r;
    data->Release();
    t->Release();
    return dropped;
  }
};

TEST_F(TDrop, TheEffectFollowsKeysAllowedEffectsAndPlaces) {
  MkDir("src");
  MkDir("dst");
  MkDir("src/sub");
  File("src/a.txt");
  const std::vector<WideString> a{W("src/a.txt")};
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // Each row is one drag: the folder under the pointer, the dragged paths, the keys held, the
  // effects the source allows, and the effect expected. The folder "gone" is never created.
  struct {
    const char* Folder;
    std::vector<WideString> Sources;
    DWORD Keys, Allowed, Effect;
  } cases[] = {
      {"dst", a, 0, all, DROPEFFECT_MOVE},  // same volume: move
      {"dst", a, MK_CONTROL, all, DROPEFFECT_COPY},
      {"dst", a, MK_SHIFT, all, DROPEFFECT_MOVE},
      {"dst", a, MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {"dst", a, MK_ALT, all, DROPEFFECT_LINK},
      {"dst", a, MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_COPY},  // what the source allows wins
      {"dst", a, 0, DROPEFFECT_LINK, DROPEFFECT_LINK},
      {"dst", a, 0, DROPEFFECT_NONE, DROPEFFECT_NONE},
      {"src", a, 0, all, DROPEFFECT_NONE},  // a move where it already is
      {"src", a, MK_CONTROL, all, DROPEFFECT_COPY},
      {"src/sub", {W("src")}, MK_CONTROL, all, DROPEFFECT_NONE},  // into its own tree
      {"src", {W("src")}, MK_CONTROL, all, DROPEFFECT_NONE},
      {"gone", a, 0, all, DROPEFFECT_NONE},
      {"dst", {}, 0, all, DROPEFFECT_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GtFolderDropEffect(W(c.Folder), c.Sources, c.Keys, c.Allowed), c.Effect)
        << c.Folder << " keys " << c.Keys << " allowed " << c.Allowed;
  }
  // Across volumes the plain drag copies (/dev/shm is a file system of its own).
  gt_test::TempDir other("drop", "/dev/shm");
  if (other.Ok()) {
    struct stat x, y;
    stat(other.Path.c_str(), &x);
    stat(Dir.Path.c_str(), &y);
    // The check counts only if the two folders are on different devices; otherwise a move would be
    // the right answer.
    if (x.st_dev != y.st_dev) {
      EXPECT_EQ(GtFolderDropEffect(WideFileName(other.Path), a, 0, all), DROPEFFECT_COPY);
    }
  }
}

TEST_F(TDrop, DropsCopyMoveAndLink) {
  MkDir("src");
  MkDir("dst");
  File("src/c.txt", "copy me");
  File("src/m.txt", "move me");
  File("src/l.txt", "link me");
  // 7 allows all three effects: copy 1, move 2 and link 4.
  EXPECT_EQ(DropOn("dst", {W("src/c.txt")}, MK_CONTROL, 7), DROPEFFECT_COPY);
  EXPECT_TRUE(Exists(P("src/c.txt")));
  EXPECT_TRUE(Exists(P("dst/c.txt")));
  EXPECT_EQ(DropOn("dst", {W("src/m.txt")}, 0, 7), DROPEFFECT_MOVE);
  EXPECT_FALSE(Exists(P("src/m.txt")));
  EXPECT_TRUE(Exists(P("dst/m.txt")));
  EXPECT_EQ(DropOn("dst", {W("src/l.txt")}, MK_ALT, 7), DROPEFFECT_LINK);
  // readlink writes no terminator, so the buffer starts zeroed and its last byte is held back.
  char target[4096] = {};
  ASSERT_GT(readlink(P("dst/l.txt").c_str(), target, sizeof target - 1), 0);
  // The link stores the full path of the source, so it does not depend on the folder it lies in.
  EXPECT_EQ(std::string(target), P("src/l.txt"));
  // A second link takes a free name.
  EXPECT_EQ(DropOn("dst", {W("src/l.txt")}, MK_ALT, 7), DROPEFFECT_LINK);
  EXPECT_TRUE(Exists(P("dst/l - Copy.txt")));
  // Refused: nothing happens and the answer says so.
  HRESULT r = S_OK;
  // With no key held this is a move into the folder where the file already lies.
  EXPECT_EQ(DropOn("dst", {W("dst/m.txt")}, 0, 7, &r), DROPEFFECT_NONE);
  EXPECT_EQ(r, E_FAIL);
  EXPECT_TRUE(Exists(P("dst/m.txt")));
  // Only file-system folders have targets.
  EXPECT_EQ(GtCreateFolderDropTarget(W("src/c.txt")), nullptr);
  // A non-null start value shows that the failing call itself sets the pointer to null.
  IDropTarget* t = reinterpret_cast<IDropTarget*>(1);
  PItemIDList trash = nullptr;
  SHGetSpecialFolderLocation(CSIDL_BITBUCKET, trash);
  EXPECT_EQ(GtGetDropTargetOf(trash, &t), E_FAIL);
  EXPECT_EQ(t, nullptr);
  CoTaskMemFree(trash);
}

// A name far longer than any fixed buffer moves whole.
TEST_F(TDrop, ALongPathMovesIntact) {
  std::string rel = "deep";
  MkDir(rel);
  // Each round adds 201 characters, a slash and 200 letters, and stops at 2900 or more. The file
  // adds 105, so its path has at least 3005 characters and at most 3205, which stays below Linux's
  // limit of 4096. The folders are made one by one because mkdir creates only the last part.
  while (P(rel).size() < 2900) {
    rel += "/" + std::string(200, 'd');
    MkDir(rel);
  }
  const std::string file = rel + "/" + std::string(100, 'f') + ".txt";
  File(file, "long");
  ASSERT_GE(P(file).size(), 3000u);
  MkDir("dst");
  EXPECT_EQ(DropOn("dst", {W(file)}, MK_SHIFT, 7), DROPEFFECT_MOVE);
  EXPECT_FALSE(Exists(P(file)));
  // Reading the content at the new place shows that the data came along, not just the name.
  std::ifstream in(P("dst/" + std::string(100, 'f') + ".txt"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "long");
}

TEST_F(TDrop, DataObjectsCarryTheItemsPaths) {
  MkDir("f");
  File("f/one.png");
  // The blank must come back as a blank, not in an escaped form.
  File("f/two words.png");
  PItemIDList folder = GtPathToPidl(W("f"));
  IShellFolder f;
  SHGetDesktopFolder()->BindToObject(folder, f);
  ASSERT_TRUE(f);
  PItemIDList one = nullptr, two = nullptr;
  ASSERT_EQ(f->ParseDisplayName(u"one.png", one), S_OK);
  ASSERT_EQ(f->ParseDisplayName(u"two words.png", two), S_OK);
  IDataObject* data = nullptr;
  ASSERT_EQ(GtGetDataObjectOf(f, {one, two}, &data), S_OK);
  std::vector<WideString> names;
  ASSERT_TRUE(GtFileNamesOfDataObject(data, names));
  // Comparing vectors also checks that the paths keep the order of the items.
  EXPECT_EQ(names, (std::vector<WideString>{W("f/one.png"), W("f/two words.png")}));
  data->Release();
  // An empty selection gives no data object, so there is nothing more to release.
  EXPECT_EQ(GtGetDataObjectOf(f, {}, &data), E_FAIL);
  CoTaskMemFree(one);
  CoTaskMemFree(two);
  CoTaskMemFree(folder);
}

}  // namespace shelldrop_tests
