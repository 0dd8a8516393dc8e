// DOS file services on POSIX: path resolution, share-mode opens with DOS
// error numbers, byte-range locks, find-first.
//
// Share modes. DOS enforces share modes in the kernel: a handle opened
// deny-write keeps writers out, an exclusive handle keeps everyone out, for
// as long as the handle is open. Linux enforces none of this, so the door
// emulates it with flock(2) on the whole file, taken without blocking right
// after open(2):
//   read-only, deny-write (and compatibility mode)  -> LOCK_SH
//   write or read/write, exclusive                  -> LOCK_EX
//   deny-none                                       -> no lock
// A refused flock is reported as DOSERR_SHARING (32), which nopen retries,
// exactly as a DOS sharing violation. flock was chosen over locks on reserved
// byte ranges because it is the conventional whole-file lock on Linux: a
// sysop's script, or a test, can hold a message file with the flock(1)
// command, and flock locks never interact with the fcntl record locks that
// guard NODE.DAB. The lock belongs to the open file description, so it lasts
// exactly as long as the handle, like the DOS share lock. Truncation is done
// after the lock is held, never by O_TRUNC, so a refused open never damages
// a file another node is reading.
//
// On a network file system the picture changes: Linux maps flock on NFS to
// a whole-file fcntl lock on the server (CIFS likewise to a byte-range lock),
// so the emulation still works across machines but then does conflict with
// record locks on the same file. NODE.DAB takes no share lock, so the two
// kinds of lock never meet on it.
//
// Byte-range locks. DOS record locks belong to the handle. Classic POSIX
// record locks (F_SETLK) belong to the process and all of them on a file are
// dropped when the process closes any descriptor of that file, which would
// silently release a node record when, say, a second handle of NODE.DAB is
// closed. Open-file-description locks (F_OFD_SETLK) belong to the open file
// description like the DOS lock, are not dropped by unrelated closes, and
// conflict with the classic locks that another program on the host may
// take on the same file. Advisory only: unlike DOS, a locked record can still
// be read through another handle.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static int last_error;

int oserror() {
  return last_error;
}

static int doserror(int e) {
  switch (e) {
    case ENOENT:
      return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR:
      return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return DOSERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return DOSERR_ACCESS_DENIED;
    case EWOULDBLOCK:
      return DOSERR_SHARING;
    case EBADF:
      return DOSERR_INVALID_HANDLE;
    case EEXIST:
      return DOSERR_FILE_EXISTS;
    case ENOSPC:
      return DOSERR_DISK_FULL;
    default:
      return DOSERR_GENERAL;
  }
}

static void seterror(int e) {
  last_error = doserror(e);
}

bool osissep(char c) {
  return c == '\\' || c == '/';
}

// Finds name in dir without regard to case; copies the real spelling.
static bool matchcase(const char* dir, const char* name, char* out, size_t outsize) {
  DIR* d = opendir(dir[0] ? dir : ".");
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0 && strlen(e->d_name) < outsize) {
      memcpy(out, e->d_name, strlen(e->d_name) + 1);
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool osresolve(const char* dospath, char* out, size_t outsize) {
  size_t n = strlen(dospath);
  if (n >= outsize) return false;
  for (size_t i = 0; i <= n; i++) out[i] = dospath[i] == '\\' ? '/' : dospath[i];
  // Walk the components; fix each that does not exist as spelt.
  size_t start = out[0] == '/' ? 1 : 0;
  while (start < n) {
    size_t end = start;
    while (end < n && out[end] != '/') end++;
    size_t clen = end - start;
    if (clen > 0 && !(clen == 1 && out[start] == '.') &&
        !(clen == 2 && out[start] == '.' && out[start + 1] == '.')) {
      char saved = out[end];
      out[end] = 0;
      struct stat st;
      if (lstat(out, &st) != 0) {
        char dir[4096], name[256], real[256];
        size_t dlen = start > 0 ? start - 1 : 0;
        if (start == 1) dlen = 1;  // the root itself
        if (dlen >= sizeof dir || clen >= sizeof name) {
          out[end] = saved;
          return true;
        }
        memcpy(dir, out, dlen);
        dir[dlen] = 0;
        memcpy(name, out + start, clen + 1);
        if (matchcase(dir, name, real, sizeof real) && strlen(real) == clen)
          memcpy(out + start, real, clen);
        else {
          out[end] = saved;
          return true;  // missing from here on: keep the rest as given
        }
      }
      out[end] = saved;
    }
    start = end + 1;
  }
  return true;
}

int osopen(const char* path, unsigned mode) {
  char real[4096];
  if (!osresolve(path, real, sizeof real)) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return -1;
  }
  unsigned access = mode & OPEN_ACCESS_MASK;
  int flags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
  if (access > OPEN_RDWR) {
    last_error = DOSERR_INVALID_ACCESS;
    return -1;
  }
  if (mode & OPEN_CREATE) flags |= O_CREAT;
  if (mode & OPEN_APPEND) flags |= O_APPEND;
  flags |= O_CLOEXEC;
  int fd = open(real, flags, 0666);
  if (fd < 0) {
    seterror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    last_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  unsigned share = mode & SHARE_MASK;
  int lock = 0;
  if (share != SHARE_DENY_NONE) {
    bool exclusive = access != OPEN_READ || share == SHARE_DENY_ALL || share == SHARE_DENY_READ;
    lock = exclusive ? LOCK_EX : LOCK_SH;
  }
  if (lock && flock(fd, lock | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    last_error = e == EWOULDBLOCK ? DOSERR_SHARING : doserror(e);
    return -1;
  }
  if ((mode & OPEN_TRUNC) && ftruncate(fd, 0) != 0) {
    seterror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

void osclose(int handle) {
  if (handle >= 0) close(handle);
}

long osread(int handle, void* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(handle, static_cast<char*>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      seterror(errno);
      return got ? static_cast<long>(got) : -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

long oswrite(int handle, const void* buf, size_t n) {
  size_t put = 0;
  while (put < n) {
    ssize_t r = write(handle, static_cast<const char*>(buf) + put, n - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      seterror(r < 0 ? errno : ENOSPC);
      return put ? static_cast<long>(put) : -1;
    }
    put += static_cast<size_t>(r);
  }
  return static_cast<long>(put);
}

long osseek(int handle, long offset) {
  off_t r = lseek(handle, offset, SEEK_SET);
  if (r < 0) seterror(errno);
  return static_cast<long>(r);
}

long oslength(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    seterror(errno);
    return -1;
  }
  return static_cast<long>(st.st_size);
}

bool ostruncate(int handle, long length) {
  if (ftruncate(handle, length) == 0) return true;
  seterror(errno);
  return false;
}

bool ossync(int handle) {
  if (fsync(handle) == 0) return true;
  seterror(errno);
  return false;
}

static bool ofdlock(int handle, long offset, long length, short type) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required to be 0 for open-file-description locks
  while (fcntl(handle, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    last_error = (errno == EAGAIN || errno == EACCES) ? DOSERR_LOCK : doserror(errno);
    return false;
  }
  return true;
}

bool oslock(int handle, long offset, long length) {
  return ofdlock(handle, offset, length, F_WRLCK);
}

bool osunlock(int handle, long offset, long length) {
  return ofdlock(handle, offset, length, F_UNLCK);
}

bool osremove(const char* path) {
  char real[4096];
  if (!osresolve(path, real, sizeof real)) return false;
  if (unlink(real) == 0) return true;
  seterror(errno);
  return false;
}

bool osrename(const char* from, const char* to) {
  char a[4096], b[4096];
  if (!osresolve(from, a, sizeof a) || !osresolve(to, b, sizeof b)) return false;
  if (rename(a, b) == 0) return true;
  seterror(errno);
  return false;
}

static bool findable(const char* path, const char* name, FindInfo* info) {
  if (name[0] == '.') return false;  // dot files are the hidden files here
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (info) info->size = static_cast<long>(st.st_size);
  return true;
}

bool osfind(const char* path, FindInfo* info) {
  char real[4096];
  if (!osresolve(path, real, sizeof real)) return false;
  const char* slash = strrchr(real, '/');
  const char* name = slash ? slash + 1 : real;
  if (!strpbrk(name, "*?")) return findable(real, name, info);
  char dir[4096];
  size_t dlen = slash ? static_cast<size_t>(slash - real) : 0;
  if (slash == real) dlen = 1;
  memcpy(dir, real, dlen);
  dir[dlen] = 0;
  DIR* d = opendir(dlen ? dir : ".");
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    if (fnmatch(name, e->d_name, FNM_CASEFOLD) != 0) continue;
    char full[4096 + 256];
    snprintf(full, sizeof full, "%s/%s", dlen ? dir : ".", e->d_name);
    if (findable(full, e->d_name, info)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}
