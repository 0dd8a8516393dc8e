// DOS file services on POSIX: path resolution, share-mode opens with DOS
// error numbers, byte-range locks, find-first.
//
// Regular files only. DOS opens of the door's files met nothing but files;
// here a FIFO, a device or a socket can stand in a file's place, and a plain
// open(2) of a FIFO sleeps until a writer comes, deaf to the hang-up that
// would end the door. Every open is therefore made with O_NONBLOCK, so that
// nothing can hold the open itself, and what was opened is looked at
// (fstat) before anything is read: anything that is not a regular file (or
// a directory, refused as DOS refuses it) is closed again and refused with
// DOSERR_NOT_A_FILE, which nopen does not retry. textopen looks only when
// its one read leaves the kind in doubt (see there). A socket cannot be opened
// at all and a FIFO without a reader refuses a writer (ENXIO); both are
// refused the same way. O_NOCTTY keeps a terminal named as a file from
// becoming the door's controlling terminal. O_NONBLOCK stays on the handle:
// reads and writes of a regular file never wait in the sense it changes,
// on a local file system as on a network one.
//
// Paths. An open tries the path as given first (backslashes made slashes),
// which is the spelling of every file the door and the host write, and
// resolves it without regard to case only when that finds nothing: the
// door's answer path opens a question file with one system call.
//
// Share modes. DOS enforces share modes in the kernel: a handle opened
// deny-write keeps writers out, an exclusive handle keeps everyone out, for
// as long as the handle is open. Linux enforces none of this, so the door
// emulates it with an advisory lock on the whole file, taken without
// blocking right after open(2):
//   read-only, deny-write (and compatibility mode)  -> shared lock
//   write or read/write, exclusive                  -> exclusive lock
//   deny-none                                       -> no lock
// A refused lock is reported as DOSERR_SHARING (32), which nopen retries,
// exactly as a DOS sharing violation. The lock belongs to the open file
// description, so it lasts exactly as long as the handle, like the DOS share
// lock, and goes with the process however it ends. Truncation is done after
// the lock is held, never by O_TRUNC, so a refused open never damages a file
// another node is reading.
//
// Two kinds of whole-file lock, chosen by MINDLOT_LOCKS:
//   unset (or "flock"): flock(2), LOCK_SH or LOCK_EX. The conventional
//     whole-file lock on a local file system: a sysop's script can hold a
//     message file with the flock(1) command, and on a local file system
//     flock locks never meet the record locks below.
//   "posix": open-file-description locks (F_OFD_SETLK) of type F_RDLCK or
//     F_WRLCK from offset 0 to the end, whatever the file's length.
// The second is what a network file system makes of the first. Linux carries
// out flock on NFS (and on SMB) as a whole-file POSIX byte-range lock on the
// server, which brings two rules that a local flock does not have:
//   1. An exclusive lock needs a descriptor open for writing, a shared lock
//      one open for reading; otherwise the lock fails with EBADF.
//   2. The whole-file lock and the record locks of other handles on the same
//      file are one kind of lock there and conflict with each other.
// "posix" makes a local file system keep both rules, so the door's tests can
// run as the door runs on NFS, and a host whose nodes share one directory
// over a network file system gets the same locks on every machine with it:
// nodes on the file server itself open the files locally, where a flock
// lock would not see the POSIX locks that the server takes for the other
// machines. The layer keeps both rules in either mode:
//   1. An exclusive share mode asked for with read-only access (the high
//      score's lock file) opens the descriptor for reading and writing when
//      the file's permissions allow it; the door still only reads through
//      it. Where they do not, it opens read-only, which serves a local
//      flock; a lock that then needs write access is refused with
//      DOSERR_ACCESS_DENIED, never taken as a weaker one.
//   2. A file that carries record locks never takes a share lock: NODE.DAB
//      is opened deny-none by the door, the host tool and the tests, and so
//      is the host tool's account lock file, locked on its first byte. Besides
//      the conflict with other nodes' records, a whole-file lock on the same
//      open file description as a record lock would merge with it, and
//      unlocking the record would cut a hole in the share lock.
// The record locks below are byte-range locks in both modes and are the
// same on a local and a network file system.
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
#include <aio.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

static int last_error;

void (*osfaulthook)();

// Every call of this layer that reaches the file system passes here first.
static inline void faultpoint() {
  if (osfaulthook) osfaulthook();
}

int oserror() {
  return last_error;
}

const char* oserrortext(int err) {
  switch (err) {
    case DOSERR_NONE:
      return "no error";
    case DOSERR_FILE_NOT_FOUND:
      return "file not found";
    case DOSERR_PATH_NOT_FOUND:
      return "path not found";
    case DOSERR_TOO_MANY_OPEN:
      return "too many open files";
    case DOSERR_ACCESS_DENIED:
      return "access denied";
    case DOSERR_INVALID_HANDLE:
      return "invalid handle";
    case DOSERR_INVALID_ACCESS:
      return "invalid access";
    case DOSERR_SHARING:
      return "held by another node";
    case DOSERR_LOCK:
      return "locked by another node";
    case DOSERR_DISK_FULL:
      return "disk full";
    case DOSERR_FILE_EXISTS:
      return "file exists";
    case DOSERR_NOT_A_FILE:
      return "not a regular file but a FIFO, a device or a socket";
    case DOSERR_OPEN_TO_OTHERS:
      return "other users of this machine may open it, and so hold its lock and stop every "
             "node; it must be a regular file of this user or group without access for others "
             "(chmod o= on it)";
    default:
      return "general failure";
  }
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
    case EDQUOT:
    case EFBIG:  // past the file size limit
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

// Letter case aside (ASCII letters, as DOS names have them), whether two
// names are one. strcasecmp would do in the C locale, but it reads the
// locale's tables, two pages the door's start touches for nothing else.
static bool samename(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
}

// Finds name in dir without regard to case; copies the real spelling.
// *listed tells whether the directory could be read at all. The listing
// is read with getdents64 into a buffer of its own: opendir's on the heap
// cost the door's start a look at the directory and two pages, for a
// listing of a few names. One buffer for the process, as last_error is
// one: the layer's callers look paths up from one thread.
static bool matchcase(const char* dir, const char* name, char* out, size_t outsize,
                      bool* listed = nullptr) {
  static char entries[32 * 1024] __attribute__((aligned(8)));
  int fd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (listed) *listed = fd >= 0;
  if (fd < 0) return false;
  bool found = false;
  ssize_t n;
  while (!found && (n = getdents64(fd, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* e = reinterpret_cast<const struct dirent64*>(entries + at);
      at += e->d_reclen;
      size_t len = strlen(e->d_name);
      if (len < outsize && samename(e->d_name, name)) {
        memcpy(out, e->d_name, len + 1);
        found = true;
        break;
      }
    }
  }
  close(fd);
  return found;
}

// What resolvepath found.
enum Resolved : uint8_t {
  RESOLVED_AS_SPELT,  // the path is there as given; *seen holds its lstat
  RESOLVED_RESPELT,   // a component is spelt otherwise there: out has its spelling
  RESOLVED_KEPT,      // out is the path as given, which may or may not be there
  RESOLVED_MISSING,   // a component is there in no spelling: nothing to look at
  RESOLVED_TOO_LONG,  // out is too small
};

// Looks for the component that starts at out + start (and ends at a NUL)
// in the directory before it, and puts in its spelling there; *listed
// tells whether that directory could be read. The directory is the part
// of out before it, cut off for the look in place, not copied: the
// door's start goes through here, and a path buffer of its own on the
// stack was a page of it.
static bool respell(char* out, size_t start, bool* changed, bool* listed) {
  char real[256];
  size_t clen = strlen(out + start);
  if (clen >= sizeof real) return false;
  bool found;
  if (start == 0) {
    found = matchcase("", out, real, sizeof real, listed);
  } else if (start == 1) {
    found = matchcase("/", out + 1, real, sizeof real, listed);  // the root itself
  } else {
    out[start - 1] = 0;
    found = matchcase(out, out + start, real, sizeof real, listed);
    out[start - 1] = '/';
  }
  if (!found || strlen(real) != clen) return false;
  if (memcmp(out + start, real, clen) != 0) *changed = true;
  memcpy(out + start, real, clen);
  return true;
}

// osresolve, telling what it found. With missing_as_spelt the caller has
// just failed to open the path as given (ENOENT or ENOTDIR), and its look
// at the whole path is left out.
//
// A path that is missing as spelt is most often a file missing from a
// directory that is there: the directory's listing is read at once, which
// tells both that the directory is there and how the name is spelt in it
// (one look instead of one per component above it). Only a directory that
// cannot be listed as spelt leads to the walk from the top.
static Resolved resolvepath(const char* dospath, char* out, size_t outsize, struct stat* seen,
                            bool missing_as_spelt) {
  size_t n = strlen(dospath);
  if (n >= outsize) return RESOLVED_TOO_LONG;
  for (size_t i = 0; i <= n; i++) out[i] = dospath[i] == '\\' ? '/' : dospath[i];
  // A path that is there as spelt needs no walk.
  if (!missing_as_spelt && lstat(out, seen) == 0) return RESOLVED_AS_SPELT;
  bool changed = false, listed = false;
  const char* slash = strrchr(out, '/');
  size_t last = slash ? static_cast<size_t>(slash - out) + 1 : 0;
  if (last < n && strcmp(out + last, ".") != 0 && strcmp(out + last, "..") != 0) {
    if (respell(out, last, &changed, &listed)) return changed ? RESOLVED_RESPELT : RESOLVED_KEPT;
    if (listed) return RESOLVED_MISSING;
  }
  // Walk the components; fix each that does not exist as spelt. The last,
  // while nothing before it was spelt otherwise, is the whole path that
  // was just looked for.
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
      if ((end == n && !changed) || lstat(out, &st) != 0) {
        if (clen >= 256) {
          out[end] = saved;
          return changed ? RESOLVED_RESPELT : RESOLVED_KEPT;
        }
        if (!respell(out, start, &changed, &listed)) {
          out[end] = saved;
          return RESOLVED_MISSING;  // missing from here on: keep the rest as given
        }
      }
      out[end] = saved;
    }
    start = end + 1;
  }
  return changed ? RESOLVED_RESPELT : RESOLVED_KEPT;
}

bool osresolve(const char* dospath, char* out, size_t outsize) {
  struct stat seen;
  return resolvepath(dospath, out, outsize, &seen, false) != RESOLVED_TOO_LONG;
}

// True when the share locks are to be the POSIX whole-file locks that a
// network file system makes of flock.
static bool posixsharelocks() {
  const char* v = getenv("MINDLOT_LOCKS");
  return v && strcmp(v, "posix") == 0;
}

// The file's type, from a stat of it, as a DOS answer: 0 for a regular file.
static int filekind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return DOSERR_NONE;
  return S_ISDIR(st.st_mode) ? DOSERR_ACCESS_DENIED : DOSERR_NOT_A_FILE;
}

// Sets last_error for a share lock refused with errno.
static void lockerror() {
  if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES || errno == EINTR)
    last_error = DOSERR_SHARING;
  else if (errno == EBADF)  // the lock needs an access this handle lacks
    last_error = DOSERR_ACCESS_DENIED;
  else
    seterror(errno);
}

// One attempt at the whole-file share lock, blocking or not; EINTR comes
// back to the caller.
static int sharelockonce(int fd, bool exclusive, bool block) {
  if (posixsharelocks()) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end, however long the file grows
    return fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  }
  return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | (block ? 0 : LOCK_NB));
}

// Takes the whole-file share lock without waiting; false with last_error set.
static bool sharelock(int fd, bool exclusive) {
  int r;
  while ((r = sharelockonce(fd, exclusive, false)) != 0 && errno == EINTR) {
  }
  if (r == 0) return true;
  lockerror();
  return false;
}

// The waited lock's alarm: a signal that only interrupts the lock call.
static void onalarm(int) {}

// A waited lock: the lock call blocks in the kernel, which hands the lock
// over the moment its holder lets go; an interval timer (SIGALRM, whose
// handler does nothing and which is set up without SA_RESTART) interrupts
// it at the deadline. The timer repeats every ALARM_REPEAT_MS after its
// first expiry, so an alarm that fires in the instant before the lock call
// is entered is followed by another. A hang-up (SIGHUP, also without
// SA_RESTART) interrupts it too: the wait then ends early, and the caller
// looks at its console. The call's result, with its errno.
template <typename Call>
static int underalarm(uint32_t ms, Call call) {
  constexpr long ALARM_REPEAT_MS = 10;
  struct sigaction sa, old_sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onalarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old_sa);
  struct itimerval it = {}, old_it;
  it.it_value.tv_sec = ms / 1000;
  it.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  it.it_interval.tv_usec = ALARM_REPEAT_MS * 1000;
  setitimer(ITIMER_REAL, &it, &old_it);
  int r = call();
  int e = errno;
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_sa, nullptr);
  errno = e;
  return r;
}

bool ossharewait(int handle, bool exclusive, uint32_t ms) {
  if (sharelock(handle, exclusive)) return true;
  if (last_error != DOSERR_SHARING || ms == 0) return false;
  if (underalarm(ms, [&] { return sharelockonce(handle, exclusive, true); }) == 0) return true;
  lockerror();
  return false;
}

// The mode of a new file at path: FILE_MODE, and writable by the group too
// where its directory is (a door directory shared by the host's group,
// set up so, whose files every member's door must replace). Never open to
// other users, whatever the umask.
static mode_t createmode(const char* path) {
  char dir[4096];
  const char* slash = strrchr(path, '/');
  size_t n = slash ? static_cast<size_t>(slash - path) : 0;
  if (n >= sizeof dir) n = 0;
  if (slash == path) n = 1;
  memcpy(dir, path, n);
  dir[n] = 0;
  struct stat st;
  mode_t m = FILE_MODE;
  if (stat(n ? dir : ".", &st) == 0 && (st.st_mode & S_IWGRP)) m |= S_IWGRP;
  return m;
}

unsigned oscreatemode(const char* path) {
  return createmode(path);
}

// Opens a resolved path without blocking; -1 with errno set.
static int openpath(const char* real, int flags, unsigned access, bool exclusive) {
  int fd = -1;
  if (access == OPEN_READ && exclusive) {
    fd = open(real, flags | O_RDWR, 0666);
    if (fd < 0 && errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY)
      return -1;
  }
  if (fd < 0) {
    int how = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
    fd = open(real, flags | how, 0666);
  }
  return fd;
}

// Opens path as spelt, then without regard to case (creating it when mode
// asks); -1 with last_error set. Nothing is looked at yet.
static int openspelt(const char* path, unsigned mode, int flags, unsigned access, bool exclusive) {
  char real[4096];
  size_t n = strlen(path);
  if (n >= sizeof real) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return -1;
  }
  for (size_t i = 0; i <= n; i++) real[i] = path[i] == '\\' ? '/' : path[i];
  // As spelt first; a file to create is only created once the spelling
  // without regard to case has found no file of that name either (unless
  // it is to be had as spelt only).
  int fd = openpath(real, flags, access, exclusive);
  bool spelt_only = mode & OPEN_AS_SPELT;
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && (!spelt_only || (mode & OPEN_CREATE))) {
    int missing = errno;
    // A file to be had as spelt only is made as spelt, without a look for
    // another spelling.
    struct stat seen;
    Resolved found = spelt_only ? RESOLVED_KEPT : resolvepath(path, real, sizeof real, &seen, true);
    if (found == RESOLVED_TOO_LONG) {
      last_error = DOSERR_PATH_NOT_FOUND;
      return -1;
    }
    if (!(mode & OPEN_CREATE) && found != RESOLVED_RESPELT) {
      // No other spelling there either: the file is missing.
      last_error = doserror(missing);
      return -1;
    }
    if (mode & OPEN_CREATE) {
      // Created exclusively, so that this open knows the file is its own
      // and gives it its mode exactly, whatever the caller's umask; a file
      // another process made in the meantime is opened as it is.
      fd = openpath(real, flags | O_CREAT | O_EXCL, access, exclusive);
      if (fd >= 0) {
        mode_t made = (mode & OPEN_PRIVATE) ? S_IRUSR | S_IWUSR : createmode(real);
        if (fchmod(fd, made) != 0) {
          seterror(errno);
          close(fd);
          return -1;
        }
      } else if (errno == EEXIST) {
        fd = openpath(real, flags, access, exclusive);
      }
    } else {
      fd = openpath(real, flags, access, exclusive);
    }
  }
  if (fd < 0) {
    // A FIFO without a reader, a socket, or a link opened with O_NOFOLLOW.
    last_error =
        errno == ENXIO || errno == ENODEV || errno == ELOOP ? DOSERR_NOT_A_FILE : doserror(errno);
    return -1;
  }
  return fd;
}

static bool repairlock(const char* real);
static bool resolvefor(const char* path, char* real, size_t size);

// osopenwait's one attempt.
static int openonce(const char* path, unsigned mode, uint32_t wait_ms) {
  unsigned access = mode & OPEN_ACCESS_MASK;
  if (access > OPEN_RDWR) {
    last_error = DOSERR_INVALID_ACCESS;
    return -1;
  }
  unsigned share = mode & SHARE_MASK;
  bool locked = share != SHARE_DENY_NONE;
  bool exclusive =
      locked && (access != OPEN_READ || share == SHARE_DENY_ALL || share == SHARE_DENY_READ);
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (mode & OPEN_APPEND) flags |= O_APPEND;
  if (mode & OPEN_OWN) flags |= O_NOFOLLOW;
  int fd = openspelt(path, mode, flags, access, exclusive);
  if (fd < 0) return -1;
  FileHandle h(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    seterror(errno);
    return -1;
  }
  if (filekind(st) != DOSERR_NONE) {
    last_error = filekind(st);
    return -1;
  }
  if (locked && !platform.sharewait(fd, exclusive, wait_ms)) return -1;
  // A file of secrets (password hashes) keeps other users out whatever the
  // umask; a file written aside and renamed carries the mode into place.
  if ((mode & OPEN_PRIVATE) && fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    seterror(errno);
    return -1;
  }
  if ((mode & OPEN_TRUNC) && ftruncate(fd, 0) != 0) {
    seterror(errno);
    return -1;
  }
  h.h = -1;
  return fd;
}

// A file of the system's own that is to be made where something else
// stands (a link planted there, a FIFO) gets that removed, under the
// directory's flock as a lock file's repair, and is made anew.
int osopenwait(const char* path, unsigned mode, uint32_t wait_ms, uint8_t* stale) {
  faultpoint();
  if (stale) *stale = STALE_NONE;
  int fd = openonce(path, mode, wait_ms);
  if (fd >= 0 || (mode & (OPEN_OWN | OPEN_CREATE)) != (OPEN_OWN | OPEN_CREATE) ||
      last_error != DOSERR_NOT_A_FILE)
    return fd;
  char real[4096];
  if (!resolvefor(path, real, sizeof real) || !repairlock(real)) return -1;
  if (stale) *stale = STALE_OTHER;
  return openonce(path, mode, wait_ms);
}

int osopen(const char* path, unsigned mode, uint8_t* stale) {
  return osopenwait(path, mode, 0, stale);
}

// The one flush under way without a wait (osflushbegin): a helper thread
// of the C library's asynchronous I/O calls fsync while this one goes on.
// Set when the program is loaded, not by code at its start, which would
// touch a page of memory that the door's start has no other use for.
static constinit struct {
  int fd = -1;
  struct aiocb cb = {};
} pending;

// Waits for the flush under way on handle, if there is one; false when it
// failed, oserror() telling why. *made (when given) says a flush was made.
static bool flushwait(int handle, bool* made = nullptr) {
  if (made) *made = false;
  if (pending.fd < 0 || pending.fd != handle) return true;
  if (made) *made = true;
  const struct aiocb* list[1] = {&pending.cb};
  int e;
  while ((e = aio_error(&pending.cb)) == EINPROGRESS) aio_suspend(list, 1, nullptr);
  aio_return(&pending.cb);
  pending.fd = -1;
  if (e == 0) return true;
  seterror(e);
  return false;
}

bool osflushbegin(int handle) {
  faultpoint();
  if (pending.fd >= 0 && !flushwait(pending.fd)) return false;
  memset(&pending.cb, 0, sizeof pending.cb);
  pending.cb.aio_fildes = handle;
  pending.cb.aio_sigevent.sigev_notify = SIGEV_NONE;
  if (aio_fsync(O_SYNC, &pending.cb) != 0) return false;  // ossync flushes it then
  pending.fd = handle;
  return true;
}

void osclose(int handle) {
  if (handle < 0) return;
  faultpoint();
  flushwait(handle);
  close(handle);
}

// Handles are regular files, whose reads come short only at the end of the
// file: one read(2) is the whole answer, and a second would only find the
// end.
long osread(int handle, void* buf, size_t n) {
  faultpoint();
  ssize_t r;
  while ((r = read(handle, buf, n)) < 0 && errno == EINTR) {
  }
  if (r < 0) seterror(errno);
  return static_cast<long>(r);
}

// A read that comes short with something in it is a regular file's end
// (the door's files are small; a question file is one such read): the
// handle is closed there and then and its kind goes unlooked at, which
// spares the fstat of osopen on the door's answer path. Every other
// outcome says nothing of what was opened (an empty read is a FIFO without
// a writer or /dev/null as well as an empty file; a full one a device as
// well as a long file; an error a directory or a terminal), so that is
// looked at then, and refused as osopen refuses it. A FIFO whose writer
// sends a few bytes passes as a file of those bytes, which only one who
// may write in the directory can arrange; nothing waits either way.
bool textopen(TextFile& f, const char* path, unsigned mode) {
  textclose(f);
  faultpoint();
  int fd =
      openspelt(path, mode & OPEN_AS_SPELT, O_CLOEXEC | O_NONBLOCK | O_NOCTTY, OPEN_READ, false);
  if (fd < 0) return false;
  FileHandle h(fd);
  ssize_t n;
  while ((n = read(fd, f.buf, sizeof f.buf)) < 0 && errno == EINTR) {
  }
  int e = errno;
  f.writing = f.at_end = f.failed = false;
  f.pos = 0;
  if (n > 0 && static_cast<size_t>(n) < sizeof f.buf) {
    f.len = static_cast<size_t>(n);
    return true;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    seterror(errno);
    return false;
  }
  if (filekind(st) != DOSERR_NONE) {
    last_error = filekind(st);
    return false;
  }
  if (n < 0) {
    seterror(e);
    return false;
  }
  f.len = static_cast<size_t>(n);
  f.h = h.h;
  h.h = -1;
  return true;
}

long osreadat(int handle, long offset, void* buf, size_t n) {
  faultpoint();
  ssize_t r;
  while ((r = pread(handle, buf, n, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
  }
  if (r < 0) seterror(errno);
  return static_cast<long>(r);
}

// Writes all n bytes through one call of write(2) or pwrite(2) after
// another (offset -1: at the file position), as a signal or a short write
// may stop each; a count short of n only when the disk is full or failed.
static long writeall(int handle, long offset, const void* buf, size_t n) {
  faultpoint();
  size_t put = 0;
  while (put < n) {
    const char* p = static_cast<const char*>(buf) + put;
    ssize_t r = offset < 0 ? write(handle, p, n - put)
                           : pwrite(handle, p, n - put,
                                    static_cast<off_t>(offset) + static_cast<off_t>(put));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      seterror(r < 0 ? errno : ENOSPC);
      return put ? static_cast<long>(put) : -1;
    }
    put += static_cast<size_t>(r);
  }
  return static_cast<long>(put);
}

long oswrite(int handle, const void* buf, size_t n) {
  return writeall(handle, -1, buf, n);
}

long oswriteat(int handle, long offset, const void* buf, size_t n) {
  if (offset < 0) {
    seterror(EINVAL);
    return -1;
  }
  return writeall(handle, offset, buf, n);
}

// The length before is the file's end under the writer's exclusive hold
// (nopen's writers hold the file alone), so cutting back to it removes
// exactly what this append put there and nothing another writer wrote. A
// write past a file size limit raises SIGXFSZ, which ends a process that
// has not set it aside as the limit on any other write would; one that has
// gets the short write (EFBIG) and the cut.
bool osappend(int handle, const void* buf, size_t n) {
  faultpoint();
  off_t start = lseek(handle, 0, SEEK_END);
  if (start < 0) {
    seterror(errno);
    return false;
  }
  long put = oswrite(handle, buf, n);
  if (put == static_cast<long>(n)) return true;
  int err = last_error;
  if (put < 0 && err == DOSERR_GENERAL && errno == EFBIG) err = DOSERR_DISK_FULL;
  while (ftruncate(handle, start) != 0 && errno == EINTR) {
  }
  last_error = err == DOSERR_NONE || err == DOSERR_GENERAL ? DOSERR_DISK_FULL : err;
  return false;
}

bool osfileid(int handle, FileId* id) {
  faultpoint();
  struct stat st;
  if (fstat(handle, &st) != 0) {
    seterror(errno);
    return false;
  }
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool osmkdirs(const char* path, unsigned mode) {
  faultpoint();
  char real[4096];
  size_t n = strlen(path);
  if (n >= sizeof real) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return false;
  }
  memcpy(real, path, n + 1);
  for (size_t i = 1; i <= n; i++) {
    if (real[i] != '/' && real[i] != 0) continue;
    char saved = real[i];
    real[i] = 0;
    struct stat st;
    if (mkdir(real, 0700) == 0) {
      // Its mode exactly: mkdir's is narrowed by the umask.
      if (chmod(real, mode) != 0) {
        seterror(errno);
        return false;
      }
    } else if (errno != EEXIST || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
      seterror(errno == EEXIST ? ENOTDIR : errno);
      return false;
    }
    real[i] = saved;
  }
  return true;
}

long osseek(int handle, long offset) {
  faultpoint();
  off_t r = lseek(handle, offset, SEEK_SET);
  if (r < 0) seterror(errno);
  return static_cast<long>(r);
}

long oslength(int handle) {
  faultpoint();
  struct stat st;
  if (fstat(handle, &st) != 0) {
    seterror(errno);
    return -1;
  }
  return static_cast<long>(st.st_size);
}

uint8_t osreadwhole(const char* path, unsigned mode, long max, WholeFile* w) {
  delete[] w->bytes;
  w->bytes = nullptr;
  w->n = 0;
  FileHandle f(osopen(path, mode));
  if (!f.ok())
    return last_error == DOSERR_FILE_NOT_FOUND || last_error == DOSERR_PATH_NOT_FOUND
               ? WHOLE_MISSING
               : WHOLE_FAILED;
  long n = oslength(f.h);
  if (n < 0 || n > max) return WHOLE_TOO_LARGE;
  w->bytes = new char[static_cast<size_t>(n) + 1];
  w->n = static_cast<size_t>(n);
  if (n > 0 && osread(f.h, w->bytes, static_cast<size_t>(n)) != n) return WHOLE_FAILED;
  w->bytes[static_cast<size_t>(n)] = 0;
  return WHOLE_READ;
}

bool ostruncate(int handle, long length) {
  faultpoint();
  if (ftruncate(handle, length) == 0) return true;
  seterror(errno);
  return false;
}

bool ossync(int handle) {
  faultpoint();
  // A flush begun earlier (with nothing written since) is this one: it
  // has taken the file's error, if there was one, which an fsync after it
  // would no longer report, and a second fsync costs the disk a flush of
  // its cache all the same.
  bool made;
  if (!flushwait(handle, &made)) return false;
  if (made || fsync(handle) == 0) return true;
  seterror(errno);
  return false;
}

// A byte range of an open-file-description lock.
static struct flock ofdrange(long offset, long length, short type) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required to be 0 for open-file-description locks
  return fl;
}

static bool ofdlock(int handle, long offset, long length, short type) {
  faultpoint();
  struct flock fl = ofdrange(offset, length, type);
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

bool oslockwait(int handle, long offset, long length, uint32_t wait_ms) {
  if (ofdlock(handle, offset, length, F_WRLCK)) return true;
  if (last_error != DOSERR_LOCK || wait_ms == 0) return false;
  struct flock fl = ofdrange(offset, length, F_WRLCK);
  if (underalarm(wait_ms, [&] { return fcntl(handle, F_OFD_SETLKW, &fl); }) == 0) return true;
  last_error = errno == EINTR || errno == EAGAIN || errno == EACCES ? DOSERR_LOCK : doserror(errno);
  return false;
}

bool osunlock(int handle, long offset, long length) {
  return ofdlock(handle, offset, length, F_UNLCK);
}

bool osremove(const char* path) {
  faultpoint();
  char real[4096];
  if (!osresolve(path, real, sizeof real)) return false;
  if (unlink(real) == 0) return true;
  seterror(errno);
  return false;
}

bool osrename(const char* from, const char* to, bool as_spelt) {
  faultpoint();
  char a[4096], b[4096];
  if (as_spelt) {
    if (snprintf(a, sizeof a, "%s", from) >= static_cast<int>(sizeof a) ||
        snprintf(b, sizeof b, "%s", to) >= static_cast<int>(sizeof b)) {
      last_error = DOSERR_PATH_NOT_FOUND;
      return false;
    }
  } else if (!osresolve(from, a, sizeof a) || !osresolve(to, b, sizeof b)) {
    return false;
  }
  if (rename(a, b) == 0) return true;
  seterror(errno);
  return false;
}

bool osmakedir(const char* path) {
  char real[4096];
  if (!osresolve(path, real, sizeof real)) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return false;
  }
  struct stat st;
  if (mkdir(real, 0700) != 0) {
    if (errno == EEXIST && lstat(real, &st) == 0 && S_ISDIR(st.st_mode)) return true;
    seterror(errno);
    return false;
  }
  // mkdir applied the umask; the mode is set again in full.
  if (lstat(real, &st) != 0 || chmod(real, 0770 | (st.st_mode & S_ISGID)) != 0) {
    seterror(errno);
    return false;
  }
  return true;
}

// A regular file (through a link, too) that a listing shows. seen, when
// given, is the file's lstat, which serves for what is no link.
static bool findable(const char* path, const char* name, FindInfo* info,
                     const struct stat* seen = nullptr) {
  if (name[0] == '.') return false;  // dot files are the hidden files here
  struct stat st;
  if (seen && !S_ISLNK(seen->st_mode))
    st = *seen;
  else if (stat(path, &st) != 0)
    return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (info) info->size = static_cast<long>(st.st_size);
  return true;
}

static bool findmatching(const char* real, FindInfo* info) __attribute__((noinline));

bool osfind(const char* path, FindInfo* info) {
  faultpoint();
  // A path that ends in a separator names a directory, never a file: the
  // door's node directory is looked for as a drop file first.
  size_t len = strlen(path);
  if (len > 0 && osissep(path[len - 1])) return false;
  char real[4096];
  struct stat seen;
  Resolved resolved = resolvepath(path, real, sizeof real, &seen, false);
  if (resolved == RESOLVED_TOO_LONG) return false;
  const char* slash = strrchr(real, '/');
  const char* name = slash ? slash + 1 : real;
  if (!strpbrk(name, "*?")) {
    if (resolved == RESOLVED_MISSING) return false;
    return findable(real, name, info, resolved == RESOLVED_AS_SPELT ? &seen : nullptr);
  }
  return findmatching(real, info);
}

// osfind of a name with wildcards, in its resolved directory. Kept out of
// osfind, whose lookups of plain names at the door's start would carry its
// buffers on the stack.
static bool findmatching(const char* real, FindInfo* info) {
  const char* slash = strrchr(real, '/');
  const char* name = slash ? slash + 1 : real;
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

// The log. Each line is one write(2) on a descriptor opened with
// O_APPEND: the kernel places every such write at the end of the file as
// it is made, whole, so the lines of nodes that write at once follow each
// other and never interleave. (A network file system keeps this only
// between the processes of one machine; across machines two lines may
// land on each other.)
//
// Rolling, with several nodes at it at once. A node that finds the file
// at roll_bytes or more takes the exclusive lock of the log's lock file,
// path.LCK (waiting up to LOG_ROLL_WAIT_MS), and then looks again: when the
// name no longer leads to the file it holds, another node has rolled it
// meanwhile and this one writes to the new file. Otherwise it renames the
// file to path.1, over the older one, and opens the name again, which
// makes the new file. The lock is what keeps two nodes from both renaming:
// without it the second would rename the first's new file over path.1 and
// lose the whole of the old log. A node that had opened the old file just
// before the rename writes its line into path.1, so no line is lost. A lock
// that cannot be had within the wait leaves the file unrolled for this
// line, which is written all the same. The lock is a lock file's, closed
// to other users as every lock file is, not one on the log itself: anyone
// who may read the log may hold a lock on it, which held every line for
// the whole wait and kept the log from ever rolling.
static int lockfileas(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale,
                      bool exclusive);

bool osappendlog(const char* path, const char* line, size_t n, long roll_bytes) {
  constexpr uint32_t LOG_ROLL_WAIT_MS = 2000;
  char real[4096], older[4096 + 2], lockname[4096 + 4];
  if (!osresolve(path, real, sizeof real) ||
      snprintf(older, sizeof older, "%s.1", real) >= static_cast<int>(sizeof older) ||
      snprintf(lockname, sizeof lockname, "%s.LCK", real) >= static_cast<int>(sizeof lockname)) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return false;
  }
  constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0;; attempt++) {
    FileHandle h(open(real, flags));
    // A new log gets the mode of the door's other new files, whatever the
    // umask; of two nodes that make it at once, the second opens the
    // first's.
    if (!h.ok() && errno == ENOENT) {
      h.h = open(real, flags | O_CREAT | O_EXCL, 0600);
      if (h.ok() && fchmod(h.h, createmode(real)) != 0) {
        seterror(errno);
        return false;
      }
      if (!h.ok() && errno == EEXIST) h.h = open(real, flags);
    }
    if (!h.ok()) {
      // A FIFO without a reader, or a link in the file's place (ELOOP).
      last_error = errno == ENXIO || errno == ELOOP ? DOSERR_NOT_A_FILE : doserror(errno);
      return false;
    }
    struct stat st;
    if (fstat(h.h, &st) != 0) {
      seterror(errno);
      return false;
    }
    if (filekind(st) != DOSERR_NONE) {
      last_error = filekind(st);
      return false;
    }
    if (st.st_size >= roll_bytes && attempt < 2) {
      FileHandle lock(lockfileas(lockname, MODE_SHARED, LOG_ROLL_WAIT_MS, nullptr, true));
      struct stat now;
      if (lock.ok()) {
        if (lstat(real, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
          continue;  // rolled by another node: write to the new file
        if (rename(real, older) == 0) continue;
      }
    }
    ssize_t w;
    while ((w = write(h.h, line, n)) < 0 && errno == EINTR) {
    }
    if (w == static_cast<ssize_t>(n)) return true;
    seterror(w < 0 ? errno : ENOSPC);
    return false;
  }
}

void osshowpath(const char* dospath, char* out, size_t size) {
  int saved = last_error;  // the message that shows it tells this error
  if (!osresolve(dospath, out, size)) {
    snprintf(out, size, "%s", dospath);
    for (char* p = out; *p; p++)
      if (*p == '\\') *p = '/';
  }
  last_error = saved;
}

void osfullpath(const char* dospath, char* out, size_t size) {
  snprintf(out, size, "%s", dospath);
  char real[4096], joined[8192];
  if (!osresolve(dospath, real, sizeof real)) return;
  if (real[0] == '/') {
    snprintf(joined, sizeof joined, "%s", real);
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    snprintf(joined, sizeof joined, "%s/%s", cwd, real);
  }
  // The links and dot components resolved where the file or at least its
  // directory is there, so the sysop sees where the door looked.
  char canon[PATH_MAX];
  if (realpath(joined, canon)) {
    snprintf(out, size, "%s", canon);
    return;
  }
  char* slash = strrchr(joined, '/');
  if (slash && slash != joined) {
    *slash = 0;
    if (realpath(joined, canon)) {
      snprintf(out, size, "%s/%s", canon, slash + 1);
      return;
    }
    *slash = '/';
  }
  snprintf(out, size, "%s", joined);
}

// Temporary files and lock files. Other users of the host are not trusted,
// and the door directory may be shared by the nodes of several users of
// one group, so neither kind of file is ever opened through what stands in
// its place:
//   - A temporary file is only written by the holder of its lock, and one
//     left behind holds nothing anyone needs: whatever has the name is
//     unlinked (a symbolic link itself, never its target; a FIFO, which an
//     open would wait on) and the file created with O_CREAT|O_EXCL|
//     O_NOFOLLOW, so a link planted between the two makes the create fail
//     instead of writing through it. Its mode is set with fchmod, which the
//     umask does not touch, and carries over to the file it is renamed to.
//   - A lock file is never renamed or removed by the nodes that lock it, so
//     one made by a node is kept. It is opened with O_NOFOLLOW and looked at
//     before it is locked: a flock or a POSIX read lock needs only read
//     access, so a lock file that users outside the host's may open is one
//     they may hold to stop every node. It is refused unless it is a regular
//     file without any access for others, owned by this user, by root or by
//     one of this user's groups (the group of a shared door directory, whose
//     members are the host's users). What is refused is not changed: a user
//     who has it open already would keep that handle.
//   - A FIFO, device, socket or symbolic link as a lock file can carry no
//     lock for anyone and is removed and made anew. The removal goes by
//     name, so two nodes repairing it at once must not remove each other's
//     new file: the repair is made under an flock of the directory, taken
//     only for it, and looks again at what stands there once it has it.

// The directory of a resolved path, "." for a bare name.
static void dirof(const char* real, char* dir, size_t size) {
  const char* slash = strrchr(real, '/');
  size_t n = slash ? static_cast<size_t>(slash - real) : 0;
  if (slash == real) n = 1;
  if (n == 0 || n >= size) {
    snprintf(dir, size, ".");
    return;
  }
  memcpy(dir, real, n);
  dir[n] = 0;
}

// What stands at a resolved path, by lstat: STALE_NONE for nothing.
static uint8_t standing(const char* real, bool* isdir) {
  struct stat st;
  *isdir = false;
  if (lstat(real, &st) != 0) return STALE_NONE;
  *isdir = S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) ? STALE_FILE : STALE_OTHER;
}

static bool resolvefor(const char* path, char* real, size_t size) {
  if (osresolve(path, real, size)) return true;
  last_error = DOSERR_PATH_NOT_FOUND;
  return false;
}

// A temporary file's own name is the one given: only a directory above it
// that is not spelt as given is looked for without regard to case. Looking
// for the name itself, which is missing but for a stale file, would read
// its whole directory at each temporary file, and a pack of 32,768
// question files writes one after another.
static bool tempname(const char* path, char* real, size_t size) {
  size_t n = strlen(path);
  if (n >= size) {
    last_error = DOSERR_PATH_NOT_FOUND;
    return false;
  }
  for (size_t i = 0; i <= n; i++) real[i] = path[i] == '\\' ? '/' : path[i];
  char* slash = strrchr(real, '/');
  if (!slash) return true;
  *slash = 0;
  struct stat st;
  bool there = slash != real && stat(real, &st) == 0 && S_ISDIR(st.st_mode);
  *slash = '/';
  return there || resolvefor(path, real, size);
}

int oscreatetemp(const char* path, uint16_t perms, uint8_t* stale) {
  if (stale) *stale = STALE_NONE;
  char real[4096];
  if (!tempname(path, real, sizeof real)) return -1;
  bool isdir;
  uint8_t found = standing(real, &isdir);
  if (isdir) {
    last_error = DOSERR_ACCESS_DENIED;
    return -1;
  }
  if (found != STALE_NONE && unlink(real) != 0 && errno != ENOENT) {
    seterror(errno);
    return -1;
  }
  if (stale) *stale = found;
  int fd = open(real, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                perms);
  if (fd < 0) {
    seterror(errno);
    return -1;
  }
  if (fchmod(fd, perms) != 0) {
    seterror(errno);
    close(fd);
    unlink(real);
    return -1;
  }
  return fd;
}

bool osplacetemp(int handle, bool written, const char* tmp, const char* path, bool* flushed) {
  bool ok = written && ossync(handle);
  osclose(handle);
  if (flushed) *flushed = ok;
  if (ok && osrename(tmp, path)) return true;
  int e = last_error;
  osremove(tmp);
  last_error = e;
  return false;
}

void osdroptemp(int handle, const char* tmp) {
  osplacetemp(handle, false, tmp, nullptr);
}

bool osreplacewhole(const char* path, const char* tmp, uint16_t perms, const void* bytes,
                    size_t n) {
  int h = oscreatetemp(tmp, perms, nullptr);
  if (h < 0) return false;
  return osplacetemp(h, n == 0 || oswrite(h, bytes, n) == static_cast<long>(n), tmp, path);
}

// Opens a lock file, creating it with perms when it is missing; -1 with
// errno set. *created tells whether this open made it.
static int openlock(const char* real, uint16_t perms, bool* created) {
  const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  *created = false;
  // The file that is there is opened first: an exclusive create holds the
  // directory against every other open and listing in it, which a crowd
  // of nodes ending their games at once would all queue for, though the
  // file is made only once.
  for (int tries = 0; tries < 2; tries++) {
    // Read and write where the permissions allow, as a network file
    // system's exclusive lock needs; reading serves a local one.
    int fd = open(real, flags | O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
      fd = open(real, flags | O_RDONLY);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(real, flags | O_RDWR | O_CREAT | O_EXCL, perms);
    if (fd >= 0) {
      *created = true;
      if (fchmod(fd, perms) == 0) return fd;
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// True when gid is the effective group or one of the supplementary groups.
static bool ourgroup(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] == gid) return true;
  return false;
}

// A lock file that only the host's users may open.
static bool closedtoothers(const struct stat& st) {
  if (st.st_mode & S_IRWXO) return false;
  return st.st_uid == geteuid() || st.st_uid == 0 || ourgroup(st.st_gid);
}

bool osclosedtoothers(int handle) {
  struct stat st;
  return fstat(handle, &st) != 0 || closedtoothers(st);
}

// Removes what is no regular file at a lock file's name, under the
// directory's flock; false with last_error set when that cannot be done.
static bool repairlock(const char* real) {
  constexpr int DIR_LOCK_TRIES = 100, DIR_LOCK_STEP_MS = 10;
  char dir[4096];
  dirof(real, dir, sizeof dir);
  FileHandle d(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d.ok()) {
    seterror(errno);
    return false;
  }
  int tries = 0;
  while (flock(d.h, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || ++tries >= DIR_LOCK_TRIES) {
      lockerror();
      return false;
    }
    struct timespec ts = {0, DIR_LOCK_STEP_MS * 1000000L};
    nanosleep(&ts, nullptr);
  }
  bool isdir;
  if (standing(real, &isdir) == STALE_OTHER && !isdir && unlink(real) != 0 && errno != ENOENT) {
    seterror(errno);
    return false;
  }
  return true;
}

static int lockfileas(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale,
                      bool exclusive) {
  if (stale) *stale = STALE_NONE;
  char real[4096];
  if (!resolvefor(path, real, sizeof real)) return -1;
  bool created;
  FileHandle h(openlock(real, perms, &created));
  struct stat st;
  bool other = !h.ok() && (errno == ELOOP || errno == ENXIO || errno == ENODEV);
  if (h.ok()) {
    if (fstat(h.h, &st) != 0) {
      seterror(errno);
      return -1;
    }
    other = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  if (other) {
    h.close();
    if (!repairlock(real)) return -1;
    if (stale) *stale = STALE_OTHER;
    h.h = openlock(real, perms, &created);
    if (h.ok() && fstat(h.h, &st) != 0) {
      seterror(errno);
      return -1;
    }
  }
  if (!h.ok()) {
    last_error =
        errno == ELOOP || errno == ENXIO || errno == ENODEV ? DOSERR_NOT_A_FILE : doserror(errno);
    return -1;
  }
  if (filekind(st) != DOSERR_NONE) {
    last_error = filekind(st);
    return -1;
  }
  if (!created && !closedtoothers(st)) {
    last_error = DOSERR_OPEN_TO_OTHERS;
    return -1;
  }
  if (!platform.sharewait(h.h, exclusive, wait_ms)) return -1;
  int fd = h.h;
  h.h = -1;
  return fd;
}

int oslockfile(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale) {
  return lockfileas(path, perms, wait_ms, stale, true);
}

int oslockfileshared(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale) {
  return lockfileas(path, perms, wait_ms, stale, false);
}
