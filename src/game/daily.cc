// The games of the day: DAILY.DAT in the door's directory, what the daily
// limits on games and bonus questions count, per caller and per day.
//
// DAILY.DAT is DOS text, one item a line:
//   day YYYY-MM-DD                     the local date the counts are of
//   user NUMBER GAMES BONUSES NAME     one caller's counts on that day
// A caller is the user number and the name together (in any letter case),
// so a user number that the host gives to a new user after the old one was
// deleted starts from nothing. Only the day's callers are kept: the first
// count on a new day writes a file that holds that day alone, which is how
// the counts start again at local midnight. Lines that are not understood
// are left out when the file is next written.
//
// The file is read and replaced under DAILY.LCK by the protocol in
// doorfile.cc, so nodes that start games at the same moment each count.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "game/game.h"
#include "host/host.h"

namespace {

constexpr const char* kDailyFile = DAILY_FILES.file;
constexpr const char* kTempFile = DAILY_FILES.temp;
constexpr const char* kLockFile = DAILY_FILES.lock;

// One caller's line.
struct DailyLine {
  uint16_t user_number;
  uint16_t counts[2];  // by DailyKind
  char name[26];
};

// Reads an unsigned decimal number of at most 5 digits at *p and the
// single space after it.
bool field(const char** p, uint32_t max, uint32_t* v) {
  const char* s = *p;
  uint32_t n = 0;
  int digits = 0;
  while (*s >= '0' && *s <= '9' && digits < 6)
    n = n * 10 + static_cast<uint32_t>(*s++ - '0'), digits++;
  if (digits == 0 || digits > 5 || n > max || *s != ' ') return false;
  *v = n;
  *p = s + 1;
  return true;
}

// Parses a user line without its line end; false for anything else.
bool parseuser(const char* line, DailyLine* u) {
  if (strncmp(line, "user ", 5) != 0) return false;
  const char* p = line + 5;
  uint32_t number, games, bonuses;
  if (!field(&p, 65535, &number) || !field(&p, 65535, &games) || !field(&p, 65535, &bonuses))
    return false;
  size_t len = strlen(p);
  if (len >= sizeof u->name) return false;  // an empty name is one too
  u->user_number = static_cast<uint16_t>(number);
  u->counts[DAILY_GAMES] = static_cast<uint16_t>(games);
  u->counts[DAILY_BONUSES] = static_cast<uint16_t>(bonuses);
  snprintf(u->name, sizeof u->name, "%s", p);
  return true;
}

bool samename(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
}

// Reads one line without its line end; false at the end of the file.
bool readline(TextFile& f, char* line, size_t size) {
  if (!textgets(f, line, size)) return false;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  return true;
}

void writeuser(TextFile& f, const DailyLine& u) {
  textprintf(f, "user %u %u %u %s\n", static_cast<unsigned>(u.user_number),
             static_cast<unsigned>(u.counts[DAILY_GAMES]),
             static_cast<unsigned>(u.counts[DAILY_BONUSES]), u.name);
}

}  // namespace

int countdaily(DailyKind kind, uint16_t limit, uint16_t user_number, const char* user_name,
               const DateTime& now, uint16_t* used) {
  FileHandle lock(takedoorlock(kLockFile));
  if (!lock.ok()) return DAILY_ERROR;
  char today[32];
  snprintf(today, sizeof today, "day %04d-%02d-%02d", now.year, now.month, now.day);
  TextFile in;
  bool have = fileexists(kDailyFile);
  if (have && !textattach(in, osopen(kDailyFile, OPEN_READ | SHARE_DENY_NONE), false))
    return DAILY_ERROR;
  char line[128];
  // Another day's counts are not read at all.
  bool sameday = have && readline(in, line, sizeof line) && strcmp(line, today) == 0;
  TextFile out;
  if (!begindoorfile(out, kTempFile)) return DAILY_ERROR;
  textprintf(out, "%s\n", today);
  bool found = false;
  while (sameday && readline(in, line, sizeof line)) {
    DailyLine u;
    if (!parseuser(line, &u)) continue;
    if (!found && u.user_number == user_number && samename(u.name, user_name)) {
      found = true;
      if (u.counts[kind] >= limit) {
        *used = u.counts[kind];
        dropdoorfile(out, kTempFile);
        return DAILY_REFUSED;
      }
      u.counts[kind]++;
      *used = u.counts[kind];
    }
    writeuser(out, u);
  }
  if (!found) {
    if (limit == 0) {
      *used = 0;
      dropdoorfile(out, kTempFile);
      return DAILY_REFUSED;
    }
    DailyLine u{};
    u.user_number = user_number;
    snprintf(u.name, sizeof u.name, "%s", user_name);
    u.counts[kind] = 1;
    *used = 1;
    writeuser(out, u);
  }
  textclose(in);
  return enddoorfile(out, kTempFile, kDailyFile) ? DAILY_COUNTED : DAILY_ERROR;
}

void untilmidnight(const DateTime& now, char* text, size_t size) {
  int secs = 24 * 3600 - (now.hour * 3600 + now.minute * 60 + now.second);
  // The local calendar knows the days on which the clocks change, an hour
  // shorter or longer than the others.
  std::tm at{}, midnight{};
  at.tm_year = now.year - 1900;
  at.tm_mon = now.month - 1;
  at.tm_mday = now.day;
  at.tm_hour = now.hour;
  at.tm_min = now.minute;
  at.tm_sec = now.second;
  at.tm_isdst = -1;
  midnight = at;
  midnight.tm_mday++;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  std::time_t from = std::mktime(&at), to = std::mktime(&midnight);
  if (from != -1 && to != -1 && to > from && to - from <= 25 * 3600)
    secs = static_cast<int>(to - from);
  int minutes = (secs + 59) / 60;
  int h = minutes / 60, m = minutes % 60;
  if (h > 0 && m > 0)
    snprintf(text, size, "%dh %02dm", h, m);
  else if (h > 0)
    snprintf(text, size, "%dh", h);
  else
    snprintf(text, size, "%dm", m);
}
