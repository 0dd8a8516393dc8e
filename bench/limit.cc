// The least a door's start can cost: the yardstick of the exec row. It
// reads the files the door reads before its first byte, writes the bytes
// of the door's title and first prompt in one write, and answers a key in
// one write; nothing else.
//
//   limit TITLE ANSWER FILE...
//
// TITLE and ANSWER are the bytes themselves (a door's screens hold no NUL),
// so that no script or blob is read beside the door's own files. Plain
// POSIX, linked against the C library alone, with no buffered I/O.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

char buf[1 << 16];

void writeall(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int i = 3; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
    close(fd);
  }
  writeall(argv[1], strlen(argv[1]));
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 300000) == 1 && read(0, buf, 1) == 1) writeall(argv[2], strlen(argv[2]));
  return 0;
}
