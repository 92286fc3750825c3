// Running another program.
#include "platform/base/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

bool GtRunProgram(const std::vector<std::string>& Args, std::string* Output) {
  if (Args.empty()) return false;
  int Pipe[2];
  if (pipe(Pipe) != 0) return false;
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
    _exit(127);
  }
  close(Pipe[1]);
  std::string Out;
  char Buf[4096];
  ssize_t N;
  while ((N = read(Pipe[0], Buf, sizeof(Buf))) > 0) Out.append(Buf, static_cast<size_t>(N));
  close(Pipe[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  if (Output) *Output = Out;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}
