// Running another program.
#include "platform/base/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool GtRunProgram(const std::vector<std::string>& Args, std::string* Output) {
  if (Args.empty()) return false;
  int Pipe[2];
  if (pipe(Pipe) != 0) return false;
  // The argument array is built before fork, leaving the child only dup2, close and execvp to
  // call. Its pointers borrow the strings in Args, which outlive the call.
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return false;
  }
  if (Pid == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    close(Pipe[0]);
    close(Pipe[1]);
    execvp(Argv[0], Argv.data());
    // _exit skips the exit handlers and stdio flushing that the child inherited from the parent.
    // Status 127 makes the parent return false when execvp fails.
    _exit(127);
  }
  // The parent has to drop its own write end, or read would never see the end of the output.
  close(Pipe[1]);
  std::string Out;
  char Buf[4096];
  ssize_t N;
  while ((N = read(Pipe[0], Buf, sizeof(Buf))) > 0) Out.append(Buf, static_cast<size_t>(N));
  close(Pipe[0]);
  int Status = 0;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never end.
  // A wait interrupted by a signal is repeated.
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  if (Output) *Output = Out;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

std::string GtFindProgram(const std::string& Name) {
  auto Runnable = [](const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && ::access(Path.c_str(), X_OK) == 0;
  };
  if (Name.empty()) return {};
  if (Name.find('/') != std::string::npos) return Runnable(Name) ? Name : std::string();
  const char* Path = std::getenv("PATH");
  // Without PATH, the default execvp and posix_spawnp search.
  const std::string Dirs = Path ? Path : "/bin:/usr/bin";
  for (size_t At = 0;;) {
    const size_t End = Dirs.find(':', At);
    const std::string Dir = Dirs.substr(At, End == std::string::npos ? std::string::npos : End - At);
    // An empty entry, as in "/bin::/usr/bin", stands for the current directory.
    const std::string Candidate = (Dir.empty() ? std::string(".") : Dir) + "/" + Name;
    if (Runnable(Candidate)) return Candidate;
    if (End == std::string::npos) return {};
    At = End + 1;
  }
}

bool GtProgramOnPath(const std::string& Name) { return !GtFindProgram(Name).empty(); }
