// A process's entry in /proc/<pid>/stat: its state, processor time and start
// time. Header-only: the plug-ins, which link nothing of the program's, use
// it too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

struct TGtProcStat {
  char State = 0;                // 'R' running, 'S' asleep, 'D' waiting for a device, 'Z' ended, ...
  unsigned long long Ticks = 0;  // processor time used, user and system, in clock ticks
  unsigned long long Start = 0;  // start time, in clock ticks after the boot
};

// Pid 0 reads this process. False when the process has no entry there.
inline bool GtReadProcStat(long long Pid, TGtProcStat& Stat) {
  char path[64];
  if (Pid > 0)
    snprintf(path, sizeof path, "/proc/%lld/stat", Pid);
  else
    snprintf(path, sizeof path, "/proc/self/stat");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // The command name may hold spaces and brackets: the fields follow the
  // last ")". They are the state, ten not read here, the user and system
  // times, six more, and the start time.
  const char* p = strrchr(buf, ')');
  char state = 0;
  unsigned long long user = 0, system = 0, start = 0;
  if (!p || sscanf(p + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu %*s %*s %*s %*s %*s %*s %llu", &state,
                   &user, &system, &start) != 4)
    return false;
  Stat = TGtProcStat{state, user + system, start};
  return true;
}
