/*
 * Checks the helpers under the shell controls: a sorted path list with its zero-separated text, a
 * string builder, a folder history, file masks and the logical order of names. Tests whose paths
 * must exist make them in a scratch folder; the others work on text alone. The logical order is
 * compared with Python's natsort, and that test is skipped if natsort gives no output.
 */
#include <gtest/gtest.h>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "browse/shell/shellnavigator_lists.h"
#include "tests/browse/shell/shellfixture.h"

namespace lists_tests {

using shellfixture::TScratch;

TEST(PathListTest, NormalisesRefusesDuplicatesAndKeepsCase) {
  TScratch t;
  t.Dir("a");
  t.Dir("a/b");
  t.File("Photo.jpg");
  t.File("photo.jpg");
  TNsPathList list;
  std::vector<std::pair<WideString, Integer>> added, removing;
  list.OnPathAdded = [&](const WideString& P, Integer I) { added.push_back({P, I}); };
  list.OnPathRemoving = [&](const WideString& P, Integer I) { removing.push_back({P, I}); };
  EXPECT_GE(list.Add(u"/"), 0);
  // Stored without its last slash, which is why the next Add is refused as a duplicate.
  EXPECT_GE(list.Add(t.WPath("a/b/")), 0);
  EXPECT_EQ(list.Add(t.WPath("a/b")), -1);
  // Paths are validated unless ValidatePaths is turned off, and a missing one gives the same -1 as
  // a duplicate.
  EXPECT_EQ(list.Add(t.WPath("missing")), -1);
  EXPECT_GE(list.Add(t.WPath("Photo.jpg")), 0);
  EXPECT_GE(list.Add(t.WPath("photo.jpg")), 0);  // another file, not another spelling
  ASSERT_EQ(list.Count(), 4);
  // The root keeps its slash, and it sorts first as the beginning of every other path here.
  EXPECT_EQ(list.IndexOf(u"/"), 0);
  EXPECT_GE(list.IndexOf(t.WPath("a/b")), 0);
  // IndexOf takes the text as it is: unlike Add, it does not strip the slash.
  EXPECT_EQ(list.IndexOf(t.WPath("a/b/")), -1);
  // Six calls of Add, four events: a refused path raises none.
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[1].first, t.WPath("a/b/"));  // as given, before normalising
  list.Delete(0);
  ASSERT_EQ(removing.size(), 1u);
  EXPECT_EQ(removing[0].first, u"/");

  TNsPathList unchecked;
  unchecked.ValidatePaths = false;
  EXPECT_GE(unchecked.Add(u"/not/there/"), 0);
  EXPECT_EQ(unchecked.Strings(0), u"/not/there");
  EXPECT_FALSE(unchecked.HasNetworkPath);
}

TEST(PathListTest, MultiStringIsDoubleZeroTerminated) {
  TNsPathList list;
  list.ValidatePaths = false;
  list.Add(u"b");
  list.Add(u"a");
  // Sorted, though "b" was added first. Each string takes its length plus a zero and two zeros
  // close the text: 2 + 2 + 2 = 6, with "c" 8, and for an empty list 2.
  const WideString expected{u'a', 0, u'b', 0, 0, 0};
  EXPECT_EQ(list.GetMultiStringLength(), 6);
  // The length is passed because the text has zeros inside, where a plain conversion would stop.
  EXPECT_EQ(WideString(list.GetMultiString(), 6), expected);
  list.Add(u"c");  // the cached text follows a change
  EXPECT_EQ(list.GetMultiStringLength(), 8);
  TNsPathList empty;
  EXPECT_EQ(empty.GetMultiStringLength(), 2);
  EXPECT_EQ(WideString(empty.GetMultiString(), 2), WideString(2, 0));

  TWideStringBuilder b;
  b.Growth = 8;
  b.Append(u"abcdefghij");  // grows in several steps
  // Read without a length, so the builder must keep a zero after the text; Length does not count
  // it.
  EXPECT_EQ(WideString(b.Buffer()), u"abcdefghij");
  EXPECT_EQ(b.Length(), 10);
}

TEST(PidlHistoryTest, BackForwardAndTruncation) {
  TScratch t;
  for (const char* d : {"1", "2", "3"}) t.Dir(d);
  auto pidl = [&](const char* d) { return PathToPidl(nullptr, t.WPath(d)); };
  TPidlHistory h;
  EXPECT_EQ(h.Current(), nullptr);
  h.Back(1);
  h.Forward(1);
  EXPECT_EQ(h.Current(), nullptr);
  h.Add(nullptr);
  EXPECT_EQ(h.Count(), 0);
  h.Add(pidl("1"));
  // A second id list with the same content, so entries are compared by content and not by address.
  h.Add(pidl("1"));  // the current folder again
  EXPECT_EQ(h.Count(), 1);
  h.Add(pidl("2"));
  h.Add(pidl("3"));
  EXPECT_EQ(h.CurrentIndex(), 2);
  // A step too far stops at the end: from 2 back by 5 gives 0, and below from 1 forward by 9 gives
  // 2.
  h.Back(5);
  EXPECT_EQ(h.CurrentIndex(), 0);
  h.Forward(1);
  h.Forward(9);
  EXPECT_EQ(h.CurrentIndex(), 2);
  h.Forward(1);
  EXPECT_EQ(h.CurrentIndex(), 2);
  h.Back(1);
  // "1" is still the first entry, but a repeat is refused just against the current one, here "2".
  // The history becomes 1, 2, 1.
  h.Add(pidl("1"));  // drops "3", which was ahead
  ASSERT_EQ(h.Count(), 3);
  EXPECT_EQ(PidlToPath(h.Current()), t.WPath("1"));
  EXPECT_EQ(PidlToPath(h.Items(1)), t.WPath("2"));
}

TEST(MaskTest, MasksMatchAsPeopleMeanThem) {
  // Letter case is ignored and semicolons part several masks. "*.*" and "read.*" also take names
  // without a dot, "*." takes just those, "?" needs exactly one character, and an empty mask
  // matches nothing.
  struct {
    const char16_t *Name, *Mask;
    bool Match;
  } cases[] = {
      {u"photo.jpg", u"*.*", true},   {u"README", u"*.*", true},      {u"README", u"*.", true},
      {u"a.b", u"*.", false},         {u"a.jpg", u"*.JPG", true},     {u"a.png", u"*.jpg;*.png", true},
      {u"a.gif", u"*.jpg;*.png", false}, {u"a.jpeg", u"*.jp?g", true}, {u"a.jpg", u"*.jp?g", false},
      {u"Read", u"read.*", true},     {u"x", u"", false},             {u"a.tar.gz", u"*.gz", true},
      {u"anything", u"*", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Match) << NativeFileName(c.Name) << " " << NativeFileName(c.Mask);
}

TEST(MaskTest, LogicalOrderAgreesWithNaturalSort) {
  const std::vector<WideString> names = {u"img10.jpg", u"img2.jpg", u"IMG1.jpg", u"img02b.jpg", u"a100",
                                         u"a20",       u"b1",       u"A3",       u"x1y10",     u"x1y9",
                                         u"file",      u"file1",    u"2",        u"10"};
  std::vector<WideString> ours = names;
  // Names that differ just in case compare as 0; a stable sort keeps their given order, as
  // Python's sort does.
  std::stable_sort(ours.begin(), ours.end(), [](auto& a, auto& b) { return CompareLogical(a, b) < 0; });
  std::string script = "/usr/bin/python3 -c \"import natsort,sys; print('\\n'.join(natsort.natsorted(sys.argv[1:], alg=natsort.ns.IGNORECASE)))\"";
  for (auto& n : names) script += " '" + NativeFileName(n) + "'";
  const std::string peer = shellfixture::Sh(script + " 2>/dev/null");
  if (peer.empty()) GTEST_SKIP() << "python3-natsort is not installed";
  std::string mine;
  // Newlines go between the names and not after the last, because Sh returns its output without
  // the final one.
  for (auto& n : ours) mine += (mine.empty() ? "" : "\n") + NativeFileName(n);
  EXPECT_EQ(mine, peer);
  EXPECT_EQ(CompareLogical(u"a", u"A"), 0);
  // As numbers 9 is less than 10; character by character "a10" would come first.
  EXPECT_LT(CompareLogical(u"a9", u"a10"), 0);
}

}  // namespace lists_tests
