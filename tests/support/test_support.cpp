// The shared test helpers are the oracles' side of many comparisons: a PNM
// reader that misreads a file or a runner that loses an exit code would let
// real faults pass. Checked here against files written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/pnm_bitmap.h"
#include "tests/support/process.h"
#include "tests/support/python_oracle.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_support_tests {

namespace {

std::vector<uint8_t> File(const std::string& Head, const std::vector<uint8_t>& Raster) {
  std::vector<uint8_t> f(Head.begin(), Head.end());
  f.insert(f.end(), Raster.begin(), Raster.end());
  return f;
}

TEST(SupportPnm, ParsesEveryKindAndDepth) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    char Kind;
    int Width, Height, Channels, MaxVal;
    std::vector<int> Data;
  } cases[] = {
      {"P4: 1 = black, rows padded to a byte", File("P4\n10 2\n", {0xA0, 0x40, 0xFF, 0xC0}), '4', 10, 2, 1, 1,
       {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"P5 with comments between the fields", File("P5 # a\n# b\n3 # c\n1\n255\n", {0, 128, 255}), '5', 3, 1, 1, 255,
       {0, 128, 255}},
      {"P5 16-bit, big-endian", File("P5\n2 1\n65535\n", {0x12, 0x34, 0xFF, 0x01}), '5', 2, 1, 1, 65535,
       {0x1234, 0xFF01}},
      {"P6 in file order", File("P6\n2 1\n255\n", {1, 2, 3, 4, 5, 6}), '6', 2, 1, 3, 255, {1, 2, 3, 4, 5, 6}},
      {"raster longer than needed", File("P5\n1 1\n255\n", {7, 8, 9}), '5', 1, 1, 1, 255, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    gt_test::Pnm p;
    ASSERT_TRUE(gt_test::ParsePnm(c.Bytes, p));
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, c.Height);
    EXPECT_EQ(p.Channels, c.Channels);
    EXPECT_EQ(p.MaxVal, c.MaxVal);
    EXPECT_EQ(p.Data, c.Data);
  }
}

TEST(SupportPnm, RefusesWhatIsNotAWholeFile) {
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"empty", {}},
      {"text PNM", File("P2\n1 1\n255\n", {'0'})},
      {"raster cut short", File("P6\n2 2\n255\n", {1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"16-bit raster cut in a sample", File("P5\n1 1\n65535\n", {1})},
      {"no raster at all", File("P5\n1 1\n255", {})},
      {"zero width", File("P5\n0 1\n255\n", {})},
      {"maximum 0", File("P5\n1 1\n0\n", {0})},
      {"maximum above 16 bits", File("P5\n1 1\n65536\n", {0, 0})},
      {"missing height", File("P5\n1 # nothing else\n", {})},
      {"header beyond any size", File("P5\n99999999999 1\n255\n", {0})},
  };
  for (const auto& c : cases) {
    gt_test::Pnm p;
    EXPECT_FALSE(gt_test::ParsePnm(c.Bytes, p)) << c.What;
  }
}

// What WritePnm stores is what the outside tools expect: samples in red,
// green, blue order, 16-bit ones big-endian, 1-bit pixels with 1 for black.
TEST(SupportPnm, PicturesWriteInFileOrderAndLoadBack) {
  gt_test::TempDir dir("support");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    TIEPixelFormat Format;
    std::vector<uint8_t> Row;  // the picture's one row as stored
    std::vector<uint8_t> Raster;
  } cases[] = {
      {ie1g, {0xA0, 0x40}, {0x5F, 0x80}},  // 10 pixels; padding bits stay 0 in the file
      {ie8g, {10, 20}, {10, 20}},
      {ie16g, {0x34, 0x12, 0x01, 0xFF}, {0x12, 0x34, 0xFF, 0x01}},
      {ie24RGB, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {ieRGB48, {1, 0, 2, 0, 3, 0}, {0, 1, 0, 2, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    const Integer width = c.Format == ie1g ? 10 : c.Format == ieRGB48 ? 1 : 2;
    TIEBitmap b(width, 1, c.Format);
    std::memcpy(b.GetScanline(0), c.Row.data(), c.Row.size());
    const std::string path = dir.File("p.pnm");
    ASSERT_TRUE(gt_test::WritePnm(path, b));
    const std::vector<uint8_t> file = gt_test::ReadFileBytes(path);
    ASSERT_GE(file.size(), c.Raster.size());
    EXPECT_EQ(std::vector<uint8_t>(file.end() - std::ptrdiff_t(c.Raster.size()), file.end()), c.Raster);
    gt_test::Pnm p;
    ASSERT_TRUE(gt_test::ParsePnm(file, p));
    TIEBitmap back;
    ASSERT_TRUE(gt_test::LoadPnm(p, back));
    ASSERT_EQ(back.PixelFormat(), c.Format);
    const auto* row = static_cast<const uint8_t*>(back.GetScanline(0));
    if (c.Format == ie1g) {
      EXPECT_EQ(row[0], c.Row[0]);
      EXPECT_EQ(row[1] & 0xC0, c.Row[1] & 0xC0);  // the two pixels of the second byte
    } else {
      EXPECT_EQ(std::vector<uint8_t>(row, row + c.Row.size()), c.Row);
    }
  }
  TIEBitmap cmyk(1, 1, ieCMYK);
  EXPECT_FALSE(gt_test::WritePnm(dir.File("cmyk.pnm"), cmyk)) << "no PNM holds CMYK";
}

TEST(SupportProcess, OutputAndExitCodesComeBackAsTheCommandGaveThem) {
  int status = -2;
  EXPECT_EQ(gt_test::Capture("printf 'a\\nb'; exit 3", &status), "a\nb");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(gt_test::Capture("kill -9 $$", &status), "");
  EXPECT_EQ(status, -1) << "a command ended by a signal did not succeed";
  EXPECT_EQ(gt_test::Shell("exit 0"), 0);
  EXPECT_EQ(gt_test::Shell("exit 7"), 7);
  // Standard input from a string, large enough that a pipe could not hold it.
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(gt_test::CaptureWithInput("wc -c", big, &status), std::to_string(big.size()) + "\n");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gt_test::HaveTool("sh"));
  EXPECT_FALSE(gt_test::HaveTool("gt-no-such-tool"));
}

// A plain command starts its program without a shell; it must give what the
// shell gives it, and whatever needs the shell must still get one.
TEST(SupportProcess, PlainCommandsRunWithoutAShellAsTheShellRunsThem) {
  gt_test::TempDir dir("plain");
  ASSERT_FALSE(dir.Path.empty());
  const std::string f = "'" + dir.File("o u t") + "'";
  const std::string say = "sh -c 'echo out; echo err >&2; exit 4'";
  struct Case {
    std::string Command;
    bool Plain;
  } cases[] = {
      {"/usr/bin/printf '%s|%s|%s' 'a b' c'd'e ''", true},
      {say, true},
      {say + " 2>&1", true},
      {say + " 2>&1 >/dev/null", true},
      {say + " >/dev/null 2>&1", true},
      {say + " 2> /dev/null", true},
      {"/usr/bin/printf x > " + f, true},
      {"wc -c < " + f, true},
      {"od -An -c 0<" + f + " 2>/dev/null", true},
      {"gt-no-such-tool 1 2>/dev/null", true},
      {"cat " + f + "-missing 2>/dev/null", true},
      {"printf x", false},
      {"echo a | tr a b", false},
      {"true && echo b", false},
      {"echo $HOME", false},
      {"A=1 env", false},
      {"ls '" + dir.Path + "'/*", false},
      {"cat \"x\"", false},
      {"command -v sh", false},
      {"echo a >> '" + dir.File("more") + "'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_EQ(gt_test::detail::ParsePlain(c.Command).has_value(), c.Plain);
    int ours = -2, shells = -2;
    const std::string got = gt_test::Capture(c.Command, &ours);
    // The shell's own run of the same command, with the file as the first run left it.
    FILE* p = ::popen(c.Command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string want;
    for (int ch; (ch = std::fgetc(p)) != EOF;) want += char(ch);
    shells = gt_test::ExitCodeOf(::pclose(p));
    EXPECT_EQ(got, want);
    EXPECT_EQ(ours, shells);
    EXPECT_EQ(gt_test::Shell(c.Command + " >/dev/null 2>&1"), shells);
  }
  // The output redirection writes the file the shell would write.
  EXPECT_EQ(gt_test::Shell("/usr/bin/printf yz > " + f), 0);
  std::ifstream written(dir.File("o u t"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "yz");
  const auto split = gt_test::detail::ParsePlain("convert 'a b.png[0]' -print '%w %h\\n' 2>&1 >/dev/null");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->Argv, (std::vector<std::string>{"convert", "a b.png[0]", "-print", "%w %h\\n"}));
  ASSERT_EQ(split->Redirects.size(), 2u);
  EXPECT_EQ(split->Redirects[0].Fd, 2);
  EXPECT_EQ(split->Redirects[0].To, 1);
  EXPECT_EQ(split->Redirects[1].Fd, 1);
  EXPECT_EQ(split->Redirects[1].File, "/dev/null");
}

// The store of oracle answers replays a command only where running it again
// would do the same: a stale answer would compare our reader with what the
// oracle said of other bytes. A stand-in named as a file tool counts its runs.
TEST(SupportOracleCache, ReplaysTheSameCommandOnTheSameBytesAndRunsAnythingElse) {
  gt_test::TempDir bin("ocbin"), store("ocstore"), count("occount");
  ASSERT_TRUE(bin.Ok() && store.Ok() && count.Ok());
  const std::string tool =
      "#!/bin/sh\n"
      "echo run >> '" + count.File("runs") + "'\n"
      "case \"$1\" in\n"
      "  copy) cat \"$2\" > \"$3\"; echo copied ;;\n"
      "  fail) echo no; exit 3 ;;\n"
      "  fill) echo a > \"$2/a.txt\"; mkdir \"$2/sub\"; echo b > \"$2/sub/b.txt\" ;;\n"
      "  backup) cp \"$2\" \"$2.bak\" ;;\n"
      "  slow) sleep 0.5; cat \"$2\" > \"$3\" ;;\n"
      "esac\n";
  for (const char* name : {"convert", "gt-not-a-file-tool"}) {
    gt_test::WriteFileText(bin.File(name), tool);
    std::filesystem::permissions(bin.File(name), std::filesystem::perms::owner_all);
  }
  const std::string path = bin.Path + ":" + std::getenv("PATH");
  gt_test::ScopedEnv on_path("PATH", path.c_str()), stored("GT_ORACLE_CACHE", store.Path.c_str());
  auto runs = [&] {
    const std::string r = gt_test::ReadFileText(count.File("runs"));
    return int(std::count(r.begin(), r.end(), '\n'));
  };
  int status = -2;

  // A file copied: run once, then replayed into another folder's file of the same name.
  gt_test::TempDir one("ocone"), two("octwo");
  gt_test::WriteFileText(one.File("in.txt"), "abc");
  gt_test::WriteFileText(two.File("in.txt"), "abc");
  EXPECT_EQ(gt_test::Capture("convert copy " + one.File("in.txt") + " " + one.File("out.txt"), &status), "copied\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(gt_test::Capture("convert copy " + two.File("in.txt") + " " + two.File("out.txt"), &status), "copied\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gt_test::ReadFileText(two.File("out.txt")), "abc");
  EXPECT_EQ(runs(), 1) << "the same command on the same bytes ran again";
  // Other bytes under the same name: run.
  gt_test::WriteFileText(two.File("in.txt"), "abd");
  std::filesystem::remove(two.File("out.txt"));
  EXPECT_EQ(gt_test::Capture("convert copy " + two.File("in.txt") + " " + two.File("out.txt"), &status), "copied\n");
  EXPECT_EQ(gt_test::ReadFileText(two.File("out.txt")), "abd");
  EXPECT_EQ(runs(), 2);

  // A failure replays its exit code.
  EXPECT_EQ(gt_test::Shell("convert fail >/dev/null"), 3);
  EXPECT_EQ(gt_test::Shell("convert fail >/dev/null"), 3);
  EXPECT_EQ(runs(), 3);

  // A folder filled: the files and the folder within, made again in another empty folder.
  gt_test::TempDir three("octhree"), four("ocfour");
  EXPECT_EQ(gt_test::Shell("convert fill " + three.Path), 0);
  EXPECT_EQ(gt_test::Shell("convert fill " + four.Path), 0);
  EXPECT_EQ(runs(), 4);
  EXPECT_EQ(gt_test::ReadFileText(four.File("a.txt")), "a\n");
  EXPECT_EQ(gt_test::ReadFileText(four.File("sub/b.txt")), "b\n");

  // A file written that no word names (a backup beside its input) is not
  // stored, so it is made each time.
  for (int i = 0; i < 2; ++i) {
    std::filesystem::remove(one.File("in.txt.bak"));
    EXPECT_EQ(gt_test::Shell("convert backup " + one.File("in.txt")), 0);
    EXPECT_EQ(gt_test::ReadFileText(one.File("in.txt.bak")), "abc");
  }
  EXPECT_EQ(runs(), 6);

  // Two test programs asking at once: one runs it, the other waits for its answer.
  gt_test::TempDir five("ocfive"), six("ocsix");
  for (const auto* d : {&five, &six}) gt_test::WriteFileText(d->File("in.txt"), "slow");
  std::vector<std::thread> askers;
  for (const auto* d : {&five, &six})
    askers.emplace_back([d] { gt_test::Shell("convert slow " + d->File("in.txt") + " " + d->File("out.txt")); });
  for (auto& t : askers) t.join();
  EXPECT_EQ(gt_test::ReadFileText(five.File("out.txt")), "slow");
  EXPECT_EQ(gt_test::ReadFileText(six.File("out.txt")), "slow");
  EXPECT_EQ(runs(), 7);

  // Programs that are not file tools, and any command without a store, run each time.
  const std::string copy = " copy " + one.File("in.txt") + " " + one.File("again.txt");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(gt_test::Capture("gt-not-a-file-tool" + copy), "copied\n");
  EXPECT_EQ(runs(), 9);

  // Each test gives the programs it starts a home made afresh, and this
  // project's own variables name its files: a home counts by its hidden
  // entries, where tools keep their settings, not by its name or the pictures
  // and state a test keeps there; the tools read none of our variables.
  gt_test::TempDir home_one("ochome"), home_two("ochome"), gone_one("ochome"), gone_two("ochome");
  gt_test::WriteFileText(home_two.File("registry.json"), "{\"window\": 42}");
  const std::string to_home = " copy " + one.File("in.txt") + " " + one.File("home.txt");
  for (const std::string& home : {home_one.Path, home_two.Path, gone_one.File("home"), gone_two.File("home")}) {
    std::filesystem::remove(one.File("home.txt"));
    gt_test::ScopedEnv in("HOME", home.c_str()), own("GT_REGISTRY_FILE", (home + "/registry.json").c_str());
    EXPECT_EQ(gt_test::Capture("convert" + to_home), "copied\n") << home;
  }
  EXPECT_EQ(runs(), 11) << "a home of the same settings under another name ran again";
  std::filesystem::create_directories(home_two.File(".magick"));
  gt_test::WriteFileText(home_two.File(".magick/policy.xml"), "<policymap/>");
  for (int i = 0; i < 2; ++i) {
    std::filesystem::remove(one.File("home.txt"));
    gt_test::ScopedEnv in("HOME", home_two.Path.c_str());
    EXPECT_EQ(gt_test::Capture("convert" + to_home), "copied\n");
  }
  EXPECT_EQ(runs(), 12) << "settings put in the home did not count";

  gt_test::ScopedEnv none("GT_ORACLE_CACHE", nullptr);
  EXPECT_EQ(gt_test::Capture("convert copy " + one.File("in.txt") + " " + one.File("out.txt")), "copied\n");
  EXPECT_EQ(runs(), 13);
}

// The oracles read pictures through RunPython: what a script writes must
// come back byte for byte, and its exit status as `python3 -c` gives it.
TEST(SupportPython, OutputArgumentsAndExitStatusAsPythonGivesThem) {
  const std::string big(200000, 'a');
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  const struct {
    const char* What;
    std::string Script;
    std::vector<std::string> Args;
    std::string Out;
    int Status;
  } cases[] = {
      {"argv", "import sys; sys.stdout.write(repr(sys.argv))", {"a b", "", "x'y"}, "['-c', 'a b', '', \"x'y\"]", 0},
      {"bytes that are no UTF-8 pass through argv", "import sys; sys.stdout.write(sys.argv[1])", {"\xff\xfe"},
       "\xff\xfe", 0},
      {"every byte value", "import sys; sys.stdout.buffer.write(bytes(range(256)))", {}, bytes, 0},
      {"text then bytes, in order, without a flush", "import sys; print('W H'); sys.stdout.buffer.write(b'\\0\\n\\1')",
       {}, std::string("W H\n\0\n\1", 7), 0},
      {"large argument and output", "import sys; sys.stdout.write(sys.argv[1] * 5)", {big}, big + big + big + big + big,
       0},
      {"sys.exit(3) keeps what came before", "import sys; print('before'); sys.exit(3)", {}, "before\n", 3},
      {"sys.exit(None)", "import sys; sys.exit(None)", {}, "", 0},
      {"sys.exit(261): the low byte, as the system keeps it", "import sys; sys.exit(261)", {}, "", 5},
      {"sys.exit with a message", "import sys; sys.exit('msg')", {}, "", 1},
      {"an uncaught exception", "print('x'); raise ValueError('v')", {}, "x\n", 1},
      {"a syntax error", "def (", {}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    int status = -2;
    const std::string out = gt_test::RunPython(c.Script, c.Args, &status, false);
    EXPECT_EQ(status, c.Status);
    EXPECT_TRUE(out == c.Out) << out.size() << " bytes: " << out.substr(0, 60);
  }
}

// One interpreter serves every call, so Pillow and numpy are imported once
// per test process: that is the whole point of the server. What a script
// sets on a module stays; its own globals and arguments do not.
TEST(SupportPython, ModulesStayLoadedButEachCallStartsAfresh) {
  int status = -2;
  const std::string pid = gt_test::RunPython("import os; print(os.getpid())", {}, &status);
  ASSERT_EQ(status, 0);
  gt_test::RunPython("import sys; sys.gt_marker = 'kept'; leaked = 1", {"first"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(gt_test::RunPython("import os; print(os.getpid())", {}, &status), pid) << "a second interpreter started";
  EXPECT_EQ(gt_test::RunPython("import sys; print(getattr(sys, 'gt_marker', None), 'leaked' in globals(), __name__, "
                               "sys.argv, sys.modules['__main__'].__dict__ is globals())",
                               {}, &status),
            "kept False __main__ ['-c'] True\n");
  EXPECT_EQ(status, 0);
}

// A decoder that crashes takes the interpreter with it: the call fails like
// a crashed `python3 -c`, and the next call gets a new interpreter.
TEST(SupportPython, AServerThatDiesFailsItsCallAndTheNextCallStartsAnother) {
  const char* deaths[] = {"import os; print('lost'); os._exit(7)", "import os; os.kill(os.getpid(), 9)"};
  for (const char* death : deaths) {
    SCOPED_TRACE(death);
    int status = -2;
    const std::string before = gt_test::RunPython("import os; print(os.getpid())", {}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(gt_test::RunPython(death, {}, &status), "");
    EXPECT_EQ(status, -1);
    const std::string after = gt_test::RunPython("import os; print(os.getpid())", {}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
  }
  gt_test::python_oracle_detail::Server missing("/nonexistent/python3");
  int status = -2;
  EXPECT_EQ(missing.Run("print(1)", {}, &status, true), "");
  EXPECT_EQ(status, -1) << "no interpreter";
}

// Tracebacks reach the test's standard error unless the caller keeps them
// quiet (the oracles refuse damaged files quietly). The server inherits the
// standard error it starts with, so it is ended and started again inside
// the capture, and ended again before the capture ends.
TEST(SupportPython, TracebacksShowUnlessKeptQuiet) {
  int status = -2;
  testing::internal::CaptureStderr();
  gt_test::RunPython("import os; os._exit(0)", {}, &status);
  gt_test::RunPython("raise ValueError('shown')", {}, &status, true);
  EXPECT_EQ(status, 1);
  gt_test::RunPython("import sys; sys.stderr.write('quiet write\\n'); raise ValueError('hidden')", {}, &status, false);
  EXPECT_EQ(status, 1);
  gt_test::RunPython("import sys; sys.exit('exit message')", {}, &status, true);
  EXPECT_EQ(status, 1);
  gt_test::RunPython("import os; os._exit(0)", {}, &status);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("File \"<string>\", line 1"), std::string::npos) << err;
  EXPECT_NE(err.find("ValueError: shown"), std::string::npos) << err;
  EXPECT_NE(err.find("exit message"), std::string::npos) << err;
  EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
  EXPECT_EQ(err.find("quiet write"), std::string::npos) << err;
  EXPECT_EQ(err.find("_run"), std::string::npos) << "the server's own frame shows: " << err;
}

// Tests that decode on several threads share the one server.
TEST(SupportPython, CallsFromSeveralThreadsEachGetTheirOwnReply) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 10; ++i) {
        const std::string arg = std::to_string(t) + "-" + std::to_string(i) + std::string(size_t(5000 * t), 'z');
        int status = -2;
        if (gt_test::RunPython("import sys; sys.stdout.write(sys.argv[1])", {arg}, &status) != arg || status != 0)
          ++wrong[size_t(t)];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SupportTempDir, UniqueFoldersRemovedWithTheirContents) {
  std::string first;
  {
    gt_test::TempDir a("support"), b("support");
    ASSERT_TRUE(a.Ok() && b.Ok());
    EXPECT_NE(a.Path, b.Path);
    ASSERT_TRUE(gt_test::WriteFileBytes(a.File("x"), {1, 2}));
    EXPECT_EQ(gt_test::FolderEntries(a.Path), std::vector<std::string>{"x"});
    first = a.Path;
  }
  EXPECT_TRUE(gt_test::FolderEntries(first).empty());
  EXPECT_NE(gt_test::Shell("test -e '" + first + "'"), 0);
}

TEST(SupportWait, ReturnsAsSoonAsTheConditionHoldsAndGivesUpAfterTheDeadline) {
  int polls = 0;
  EXPECT_TRUE(gt_test::WaitUntil([&] { return ++polls == 3; }));
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(gt_test::WaitUntil([] { return false; }, 20));
}

}  // namespace

}  // namespace test_support_tests
