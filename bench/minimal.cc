// The smallest program that does what the door does for one measurement:
// the yardstick that bench/run sets each of the door's figures beside.
//
//   minimal SCRIPT
//
// The script, one step a line, is run from the top; every output is read
// into memory before the first step, so a step costs only the system calls
// the door's work needs at the least:
//   blob PATH          loads bytes to write later (blobs count from 0)
//   open PATH          opens a file and keeps it, as the door keeps NODE.DAB
//   file PATH          opens a file, reads it whole and closes it
//   pread H OFF LEN    one read of LEN bytes at OFF of kept file H
//   write B            writes blob B to standard output at once
//   save PATH B        replaces file PATH with blob B as the door replaces a
//                      file: a new PATH.tmp, written, flushed to the disk
//                      and renamed over PATH
//   key                waits for one key the way a door must: asleep until
//                      a key, a hang-up, the bells at 240 s of silence or
//                      the end at 300 s ("Inactive too long.")
//   mark               where "loop" goes back to
//   loop               goes on from the step after the last "mark"
// Standard input is put in raw mode when it is a terminal. Plain POSIX on
// purpose: nothing between the work and the kernel.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// No C++ library at all: the yardstick must not pay for what it does not use.
// A step's path lies in one pool, each as long as it is, so the steps take
// no more memory than the script's text.
struct Step {
  char op[8];
  const char* path;
  long a, b, c;
};

char pool[1 << 20];
size_t pool_used;

struct Blob {
  char* p;
  size_t n;
};

Step steps[4096];
size_t step_count;
Blob blobs[256];
size_t blob_count;
int handles[16];
size_t handle_count;

// In one allocation of the file's size: the yardstick keeps no more than
// the bytes it writes.
Blob slurp(const char* path) {
  Blob b = {nullptr, 0};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return b;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    b.p = static_cast<char*>(malloc(static_cast<size_t>(st.st_size)));
    if (!b.p) exit(2);
    while (b.n < static_cast<size_t>(st.st_size)) {
      ssize_t n = read(fd, b.p + b.n, static_cast<size_t>(st.st_size) - b.n);
      if (n <= 0) break;
      b.n += static_cast<size_t>(n);
    }
  }
  close(fd);
  return b;
}

void save(const char* path, const Blob& b) {
  char tmp[1100];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  unlink(tmp);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, b.p, b.n) < 0 || fsync(fd) != 0) {
  }
  close(fd);
  rename(tmp, path);
}

void readwhole(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  (void)n;
  close(fd);
}

// The door's limits: bells after 240 s without a key, the end after 300 s.
bool waitkey() {
  time_t start = time(nullptr);
  bool warned = false;
  for (;;) {
    long idle = static_cast<long>(time(nullptr) - start);
    if (idle >= 300) {
      static const char kEnd[] = "\r\nInactive too long.\r\n";
      if (write(1, kEnd, sizeof kEnd - 1) < 0) {
      }
      exit(0);
    }
    if (idle >= 240 && !warned) {
      if (write(1, "\a\a\a\a\a", 5) < 0) {
      }
      warned = true;
    }
    long next = warned ? 300 : 240;
    struct pollfd p = {0, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>((next - idle) * 1000));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    if (p.revents & POLLIN) {
      char k;
      if (read(0, &k, 1) == 1) return true;
    }
    exit(0);  // hung up
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: minimal SCRIPT\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "r");
  if (!f) return 2;
  char line[1100];
  while (fgets(line, sizeof line, f) && step_count < 4096) {
    line[strcspn(line, "\n")] = 0;
    Step& s = steps[step_count];
    memset(&s, 0, sizeof s);
    char path[1024] = "";
    if (sscanf(line, "%7s %1023s", s.op, path) < 1) continue;
    size_t len = strlen(path) + 1;
    if (len > sizeof pool - pool_used) return 2;
    memcpy(pool + pool_used, path, len);
    s.path = pool + pool_used;
    pool_used += len;
    if (strcmp(s.op, "blob") == 0) {
      if (blob_count < 256) blobs[blob_count++] = slurp(s.path);
      continue;
    }
    if (strcmp(s.op, "pread") == 0)
      sscanf(line, "%*s %ld %ld %ld", &s.a, &s.b, &s.c);
    else if (strcmp(s.op, "write") == 0)
      s.a = atol(s.path);
    else if (strcmp(s.op, "save") == 0)
      sscanf(line, "%*s %*s %ld", &s.a);
    step_count++;
  }
  fclose(f);

  struct termios t;
  if (isatty(0) && tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  size_t loop_at = 0;
  static char buf[1 << 16];
  for (size_t i = 0; i < step_count; i++) {
    const Step& s = steps[i];
    if (strcmp(s.op, "open") == 0) {
      if (handle_count < 16) handles[handle_count++] = open(s.path, O_RDWR | O_CLOEXEC);
    } else if (strcmp(s.op, "file") == 0) {
      readwhole(s.path);
    } else if (strcmp(s.op, "pread") == 0) {
      size_t len = static_cast<size_t>(s.c) < sizeof buf ? static_cast<size_t>(s.c) : sizeof buf;
      if (static_cast<size_t>(s.a) < handle_count && pread(handles[s.a], buf, len, s.b) < 0) {
      }
    } else if (strcmp(s.op, "write") == 0) {
      if (static_cast<size_t>(s.a) < blob_count && write(1, blobs[s.a].p, blobs[s.a].n) < 0) {
      }
    } else if (strcmp(s.op, "save") == 0) {
      if (static_cast<size_t>(s.a) < blob_count) save(s.path, blobs[s.a]);
    } else if (strcmp(s.op, "key") == 0) {
      waitkey();
    } else if (strcmp(s.op, "mark") == 0) {
      loop_at = i + 1;
    } else if (strcmp(s.op, "loop") == 0) {
      i = loop_at - 1;
    }
  }
  return 0;
}
