/*
 * Checks the item lists (PIDLs) and the path helpers of the shell layer, from the bytes of a list
 * up to links and dropped files. A list is a run of items, each led by a two-byte count that
 * includes itself, and a zero count ends it. The list tests build such bytes by hand or through
 * the layer, and hold the results in an owner that frees them at the end of the scope. Tests that
 * need real files make them in a scratch folder of their own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/ui/exchange/dragdrop.h"
#include "tests/browse/shell/shellfixture.h"

namespace pidl_tests {

using shellfixture::TScratch;

// A block from the task allocator holding exactly these bytes.
PItemIDList Raw(std::initializer_list<int> Bytes) {
  // The block is exactly as long as the bytes given, since the malformed cases depend on where it
  // ends.
  auto* p = static_cast<Byte*>(CoTaskMemAlloc(Bytes.size()));
  size_t i = 0;
  for (int b : Bytes) p[i++] = Byte(b);
  return reinterpret_cast<PItemIDList>(p);
}

// Takes over the list and frees it at the end of the scope. It must not be copied, or both copies
// would free the same block.
struct TOwned {
  PItemIDList P;
  explicit TOwned(PItemIDList Pidl) : P(Pidl) {}
  ~TOwned() { CoTaskMemFree(P); }
};

TEST(PidlTest, SizesCountsAndJoins) {
  TOwned empty(Raw({0, 0}));
  TOwned a(GtMakeItem(ikEntry, 0, "a"));
  // Each item counts 5 bytes: two for the count, the kind, a zero and one letter. Two items and
  // the terminator make 5 + 5 + 2 = 12.
  TOwned bc(Raw({5, 0, ikEntry, 0, 'b', 5, 0, ikEntry, 0, 'c', 0, 0}));
  EXPECT_EQ(PidlSize(empty.P), 2u);
  // An empty list still has its 2-byte terminator, so a size of 0 means no list at all.
  EXPECT_EQ(PidlSize(nullptr), 0u);
  EXPECT_EQ(PidlItemCount(empty.P), 0);
  EXPECT_EQ(PidlItemCount(nullptr), 0);
  EXPECT_EQ(PidlItemCount(bc.P), 2);

  // Joining with null gives a copy of the other list, in a block of its own.
  TOwned withNil(ConcatPidls(a.P, nullptr)), nilWith(ConcatPidls(nullptr, a.P));
  EXPECT_EQ(PidlSize(withNil.P), PidlSize(a.P));
  EXPECT_EQ(std::memcmp(withNil.P, a.P, PidlSize(a.P)), 0);
  EXPECT_EQ(std::memcmp(nilWith.P, a.P, PidlSize(a.P)), 0);
  TOwned abc(ConcatPidls(a.P, bc.P));
  // The first list's terminator is dropped in the join, hence the 2 taken off.
  EXPECT_EQ(PidlSize(abc.P), PidlSize(a.P) + PidlSize(bc.P) - 2);
  EXPECT_EQ(PidlItemCount(abc.P), 3);

  // Indexes start at 0, so in a list of two, index 2 is the terminator and gives an empty list,
  // while index 3 is past the end and gives null.
  TOwned at2(PidlItemAt(bc.P, 2)), at1(PidlItemAt(bc.P, 1));
  EXPECT_EQ(PidlSize(at2.P), 2u);
  EXPECT_EQ(PidlItemAt(bc.P, 3), nullptr);
  EXPECT_EQ(GtItemName(at1.P), "c");
  // A number beyond the item count is cut down to it: 9 of 2 items gives the whole list.
  TOwned first0(PidlFirstItems(bc.P, 0)), first1(PidlFirstItems(bc.P, 1)), first9(PidlFirstItems(bc.P, 9));
  EXPECT_EQ(PidlSize(first0.P), 2u);
  EXPECT_EQ(PidlItemCount(first1.P), 1);
  EXPECT_EQ(PidlSize(first9.P), PidlSize(bc.P));
  EXPECT_EQ(std::memcmp(first9.P, bc.P, PidlSize(bc.P)), 0);
}

TEST(PidlTest, MalformedListsAreRefused) {
  // Counts 1 and 2 leave no room for content after the count itself, 40 points beyond a block of 7
  // bytes, and the last case ends after one of the terminator's two bytes.
  struct TCase {
    const char* What;
    PItemIDList P;
  } cases[] = {
      {"count 1", Raw({1, 0, 0, 0})},
      {"count 2", Raw({2, 0, 0, 0})},
      {"no terminator", Raw({5, 0, ikEntry, 0, 'a'})},
      {"count past the block", Raw({40, 0, ikEntry, 0, 'a', 0, 0})},
      {"half a terminator", Raw({5, 0, ikEntry, 0, 'a', 0})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(PidlSize(c.P), 0u);
    EXPECT_EQ(PidlItemCount(c.P), 0);
    EXPECT_EQ(CopyPidl(c.P), nullptr);
    EXPECT_EQ(ConcatPidls(c.P, nullptr), nullptr);
    // Refused even where the first item is whole, as in the list without a terminator: the whole
    // list is checked before an item is handed out.
    EXPECT_EQ(PidlItemAt(c.P, 0), nullptr);
    EXPECT_EQ(PidlFirstItems(c.P, 1), nullptr);
    EXPECT_EQ(PidlToPath(c.P), u"");
    // The checks above don't leave the loop on failure, so each block is freed here exactly once.
    CoTaskMemFree(c.P);
  }
  // Memory the allocator never handed out has no size to walk.
  static Byte foreign[8] = {5, 0, ikEntry, 0, 'a', 0, 0, 0};
  // The bytes form a valid list of 7, so the 0 comes from where they lie and not from what they
  // hold.
  EXPECT_EQ(PidlSize(reinterpret_cast<PItemIDList>(foreign)), 0u);
}

TEST(PidlTest, EveryPathRoundTripsByteForByte) {
  TScratch t;
  t.Dir("d");
  t.File("d/Photo.jpg");
  t.File("d/photo.jpg");
  // These bytes are not valid UTF-8, so the wide form must carry them through unchanged.
  t.File("d/\xff\xfe raw.bin");
  t.File("d/a::b:c");
  t.File("d/.hidden");
  // Links must read back as their own paths and not as their targets, which also lets the dangling
  // one have a list.
  t.Link("d", "to_d");
  t.Link("nowhere", "dangling");
  for (const char* rel : {"d", "d/Photo.jpg", "d/photo.jpg", "d/\xff\xfe raw.bin", "d/a::b:c", "d/.hidden",
                          "to_d", "dangling", ""}) {
    SCOPED_TRACE(rel);
    const std::string native = *rel ? t.Path(rel) : t.Root();
    TOwned p(PathToPidl(nullptr, WideFileName(native)));
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(NativeFileName(PidlToPath(p.P)), native);
    EXPECT_EQ(GtPidlToNativePath(p.P), native);
  }
  TOwned upper(PathToPidl(nullptr, t.WPath("d/Photo.jpg"))), lower(PathToPidl(nullptr, t.WPath("d/photo.jpg")));
  EXPECT_NE(DesktopFolder()->CompareIDs(0, upper.P, lower.P), 0);
  // A missing file gives null, unlike a dangling link, and the empty path stands for Computer.
  EXPECT_EQ(PathToPidl(nullptr, t.WPath("d/missing")), nullptr);
  TOwned computer(PathToPidl(nullptr, u""));
  EXPECT_EQ(FindSpecialFolder(computer.P), SF_DRIVES);
}

TEST(PathTest, LongPathFindAndDriveRoots) {
  TScratch t;
  t.Dir("dir");
  t.File("file");
  EXPECT_EQ(ToLongPathForm(u"/x/y"), u"/x/y");
  EXPECT_EQ(ToLongPathForm(u"rel"), u"rel");
  EXPECT_TRUE(DirectoryExistsLong(u"/"));
  EXPECT_TRUE(DirectoryExistsLong(t.WPath("dir/")));
  EXPECT_FALSE(DirectoryExistsLong(t.WPath("file")));
  EXPECT_TRUE(FileExistsLong(t.WPath("file")));
  EXPECT_FALSE(FileExistsLong(t.WPath("dir")));
  // The slash at the end of the input doesn't count as a level, and the parent keeps one of its
  // own.
  EXPECT_EQ(ParentDir(t.WPath("dir/")), WideFileName(t.Root() + "/"));

  EXPECT_TRUE(IsDriveRoot(u"/"));
  EXPECT_FALSE(IsDriveRoot(u""));
  EXPECT_FALSE(IsDriveRoot(t.WPath("dir")));
  for (const auto& m : GtListMounts()) EXPECT_TRUE(IsDriveRoot(WideFileName(m.Target))) << m.Target;
  EXPECT_TRUE(IsDrivePath(u"/a"));
  EXPECT_FALSE(IsDrivePath(u"a/b"));
  EXPECT_FALSE(IsUncPath(u"//srv/share"));
}

TEST(PathTest, IdentityIsByteExactAndTextMatchingIgnoresCase) {
  struct {
    const char16_t *A, *B;
    bool Same;
  } same[] = {{u"/x/Photo.jpg", u"/x/photo.jpg", false}, {u"/x/a/", u"/x/a", true}, {u"/x/a", u"/x/a", true}};
  for (auto& c : same) EXPECT_EQ(SamePath(c.A, c.B), c.Same);
  // The root must match up to a separator, so /ab is not inside /a. A folder is not inside itself,
  // and case counts.
  struct {
    const char16_t *Root, *Path;
    bool Inside;
  } inside[] = {{u"/a", u"/ab", false}, {u"/a", u"/a/b", true}, {u"/a/", u"/a/b", true},
                {u"/a/", u"/a", false}, {u"/a", u"", false}, {u"/A", u"/a/b", false}};
  for (auto& c : inside) EXPECT_EQ(IsInsidePath(c.Root, c.Path), c.Inside);
  // Unlike the path comparisons above, these text matches ignore case. The extension may be given
  // with or without its dot, but the file name must have one.
  EXPECT_TRUE(StartsWithText(u"Photo.JPG", u"pho"));
  EXPECT_TRUE(HasFileExt(u"/x/a.JPG", u"jpg"));
  EXPECT_TRUE(HasFileExt(u"/x/a.jpg", u".JPG"));
  EXPECT_FALSE(HasFileExt(u"/x/ajpg", u"jpg"));
  EXPECT_TRUE(IsDotEntry(u".."));
  EXPECT_FALSE(IsDotEntry(u"..."));
}

TEST(PathTest, FileSizesAndLinks) {
  TScratch t;
  t.File("five", "12345");
  t.Link("five", "rel");
  t.Link("/nowhere/at/all", "dangling");
  EXPECT_EQ(FileSizeOf(t.WPath("five")), 5);
  // Missing files read -1, which keeps them apart from empty ones.
  EXPECT_EQ(FileSizeOf(t.WPath("missing")), -1);
  EXPECT_TRUE(PathExists(t.WPath("five")));
  // The link itself is what must exist, not its target.
  EXPECT_TRUE(PathExists(t.WPath("dangling")));
  EXPECT_FALSE(PathExists(t.WPath("missing")));
  EXPECT_TRUE(PathExists(u"/"));
  // The link's relative target comes back as a full path.
  EXPECT_EQ(GetLinkTarget(t.WPath("rel")), t.WPath("five"));
  EXPECT_EQ(NativeFileName(ShellLinkTarget(t.WPath("dangling"))),
            shellfixture::Sh("readlink '" + t.Path("dangling") + "'"));
  EXPECT_EQ(ShellLinkTarget(t.WPath("five")), u"");
}

TEST(PathTest, DroppedFileListsKeepTheirOrderAndBytes) {
  // Deliberately out of alphabetical order, so a list that got sorted on the way would fail.
  const std::vector<WideString> names = {u"/b/Photo.jpg", u"/a/photo.jpg", WideFileName("/c/raw\xff.bin")};
  HDROP drop = GtCreateDropFiles(names);
  std::unique_ptr<TStringList> list(DropListToStrings(drop));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(list->Strings(i), names[size_t(i)]);
  GlobalFree(drop);
  EXPECT_EQ(DropListToStrings(nullptr), nullptr);

  IDataObject* data = GtCreateFileDataObject(names);
  std::unique_ptr<TStringList> fromData(GetFilenamesFromDataObject(data));
  // Released before the strings are read, so the list must hold copies of its own.
  data->Release();
  ASSERT_TRUE(fromData);
  EXPECT_EQ(fromData->Count(), 3);
  EXPECT_EQ(fromData->Strings(2), names[2]);
  EXPECT_EQ(GetFilenamesFromDataObject(nullptr), nullptr);
}

}  // namespace pidl_tests
