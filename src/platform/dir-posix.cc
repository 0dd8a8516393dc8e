// Directories on POSIX: the door's check at start-up that it may write its
// directory, and what `mindlot setup` needs to make a door directory: look
// at a name without following a link, list a directory, make one, set a
// mode or a group, create a file exclusively, find the running program.
//
// Nothing here follows a symbolic link at the last component: setup may run
// as root in a directory that other local users can write to, and a link
// planted there must not turn a chmod, a chgrp or a new file onto a file
// elsewhere. Modes are set explicitly after each creation, whatever the
// umask.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

void setwhy(const char** why, int e) {
  if (why) *why = strerror(e);
}

}  // namespace

bool osstat(const char* path, PathInfo* info, const char** why) {
  memset(info, 0, sizeof *info);
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) {
      info->kind = PATH_MISSING;
      return true;
    }
    setwhy(why, errno);
    return false;
  }
  info->kind = S_ISREG(st.st_mode)   ? PATH_FILE
               : S_ISDIR(st.st_mode) ? PATH_DIR
               : S_ISLNK(st.st_mode) ? PATH_LINK
                                     : PATH_OTHER;
  info->mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->uid = static_cast<uint32_t>(st.st_uid);
  info->gid = static_cast<uint32_t>(st.st_gid);
  info->size = static_cast<long>(st.st_size);
  info->mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool oscwd(char* out, size_t size) {
  return getcwd(out, size) != nullptr;
}

bool osselfdir(char* out, size_t size) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = 0;
  char* slash = strrchr(buf, '/');
  if (!slash) return false;
  *slash = 0;
  int w = snprintf(out, size, "%s", buf[0] ? buf : "/");
  return w > 0 && static_cast<size_t>(w) < size;
}

bool osdirwritable(const char* dir, const char** why) {
  // Creating, renaming and removing a name need write and search
  // permission on the directory; AT_EACCESS asks for this process's
  // effective user and groups, as the calls themselves will, and a
  // read-only file system answers EROFS.
  if (faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0) return true;
  setwhy(why, errno);
  return false;
}

bool oslistdir(const char* dir, bool (*each)(const char* name, void* ctx), void* ctx,
               const char** why) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    setwhy(why, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  bool ok = true;
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!each(e->d_name, ctx)) {
      ok = false;
      break;
    }
    errno = 0;
  }
  if (ok && errno != 0) {
    setwhy(why, errno);
    ok = false;
  }
  closedir(d);
  return ok;
}

bool osmkdir(const char* path, uint32_t mode, const char** why) {
  if (mkdir(path, 0700) != 0) {
    setwhy(why, errno);
    return false;
  }
  return oschmod(path, mode, why);
}

bool oschmod(const char* path, uint32_t mode, const char** why) {
  // Through a descriptor opened without following a link: chmod(2) itself
  // would follow one.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    setwhy(why, errno);
    return false;
  }
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  if (!ok) setwhy(why, errno);
  close(fd);
  return ok;
}

bool oschgrp(const char* path, uint32_t gid, const char** why) {
  if (lchown(path, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) == 0) return true;
  setwhy(why, errno);
  return false;
}

bool osgroup(const char* name, uint32_t* gid) {
  struct group* g = getgrnam(name);
  if (!g) return false;
  *gid = static_cast<uint32_t>(g->gr_gid);
  return true;
}

uint32_t osuid() {
  return static_cast<uint32_t>(geteuid());
}

bool osmayopen(const char* path, bool write) {
  return faccessat(AT_FDCWD, path, write ? R_OK | W_OK : R_OK, AT_EACCESS) == 0;
}

bool osingroup(uint32_t gid) {
  if (static_cast<gid_t>(gid) == getegid()) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] == static_cast<gid_t>(gid)) return true;
  return false;
}

// A name, or the number where there is none.
static void nameornumber(const char* name, uint32_t id, char* out, size_t size) {
  if (name && name[0])
    snprintf(out, size, "%s", name);
  else
    snprintf(out, size, "%lu", static_cast<unsigned long>(id));
}

void osusername(uint32_t uid, char* out, size_t size) {
  struct passwd* p = getpwuid(static_cast<uid_t>(uid));
  nameornumber(p ? p->pw_name : nullptr, uid, out, size);
}

void osgroupname(uint32_t gid, char* out, size_t size) {
  struct group* g = getgrgid(static_cast<gid_t>(gid));
  nameornumber(g ? g->gr_name : nullptr, gid, out, size);
}

int oscreatenew(const char* path, uint32_t mode, const char** why) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    setwhy(why, errno);
    return -1;
  }
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    setwhy(why, errno);
    close(fd);
    unlink(path);
    return -1;
  }
  return fd;
}

bool ossyncfs(const char* dir, const char** why) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    setwhy(why, errno);
    return false;
  }
  bool ok = syncfs(fd) == 0;
  if (!ok) setwhy(why, errno);
  close(fd);
  return ok;
}
