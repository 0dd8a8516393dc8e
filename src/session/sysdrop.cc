// DOOR32.SYS and DOOR.SYS: the file read whole (and wiped, for DOOR.SYS's
// password), its lines walked through the kind's table (dropfile.cc), and
// what the door uses put into the session.
#include "session/sysdrop.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "session/dropfile.h"

namespace {

// Overwrites memory that held a secret so that no copy outlives its use.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

// The row of a kind these functions read and write: DOOR32.SYS or DOOR.SYS.
const DropFormat& checkedformat(uint8_t kind) {
  const DropFormat& f = dropformat(kind);
  MINDLOT_ASSERT(f.checked);
  return f;
}

}  // namespace

bool parsesysdrop(uint8_t kind, const char* name, const char* text, size_t n, SysDrop* d,
                  Failure* err) {
  *d = SysDrop();
  return parsedroptext(checkedformat(kind), name, text, n, d, &d->lines, err);
}

bool readsysdrop(uint8_t kind, const char* path, SysDrop* d, Failure* err) {
  // A drop file is a few hundred bytes; a larger one is none.
  constexpr long kMax = 16 * 1024;
  WholeFile w;
  uint8_t got = osreadwhole(path, OPEN_READ | SHARE_DENY_WRITE, kMax, &w);
  if (got == WHOLE_TOO_LARGE) {
    ShownPath shown(path);
    return err->say("Can't open %s\n%s: larger than %ld bytes, no drop file\n", shown.text,
                    shown.text, kMax);
  }
  bool ok = got == WHOLE_READ && parsesysdrop(kind, path, w.bytes, w.n, d, err);
  if (got != WHOLE_READ) openfailure(err, path);
  // The text held the caller's password (DOOR.SYS line 14).
  if (w.bytes) wipe(w.bytes, w.n);
  return ok;
}

size_t formatsysdrop(uint8_t kind, const SysDrop& d, char* buf, size_t size) {
  const DropFormat& f = checkedformat(kind);
  struct Out {
    char* buf;
    size_t size, used;
  } out{buf, size, 0};
  writedroplines(
      f, &d, d.lines > 0 && d.lines < f.count ? d.lines : 0,
      [](void* ctx, const char* line) {
        Out& o = *static_cast<Out*>(ctx);
        int w = snprintf(o.used < o.size ? o.buf + o.used : nullptr,
                         o.used < o.size ? o.size - o.used : 0, "%s\r\n", line);
        if (w > 0) o.used += static_cast<size_t>(w);
      },
      &out);
  return out.used;
}

void applysysdrop(uint8_t kind, const SysDrop& d) {
  SessionData& s = session;
  s.drop_kind = kind;
  // A name in UTF-8 (as hosts of today write it) is kept in the code page
  // that the door shows and stores, where that has its letters; cut to 25
  // characters once it is.
  char name[sizeof d.real_name > sizeof d.alias ? sizeof d.real_name : sizeof d.alias];
  snprintf(name, sizeof name, "%s", d.alias[0] ? d.alias : d.real_name);
  utf8tocp437(name);
  snprintf(s.user_name, sizeof s.user_name, "%.25s", name);
  trimright(s.user_name);
  s.user_number = static_cast<uint16_t>(d.user_number);
  s.security_level = d.security_level;
  // The signed byte of XTRN.DAT, for anything that still reads it.
  s.user_level = static_cast<int8_t>(d.security_level < -128  ? -128
                                     : d.security_level > 127 ? 127
                                                              : d.security_level);
  int64_t secs;
  if (kind == DROP_DOOR32)
    secs = d.minutes_left > DOOR32_MAX_MINUTES ? d.minutes_left
                                               : static_cast<int64_t>(d.minutes_left) * 60;
  else
    secs = d.seconds_left > 0 ? d.seconds_left : static_cast<int64_t>(d.minutes_left) * 60;
  s.time_left = static_cast<uint16_t>(secs > 0xFFFF ? 0xFFFF : secs);
  s.term_flags = d.emulation ? (TERM_ANSI | TERM_COLOR) : 0;
  s.rows = dropformat(kind).screen_length ? static_cast<int8_t>(d.rows) : 0;
  s.node_num = static_cast<uint8_t>(d.node);
  s.comm_handle = kind == DROP_DOOR32 && d.comm_type == COMM_TELNET ? d.comm_handle : -1;
  // The caller's line is watched for a hang-up on every host of these kinds.
  s.remote_port = 1;
}
