/*
 * Exercises temporary files, path handling and file operations on the real file system. Tests that
 * create files do so in a ScratchDir of their own, which goes when the test ends. Files are mostly
 * prepared with standard and POSIX calls and then examined through the routines under test, so
 * names are UTF-8 bytes on one side and UTF-16 on the other, and the two spellings of a name must
 * agree.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/fileutils.h"
#include "scratch_dir.h"

namespace test_files_tests {

namespace fs = std::filesystem;

TEST(TempFiles, NamesNeverCollideAcrossThreads) {
  ScratchDir dir;
  const WideString folder = dir.Wide();
  std::mutex lock;
  std::vector<WideString> names;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread collects its names privately and merges them once, so the lock does not slow
      // the creation race being tested.
      std::vector<WideString> mine;
      for (int i = 0; i < 1000; ++i) {
        WideString name;
        try {
          // The call returns an open descriptor as well as the name. It is closed at once, since
          // 8000 open files could exceed the process limit.
          int fd = CreateTempFile(folder, u"ietemp-", u".tmp", name);
          ::close(fd);
          mine.push_back(name);
        } catch (const Exception&) {
          // Counted rather than passed on: an exception that leaves a thread's function ends the
          // whole program.
          ++failures;
        }
      }
      std::lock_guard<std::mutex> g(lock);
      names.insert(names.end(), mine.begin(), mine.end());
    });
  // After the joins no thread writes any more, so names can be read without the lock.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // The set drops duplicates, so a name given twice would bring its size below 8000. The folder
  // count then shows that every name stands for a file of its own.
  std::set<WideString> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), 8000u);
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator())), 8000u);
  // Shape of a name, and only the owner may read it.
  const WideString& sample = names.front();
  // The length is the folder, 7 characters of prefix, 8 generated ones and 4 of extension.
  ASSERT_EQ(sample.size(), folder.size() + 7 + 8 + 4);
  EXPECT_EQ(sample.substr(folder.size(), 7), u"ietemp-");
  EXPECT_EQ(ExtractFileExt(sample), u".tmp");
  struct stat st {};
  ASSERT_EQ(::stat(WideToUtf8(sample).c_str(), &st), 0);
  // The mask removes the file type bits from the mode; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempFiles, FailuresRaiseAndNamelessFilesLeaveNoEntry) {
  ScratchDir dir;
  WideString name;
  EXPECT_THROW(CreateTempFile(dir.Wide() + u"missing/", u"x", u".tmp", name), EFCreateError);
  int fd = CreateUnnamedTempFile(dir.Wide());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "data", 4), 4);
  char back[4] = {};
  // pread takes its own offset, so the position that write left at 4 does not matter.
  EXPECT_EQ(::pread(fd, back, 4, 0), 4);
  EXPECT_EQ(std::string(back, 4), "data");
  // Checked while the descriptor is still open, so the folder is not merely empty because closing
  // removed the file.
  EXPECT_TRUE(fs::is_empty(dir.Path));
  ::close(fd);
  EXPECT_THROW(CreateUnnamedTempFile(dir.Wide() + u"missing"), EFCreateError);
  const WideString tmp = GetTempDir();
  EXPECT_EQ(tmp.back(), u'/');
  EXPECT_TRUE(DirectoryExists(tmp));
}

TEST(Paths, SplittingAndJoining) {
  // In each row path and file joined give name again. The jpg column is the name after
  // ChangeFileExt, which replaces only the last extension and appends one where there is none.
  struct Case { WideString name, path, file, ext, jpg; };
  const Case cases[] = {
      {u"/a/b.c/d", u"/a/b.c/", u"d", u"", u"/a/b.c/d.jpg"},  // a dot in a folder does not count
      {u"/a/b/file.tar.gz", u"/a/b/", u"file.tar.gz", u".gz", u"/a/b/file.tar.jpg"},
      {u"noext", u"", u"noext", u"", u"noext.jpg"},
      {u"/a/b/", u"/a/b/", u"", u"", u"/a/b/.jpg"},
      {u"pic.JPG", u"", u"pic.JPG", u".JPG", u"pic.jpg"},
      {u"/x/\u0416.png", u"/x/", u"\u0416.png", u".png", u"/x/\u0416.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << WideToUtf8(c.name);
    EXPECT_EQ(ExtractFileName(c.name), c.file) << WideToUtf8(c.name);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << WideToUtf8(c.name);
    EXPECT_EQ(ChangeFileExt(c.name, u".jpg"), c.jpg) << WideToUtf8(c.name);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a/"), u"/a");
  // The root keeps its slash, which is the whole path.
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/"), u"/");

  const WideString cwd = GetCurrentDir();
  struct Expand { WideString in, out; };
  // A ".." cancels the folder before it and stops at the root, doubled slashes shrink to one, and
  // a trailing slash is kept. Relative names are put behind the current folder.
  const Expand expands[] = {
      {u"/a/./b/../c", u"/a/c"}, {u"/..", u"/"}, {u"//a//b/", u"/a/b/"}, {u"/a/b/..", u"/a"},
      {u"rel/x", cwd + u"/rel/x"}, {u".", cwd}, {u"", u""},
  };
  for (const auto& e : expands) EXPECT_EQ(ExpandFileName(e.in), e.out) << WideToUtf8(e.in);
}

// Any byte string is a file name: UTF-8 reads as text, other bytes travel as
// U+DC80..U+DCFF, and every one comes back byte for byte.
TEST(Paths, NativeNamesRoundTripByteForByte) {
  // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value, so a lone C3 gives
  // U+DCC3.
  const struct {
    std::string Native;
    WideString Wide;
  } cases[] = {
      {"", u""},
      {"/tmp/photo 1.jpg", u"/tmp/photo 1.jpg"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xf0\x9f\x93\xb7.png", u"\U0001F4F7.png"},
      {"raw\xff\xfe", u"raw\xdcff\xdcfe"},
      {"cut\xc3", u"cut\xdcc3"},
      {"long\xc0\x80", u"long\xdcc0\xdc80"},  // an overlong NUL is not text
      {"\xef\xbf\xbd", u"\ufffd"},              // the replacement character itself is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideFileName(c.Native), c.Wide) << c.Native;
    // U+1F4F7 is stored as the pair D83D DCF7, whose second half lies in the range used for raw
    // bytes. The way back must therefore recognise a pair before taking a unit for a byte.
    EXPECT_EQ(NativeFileName(c.Wide), c.Native) << c.Native;
  }
}

TEST(Files, ExistenceSizeAndAttributes) {
  ScratchDir dir;
  const WideString d = dir.Wide();
  std::ofstream(dir.Path + "/plain") << "12345";
  std::ofstream(dir.Path + "/.hidden") << "x";
  std::ofstream(dir.Path + "/\xD0\x96\xF0\x9F\x98\x80.txt") << "wide";
  fs::create_directory(dir.Path + "/sub");
  fs::create_symlink(dir.Path + "/sub", dir.Path + "/link");
  {
    // 5 GiB without writing them: sizes beyond 32 bits.
    int fd = ::open((dir.Path + "/big").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate leaves a hole. The size is 5368709120; cut to 32 bits it would read
    // as 1073741824.
    ASSERT_EQ(::ftruncate(fd, int64_t(5) << 30), 0);
    ::close(fd);
  }
  struct Case { WideString name; bool file, folder; int64_t size; Integer attr; };
  // A link to a folder counts as a folder, and only its attributes tell that it is a link. Folders
  // and missing names both have size -1, so size alone does not tell them apart.
  const Case cases[] = {
      {u"plain", true, false, 5, faNormal},
      {u".hidden", true, false, 1, faHidden},
      {u"\u0416\U0001F600.txt", true, false, 4, faNormal},
      {u"sub", false, true, -1, faDirectory},
      {u"link", false, true, -1, faDirectory | faSymLink},
      {u"big", true, false, int64_t(5) << 30, faNormal},
      {u"missing", false, false, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    EXPECT_EQ(FileExists(d + c.name), c.file);
    EXPECT_EQ(DirectoryExists(d + c.name), c.folder);
    EXPECT_EQ(GetFileSize(d + c.name), c.size);
    EXPECT_EQ(FileGetAttr(d + c.name), c.attr);
  }
  if (geteuid() != 0) {  // root may write anything, so read-only shows only for others
    ::chmod((dir.Path + "/plain").c_str(), 0444);
    EXPECT_EQ(FileGetAttr(d + u"plain"), faReadOnly);
  }
  EXPECT_FALSE(FileExists(u""));
}

TEST(Files, FoldersDeletingAndRenaming) {
  ScratchDir dir;
  const WideString d = dir.Wide();
  EXPECT_TRUE(ForceDirectories(d + u"x/y/z/"));
  EXPECT_TRUE(DirectoryExists(d + u"x/y/z"));
  EXPECT_TRUE(ForceDirectories(d + u"x/y"));  // already there
  EXPECT_THROW(ForceDirectories(u""), EInOutError);
  std::ofstream(dir.Path + "/file") << "a";
  EXPECT_FALSE(ForceDirectories(d + u"file/sub"));  // a file stands in the way
  // Unlike ForceDirectories, CreateDir reports false for a folder that already exists.
  EXPECT_FALSE(CreateDir(d + u"x"));
  EXPECT_TRUE(CreateDir(d + u"w"));

  std::ofstream(dir.Path + "/other") << "b";
  EXPECT_FALSE(RenameFile(d + u"file", d + u"other"));  // no silent replacement
  EXPECT_EQ(GetFileSize(d + u"other"), 1);
  // The third argument allows the replacement refused above.
  EXPECT_TRUE(RenameFile(d + u"file", d + u"other", true));
  EXPECT_FALSE(FileExists(d + u"file"));
  EXPECT_TRUE(RenameFile(d + u"other", d + u"\u0416"));
  EXPECT_TRUE(FileExists(d + u"\u0416"));

  EXPECT_FALSE(DeleteFile(d + u"x"));  // folders are not files
  EXPECT_TRUE(DirectoryExists(d + u"x"));
  EXPECT_TRUE(DeleteFile(d + u"\u0416"));
  EXPECT_FALSE(DeleteFile(d + u"\u0416"));
}

}  // namespace test_files_tests
