// The association store over mimeapps.list, the desktop entry and the MIME package.
#include "platform/shell/fileassoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/base/xdgdirs.h"

// Reads and changes the user's default application for a MIME type in mimeapps.list, and installs
// the program's desktop entry and MIME package. Changes go line by line, so comments, other groups
// and other entries are carried over. Writes go through a temporary file and a rename, and are
// skipped when the text on disk is already the same. After an install, GtRunTool runs the system
// tool that rebuilds the matching database.
const WideString GtDesktopId = u"gimro-tal.desktop";

namespace {

const std::string DefaultGroup = "[Default Applications]";

std::string MimeAppsPath() { return NativeFileName(GtXdgConfigHome()) + "/mimeapps.list"; }

bool ReadText(const std::string& Path, std::string& Text) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::ostringstream S;
  S << In.rdbuf();
  Text = S.str();
  return true;
}

// Writes beside the target and renames, so that readers never see half a file.
bool WriteAtomically(const std::string& Path, const std::string& Text) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return false;
  if (!ForceDirectories(WideFileName(Path.substr(0, Slash)))) return false;
  // The temporary sits in the target's own folder because rename cannot cross file systems.
  std::string Temp = Path.substr(0, Slash) + "/.gimro-tal-XXXXXX";
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) return false;
  bool Ok = true;
  for (size_t Done = 0; Ok && Done < Text.size();) {
    const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N <= 0) Ok = false;
    else Done += static_cast<size_t>(N);
  }
  // mkstemp makes the file 0600, so the mode is widened for other readers. Ok stands last here and
  // below so that close runs even after a failed write; otherwise the descriptor would leak.
  Ok = fchmod(Fd, 0644) == 0 && Ok;
  Ok = close(Fd) == 0 && Ok;
  if (Ok && rename(Temp.c_str(), Path.c_str()) == 0) return true;
  unlink(Temp.c_str());
  return false;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Cur;
  for (char C : Text) {
    if (C == '\n') {
      Lines.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  // Only text after the last newline adds a line here: "a\nb\n" and "a\nb" both give two. Carriage
  // returns stay in the lines, so copied lines keep them.
  if (!Cur.empty()) Lines.push_back(Cur);
  return Lines;
}

std::string Trim(const std::string& S) {
  size_t A = 0, B = S.size();
  while (A < B && (S[A] == ' ' || S[A] == '\t' || S[A] == '\r')) ++A;
  while (B > A && (S[B - 1] == ' ' || S[B - 1] == '\t' || S[B - 1] == '\r')) --B;
  return S.substr(A, B - A);
}

bool IsGroup(const std::string& Line) {
  const std::string T = Trim(Line);
  return !T.empty() && T.front() == '[';
}

// The key of an entry line ("" for comments, blanks and groups).
std::string KeyOf(const std::string& Line) {
  const std::string T = Trim(Line);
  if (T.empty() || T[0] == '#' || T[0] == '[') return {};
  const size_t Eq = T.find('=');
  return Eq == std::string::npos ? std::string() : Trim(T.substr(0, Eq));
}

bool WriteIfChanged(const std::string& Path, const std::string& Text) {
  std::string Old;
  if (ReadText(Path, Old) && Old == Text) return true;
  return WriteAtomically(Path, Text);
}

// A path as an Exec argument: reserved characters put it in double quotes,
// inside which ", `, $ and \ are escaped; the desktop file's own string
// escaping then doubles every backslash, and every percent sign is doubled.
std::string ExecArgument(const std::string& Path) {
  std::string Q;
  if (Path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) {
    Q = Path;
  } else {
    Q = "\"";
    for (char C : Path) {
      if (C == '"' || C == '`' || C == '$' || C == '\\') Q += '\\';
      Q += C;
    }
    Q += '"';
  }
  // A percent sign is a field code unless doubled.
  std::string Out;
  // For example, /a$b arrives quoted as "/a\$b" and leaves as "/a\\$b"; /50% needs no quotes and
  // becomes /50%%.
  for (char C : Q) {
    if (C == '\\' || C == '%') Out += C;
    Out += C;
  }
  return Out;
}

}  // namespace

WideString GtDefaultApplication(const WideString& MimeType) {
  std::string Text;
  if (!ReadText(MimeAppsPath(), Text)) return {};
  const std::string Mime = WideToUtf8(MimeType);
  bool InGroup = false;
  for (const std::string& Line : SplitLines(Text)) {
    if (IsGroup(Line)) {
      // The next group header switches this off again, so an entry for the same type in another
      // group is not taken.
      InGroup = Trim(Line) == DefaultGroup;
      continue;
    }
    if (!InGroup || KeyOf(Line) != Mime) continue;
    const std::string T = Trim(Line);
    return Utf8ToWide(Trim(T.substr(T.find('=') + 1)));
  }
  return {};
}

// Takes the text before the first semicolon, without surrounding spaces: "a.desktop; b.desktop"
// gives a.desktop. A value that is empty or starts with a semicolon gives an empty string.
WideString GtFirstDesktopId(const WideString& Value) {
  const size_t Semi = Value.find(u';');
  WideString First = Semi == WideString::npos ? Value : Value.substr(0, Semi);
  while (!First.empty() && First.back() == u' ') First.pop_back();
  while (!First.empty() && First.front() == u' ') First.erase(0, 1);
  return First;
}

// Copies the lines to Out and puts the entry into the first default group, in place of the type's
// entry there or else at the group's end; without such a group, one is added at the end of the
// file. An empty Value drops the type's entries instead. A missing file counts as empty text.
bool GtSetDefaultApplication(const WideString& MimeType, const WideString& Value) {
  const std::string Path = MimeAppsPath();
  std::string Text;
  ReadText(Path, Text);
  const std::string Mime = WideToUtf8(MimeType);
  const std::string Entry = Mime + "=" + WideToUtf8(Value);
  std::vector<std::string> Lines = SplitLines(Text);
  std::vector<std::string> Out;
  bool InGroup = false, SeenGroup = false, Done = false;
  auto PutEntry = [&] {
    if (!Done && !Value.empty()) Out.push_back(Entry);
    Done = true;
  };
  for (const std::string& Line : Lines) {
    if (IsGroup(Line)) {
      if (InGroup) PutEntry();
      InGroup = Trim(Line) == DefaultGroup;
      SeenGroup |= InGroup;
      Out.push_back(Line);
      continue;
    }
    if (InGroup && KeyOf(Line) == Mime) {
      PutEntry();  // the first entry takes the value; later duplicates go
      continue;
    }
    Out.push_back(Line);
  }
  if (InGroup) PutEntry();
  if (!SeenGroup && !Value.empty()) {
    if (!Out.empty() && !Trim(Out.back()).empty()) Out.push_back("");
    Out.push_back(DefaultGroup);
    Out.push_back(Entry);
  }
  std::string NewText;
  for (const std::string& L : Out) NewText += L + "\n";
  if (NewText == Text) return true;
  return WriteAtomically(Path, NewText);
}

WideString GtDesktopEntryText(const WideString& Template, const WideString& Program) {
  const WideString Exec = Utf8ToWide(ExecArgument(NativeFileName(Program)));
  WideString Out = Template;
  // The search resumes after the inserted path, so a path that itself contains @EXEC@ is not
  // expanded again and the loop ends.
  for (size_t P = Out.find(u"@EXEC@"); P != WideString::npos; P = Out.find(u"@EXEC@", P + Exec.size()))
    Out.replace(P, 6, Exec);
  return Out;
}

// Fails only when the entry cannot be written; the tool's result is ignored, and it runs even if
// the file was already up to date.
bool GtInstallDesktopEntry(const WideString& EntryText) {
  const std::string Dir = NativeFileName(GtXdgDataHome()) + "/applications";
  if (!WriteIfChanged(Dir + "/" + WideToUtf8(GtDesktopId), WideToUtf8(EntryText))) return false;
  GtRunTool({"update-desktop-database", "-q", Dir});
  return true;
}

bool GtInstallMimePackage(const WideString& PackageText) {
  const std::string Dir = NativeFileName(GtXdgDataHome()) + "/mime";
  if (!WriteIfChanged(Dir + "/packages/gimro-tal.xml", WideToUtf8(PackageText))) return false;
  GtRunTool({"update-mime-database", Dir});
  return true;
}

WideString GtReadTextFile(const WideString& FileName) {
  std::string Text;
  return ReadText(NativeFileName(FileName), Text) ? Utf8ToWide(Text) : WideString();
}

// Looks Argv[0] up in PATH, runs it with its streams on /dev/null and waits for it. Returns the
// exit code, or -1 if Argv is empty, fork or the wait fails, or the tool dies by a signal or
// cannot be started.
int GtRunTool(const std::vector<std::string>& Argv) {
  if (Argv.empty()) return -1;
  std::vector<char*> Args;
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid < 0) return -1;
  if (Pid == 0) {
    const int Null = open("/dev/null", O_RDWR);
    if (Null >= 0) {
      dup2(Null, 0);
      dup2(Null, 1);
      dup2(Null, 2);
    }
    execvp(Args[0], Args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. The parent turns 127
    // into -1, so a tool that itself exits with 127 also counts as not started.
    _exit(127);
  }
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(Status)) return -1;
  const int Code = WEXITSTATUS(Status);
  return Code == 127 ? -1 : Code;
}
