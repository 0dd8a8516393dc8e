// MINDLOT.INI: one table of keys drives the reader, the start values, the
// messages and the commented file `mindlot setup` writes, so a new setting
// is one row here and one field in Settings.
#include "session/settings.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "session/ftnaddr.h"
#include "session/scan.h"

// Turns MINDLOT.INI into the global settings and writes the commented default file, both by
// walking one table whose rows give each key's field, limits and kind. loadsettings passes the
// file's bytes to parsesettings, which fills a local Settings through store, filevalue or
// leaguevalue and copies it over the global once the whole text has passed. defaultsettingstext
// prints the same rows. Until settingsreset or a successful parse has run, the global is all zero
// rather than at its start values.
Settings settings;

namespace {

// In these lists a word's position is the value stored for it, so the order must match the enums
// in settings.h: "no" is third here because CREDITS_NO is 2. The closing nullptr is what stops
// each walk over a list.
const char* const kCreditWords[] = {"auto", "yes", "no", nullptr};
const char* const kResetWords[] = {"never", "monthly", nullptr};
const char* const kFormWords[] = {"ansi", "plain", "html", nullptr};
const char* const kYesNoWords[] = {"no", "yes", nullptr};
const char* const kSeasonWords[] = {"none", "monthly", "quarterly", "yearly", nullptr};

}  // namespace

// The comment of each key is what `mindlot setup` writes above it; the
// values it takes are added from the row itself.
#define FIELD(f) offsetof(Settings, f), sizeof(Settings::f)
// For number and word rows the width picks a one-byte or two-byte write in store, so such a field
// must be uint8_t or uint16_t. A row's hi and start must also fit that width, because store cuts
// the value without a check.
const SettingKey SETTING_KEYS[] = {
    {"sysop_level", FIELD(sysop_level), 90, 1, 65535, nullptr,
     "The security level from which a caller is a sysop, who has no time\n"
     "limit and sees the question file names, on every kind of host.\n"
     "XTRN.DAT's level is a signed byte, so there 128 and up is nobody.\n"},
    {"credits", FIELD(credits), CREDITS_AUTO, 0, 0, kCreditWords,
     "Whether a won bonus is paid in credits through MODUSER.DAT: auto on\n"
     "an XTRN.DAT host only, yes on every host, no on none. Unpaid, the\n"
     "bonus is worth points on the caller's score.\n"},
    {"games_per_day", FIELD(games_per_day), 0, 0, 9999, nullptr,
     "Games one caller may start in a day; 0 is no limit.\n"},
    {"bonus_per_day", FIELD(bonus_per_day), 0, 0, 9999, nullptr,
     "Bonus questions one caller may be offered in a day; 0 is no limit.\n"},
    {"score_list", FIELD(score_list), 0, 0, 99, nullptr,
     "How many of the best games the score list (SCORES.DAT) keeps; 0 is\n"
     "no list.\n"},
    {"score_reset", FIELD(score_reset), SCORE_RESET_NEVER, 0, 0, kResetWords,
     "When the score list starts again: never, or monthly (the best game\n"
     "of the old month is kept as the champion).\n"},
    {"recent", FIELD(recent), 0, 0, 32767, nullptr,
     "How many of a caller's last questions stay out of their next games,\n"
     "across games and nodes (RECENT/); 0 is off.\n"},
    {"idle_warn", FIELD(idle_warn), 240, 1, 65534, nullptr,
     "Seconds a caller may sit idle at a prompt before the warning bells;\n"
     "less than idle_end.\n"},
    {"idle_end", FIELD(idle_end), 300, 2, 65535, nullptr,
     "Seconds a caller may sit idle before the door ends (\"Inactive too\n"
     "long.\").\n"},
    {"time_limit", FIELD(time_limit), 0, 0, 1440, nullptr,
     "Minutes a caller may stay in the door at most, below the time left\n"
     "that the drop file gives; 0 is the drop file's time.\n"},
    {"screen_lines", FIELD(screen_lines), 0, 0, 127, nullptr,
     "The length of a caller's screen where the host gives none (DOOR32.SYS\n"
     "on a pipe or a connection without a window size): 0 asks the caller's\n"
     "terminal (24 when it does not answer at once); 1 to 127 is that many\n"
     "lines without asking, 1 never pausing a screen.\n"},
    {"log", FIELD(log), 0, 0, 0, nullptr,
     "The log (a file name, relative to this directory): a line for each\n"
     "game's start and end and for every start-up failure. Left out, the\n"
     "door keeps no log.\n",
     SETTING_FILE, "mindlot.log"},
    {"log_size", FIELD(log_size), 1024, 1, 65535, nullptr,
     "K bytes past which the log is renamed to its name with .1 added (the\n"
     "one before is replaced) and begun again.\n"},
    {"bulletin", FIELD(bulletins), 0, 0, 0, kFormWords,
     "A bulletin of the best games (of the high score without a score\n"
     "list) that every game which changes it rewrites: a file name and\n"
     "ansi, plain or html (a web page); ansi when left out. Give one line\n"
     "for each file, up to 8.\n",
     SETTING_BULLETIN, "SCORES.ANS ansi"},
    {"bbs_name", FIELD(bbs_name), 0, 0, 0, nullptr,
     "This BBS's name, at the top of the score page; unset, league_bbs.\n", SETTING_NAME},
    {"bbs_link", FIELD(bbs_link), 0, 0, 0, nullptr,
     "Where the score page's link back to the board leads: an address that\n"
     "starts telnet://, ssh://, http:// or https://; unset, no link.\n",
     SETTING_LINK},
    // The league across BBSes: off while league is unset.
    {"league", FIELD(league), 0, 0, 0, nullptr,
     "The league's name, the same on the hub and every member; unset, the\n"
     "league is off. The other league keys matter only with it set.\n",
     SETTING_NAME},
    {"league_address", FIELD(league_address), 0, 0, 0, nullptr,
     "This system's FTN address, as in binkd.conf: zone:net/node[.point].\n", SETTING_ADDRESS},
    {"league_bbs", FIELD(league_bbs), 0, 0, 0, nullptr,
     "This system's BBS name in the league's tables.\n", SETTING_NAME},
    {"league_hub", FIELD(league_hub), 0, 0, 0, nullptr,
     "The hub's FTN address; this system's own when it is the hub.\n", SETTING_ADDRESS},
    {"league_outbound", FIELD(league_outbound), 0, 0, 0, nullptr,
     "The mailer's outbound directory for this system's zone (binkd.conf's\n"
     "domain line).\n",
     SETTING_PATH},
    {"league_inbound", FIELD(league_inbound), 0, 0, 0, nullptr,
     "The mailer's secure inbound; each link's files in the inbox below it\n"
     "named Z.N.F.P by its address.\n",
     SETTING_PATH},
    {"league_spool", FIELD(league_spool), 0, 0, 0, nullptr,
     "Where the packets and tables wait for the mailer, which must be able to\n"
     "read and delete them there; unset, LEAGUE/OUT in the door directory.\n",
     SETTING_PATH},
    {"league_mailer_config", FIELD(league_mailer_config), 0, 0, 0, nullptr,
     "The mailer's configuration file (binkd.conf), read with the files it\n"
     "includes at each run for a node line of every system this one trades\n"
     "with; unset, not read.\n",
     SETTING_PATH},
    {"league_members", FIELD(league_members), 0, 0, 0, nullptr,
     "On the hub: every member's FTN address and, after a blank, its public\n"
     "key (from `mindlot league keys` on the member), separated by commas.\n",
     SETTING_MEMBERS},
    {"league_hub_key", FIELD(league_hub_key), 0, 0, 0, nullptr,
     "On a member: the hub's public key (from `mindlot league keys` on the\n"
     "hub).\n",
     SETTING_KEY},
    {"league_top", FIELD(league_top), 10, 1, 99, nullptr,
     "How many of the league's best games and BBSes the door shows.\n"},
    {"league_daily", FIELD(league_daily), 0, 0, 0, kYesNoWords,
     "yes: the daily challenge, the same questions on every member each\n"
     "day; a caller's first game of the day counts, later ones are practice.\n"},
    {"league_after_game", FIELD(league_after_game), 0, 0, 0, kYesNoWords,
     "yes: the door attaches each game for the hub as it ends, besides the\n"
     "host's events.\n"},
    {"league_season", FIELD(league_season), LEAGUE_SEASON_NONE, 0, 0, kSeasonWords,
     "On the hub: none (one table for all time), monthly, quarterly or\n"
     "yearly: at each season's end (by the league's day, UTC) the table starts\n"
     "again, and its best games and standings are kept as the last season's.\n"},
};
#undef FIELD
const size_t SETTING_KEY_COUNT = sizeof SETTING_KEYS / sizeof SETTING_KEYS[0];

namespace {

using Key = SettingKey;
const SettingKey* const kKeys = SETTING_KEYS;
// Repeats SETTING_KEY_COUNT as a compile-time constant, since parsesettings sizes an array with
// it.
constexpr size_t kKeyCount = sizeof SETTING_KEYS / sizeof SETTING_KEYS[0];

// Writes a number or a word's index into the field that the row points at. The value goes through
// a variable of the field's own width, so the bytes copied are the right ones in any byte order.
void store(Settings& s, const Key& k, uint32_t v) {
  if (k.text) return;  // texts start empty
  unsigned char* p = reinterpret_cast<unsigned char*>(&s) + k.offset;
  if (k.width == 1) {
    uint8_t b = static_cast<uint8_t>(v);
    memcpy(p, &b, 1);
  } else {
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(p, &w, 2);
  }
}

// The words a choice key takes, for its message: "auto, yes or no".
void wordlist(const Key& k, char* out, size_t size) {
  out[0] = 0;
  size_t used = 0;
  for (size_t i = 0; k.words[i]; i++) {
    // Looks one word ahead: the first word gets no separator, the last gets " or ", and those
    // between get a comma.
    const char* sep = i == 0 ? "" : k.words[i + 1] ? ", " : " or ";
    int w = snprintf(out + used, size - used, "%s%s", sep, k.words[i]);
    // When the list does not fit, snprintf has already ended the cut text with a zero, so stopping
    // here leaves a usable string.
    if (w < 0 || static_cast<size_t>(w) >= size - used) return;
    used += static_cast<size_t>(w);
  }
}

// Finds a row by its exact name, letter case included. It is meant for names written in the code;
// names from the file are matched by isword in parsesettings.
size_t keyindex(const char* name) {
  size_t i = 0;
  while (i < kKeyCount && strcmp(kKeys[i].name, name) != 0) i++;
  MINDLOT_ASSERT(i < kKeyCount);
  return i;
}

// A file name setting: the value up to the end of the line (a bulletin's
// last word, when it is a form, is its form). The name is the sysop's to
// choose; only an empty or too long one, or one with a control byte, is
// refused.
bool filevalue(const Key& k, const char* v, size_t vlen, Settings* s, Failure* err) {
  uint8_t form = BULLETIN_ANSI;
  if (k.text == SETTING_BULLETIN) {
    if (s->bulletin_count == BULLETINS_MAX) {
      err->fail("at most %u bulletin lines", static_cast<unsigned>(BULLETINS_MAX));
      return false;
    }
    // w walks back to the start of the last word. In "SCORES.ANS ansi" it goes from 15 to 11, the
    // word matches "ansi", and vlen is cut to 10, which leaves the file name. A value of one word
    // gives w = 0 and skips the match, so a file may itself be called "html".
    size_t w = vlen;
    while (w > 0 && !lineblank(v[w - 1])) w--;
    for (size_t i = 0; w > 0 && k.words[i]; i++)
      if (isword(v + w, vlen - w, k.words[i])) {
        form = static_cast<uint8_t>(i);
        vlen = w;
        while (vlen > 0 && lineblank(v[vlen - 1])) vlen--;
        break;
      }
  }
  // This test comes after the form has been cut off, so the limit applies to the name alone. A
  // length of 128 is refused because the terminator needs the last byte.
  if (vlen == 0 || vlen >= SETTINGS_PATH_MAX) {
    err->fail("%s must be a file name of 1 to %u characters", k.name,
              static_cast<unsigned>(SETTINGS_PATH_MAX - 1));
    return false;
  }
  for (size_t i = 0; i < vlen; i++)
    if (static_cast<unsigned char>(v[i]) < 0x20) {
      err->fail("%s holds a control character", k.name);
      return false;
    }
  // A SETTING_FILE value goes straight to log and not through the row's offset, so a second row of
  // that kind would need a target of its own here.
  char* path = s->log;
  if (k.text == SETTING_BULLETIN) {
    // The count goes up only once the name has passed each check, and the limit tested at the top
    // keeps the index within bulletins.
    BulletinSetting& b = s->bulletins[s->bulletin_count++];
    b.form = form;
    path = b.path;
  }
  memcpy(path, v, vlen);
  path[vlen] = 0;
  return true;
}

// league_members: entries separated by commas, each an FTN address and
// optionally a key of 64 hexadecimal digits after blanks (a member whose
// key is missing the league's run names).
bool memberlist(const char* v, size_t n) {
  size_t at = 0;
  while (at < n) {
    size_t end = at;
    while (end < n && v[end] != ',') end++;
    Scan entry{v + at, v + end}, a;
    // An entry without a word, as between two commas or after a last one, is passed over and not
    // refused.
    if (entry.word(&a)) {
      FtnAddr addr;
      if (!parseftn(a.p, a.size(), &addr)) return false;
      entry.trim();
      // What follows the address must be nothing at all or exactly one key. The size test rules
      // out further text behind the key.
      if (!entry.done() && !(entry.size() == 64 && strspn(entry.p, "0123456789abcdefABCDEF") >= 64))
        return false;
    }
    at = end + 1;
  }
  return true;
}

// A league text: what it must be (for the message) when it is not.
bool checktext(const Key& k, const char* v, size_t n, char* why, size_t size) {
  // Checks a value by its row's kind and writes the wanted form into why, worded to follow "must
  // be" in leaguevalue's message. The tests build on each other: the later ones rely on a value
  // that is not empty, is printable and fits its field.
  if (n == 0) return true;  // unset, as when the key is left out
  if (k.text == SETTING_KEY && !(n == 64 && strspn(v, "0123456789abcdefABCDEF") >= 64)) {
    snprintf(why, size, "a key of 64 hexadecimal digits");
    return false;
  }
  bool printable = true;
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(v[i]) < 0x20 || v[i] == 0x7F) printable = false;
  // The width counts the terminator, so league, a field of 31 bytes, takes at most 30 characters.
  // leaguevalue copies without a length test of its own and depends on this one.
  if (!printable || n >= k.width) {
    snprintf(why, size, "text of 1 to %u characters", static_cast<unsigned>(k.width - 1));
    return false;
  }
  if (k.text == SETTING_ADDRESS || k.text == SETTING_ADDRESSES) {
    // Splits at commas and blanks and skips empty pieces. For "1:2/3, 1:2/4" the first piece
    // raises count to 1, the gap after the comma is empty, and the second address is then refused
    // for SETTING_ADDRESS but accepted for SETTING_ADDRESSES.
    size_t at = 0, count = 0;
    while (at < n) {
      size_t end = at;
      while (end < n && v[end] != ',' && !lineblank(v[end])) end++;
      if (end > at) {
        FtnAddr a;
        if (!parseftn(v + at, end - at, &a) || (k.text == SETTING_ADDRESS && count > 0)) {
          snprintf(why, size, "%s",
                   k.text == SETTING_ADDRESS
                       ? "one FTN address (zone:net/node[.point][@domain])"
                       : "FTN addresses (zone:net/node[.point][@domain]) separated by commas");
          return false;
        }
        count++;
      }
      at = end + 1;
    }
  }
  if (k.text == SETTING_MEMBERS && !memberlist(v, n)) {
    snprintf(why, size, "%s",
             "FTN addresses, each with its key of 64 hexadecimal digits after a blank, "
             "separated by commas");
    return false;
  }
  if (k.text == SETTING_LINK) {
    // The page puts it in an href as it is: no blank, quote or angle
    // bracket, and a scheme that leads to the board, never a script.
    bool ok = false;
    for (const char* scheme : {"telnet://", "ssh://", "http://", "https://"})
      if (n > strlen(scheme) && isword(v, strlen(scheme), scheme)) ok = true;
    // Control bytes and 0x7F were refused above. The unsigned comparison here adds the bytes from
    // 0x80 up, so a link is plain ASCII.
    for (size_t i = 0; i < n; i++)
      if (v[i] == ' ' || v[i] == '"' || v[i] == '\'' || v[i] == '<' || v[i] == '>' ||
          static_cast<unsigned char>(v[i]) > 0x7E)
        ok = false;
    if (!ok) {
      snprintf(why, size, "an address that starts telnet://, ssh://, http:// or https://");
      return false;
    }
  }
  if (k.text == SETTING_PATH && v[0] != '/') {
    snprintf(why, size, "an absolute path");
    return false;
  }
  return true;
}

// A league text into its field.
bool leaguevalue(const Key& k, const char* v, size_t vlen, Settings* s, Failure* err) {
  char why[120];
  if (!checktext(k, v, vlen, why, sizeof why)) {
    // The value is a stretch of the file's text with no terminator of its own, so it is printed by
    // length, and at most 40 bytes of it.
    err->fail("%s must be %s, not \"%.*s\"", k.name, why, static_cast<int>(vlen > 40 ? 40 : vlen),
              v);
    return false;
  }
  unsigned char* field = reinterpret_cast<unsigned char*>(s) + k.offset;
  // Clearing the whole field supplies the terminator after the copied bytes. It matters most for
  // league_members, where settingsclear sets only the first byte and leaves the rest undefined in
  // a local Settings.
  memset(field, 0, k.width);
  memcpy(field, v, vlen);
  return true;
}

}  // namespace

// Gives the table's default, whatever the file has set since.
uint32_t settingstart(const char* name) {
  return kKeys[keyindex(name)].start;
}

// settingsclear and parsesettings both treat league_members as the end of the struct, so a field
// declared after it would be neither cleared nor copied. The comparison with the alignment leaves
// room for padding at the end.
static_assert(sizeof(Settings) - offsetof(Settings, league_members) -
                      sizeof Settings::league_members <
                  alignof(Settings),
              "league_members is the last field of Settings");

namespace {

// The settings at their defaults: every field zero but the keys' start
// values, league_members empty.
void settingsclear(Settings& s) {
  // The memset must come before the loop: store skips text rows, so this is what empties them, and
  // it also sets bulletin_count to 0.
  memset(&s, 0, offsetof(Settings, league_members));
  s.league_members[0] = 0;
  for (size_t i = 0; i < kKeyCount; i++) store(s, kKeys[i], kKeys[i].start);
}

}  // namespace

void settingsreset() {
  settingsclear(settings);
}

// Takes the text line by line: cuts the comment, splits at the equals sign, finds the row and
// stores the value by its kind. The first fault ends the reading with false, and the global
// settings then stay as they were before the call.
bool parsesettings(const char* name, const char* text, size_t n, Failure* err) {
  Settings s;
  settingsclear(s);
  // Holds the line on which each key was set. Lines count from 1, so 0 means the key has not been
  // given.
  int seen[kKeyCount] = {};
  const size_t warnkey = keyindex("idle_warn"), endkey = keyindex("idle_end");
  size_t pos = 0;
  // An editor's UTF-8 mark at the start is no part of the first name.
  if (n >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
  for (int line = 1; pos < n; line++) {
    // Set before anything on the line is looked at, so that each failure below carries the right
    // line number.
    err->at(name, line);
    // A line ends at LF, CR LF or a CR alone, as editors on any system
    // write them.
    size_t end = pos;
    while (end < n && text[end] != '\n' && text[end] != '\r') end++;
    Scan l{text + pos, text + end};
    // Steps over two bytes for CR LF and one otherwise, so a CR LF pair counts as one line. A last
    // line with no line end puts pos at n + 1, which ends the loop too.
    pos = end + (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    // The comment is cut before the equals sign is looked for, so "# a = b" is an empty line. It
    // also means that no value can contain a '#', quoted or not.
    const char* hash = static_cast<const char*>(memchr(l.p, '#', l.size()));
    if (hash) l.end = hash;
    l.trim();
    if (l.done()) continue;
    // Splits at the first equals sign; later ones belong to the value, as in a link with a query.
    const char* eq = static_cast<const char*>(memchr(l.p, '=', l.size()));
    if (!eq) {
      err->fail("expected a line of the form name = value");
      return false;
    }
    Scan key{l.p, eq}, value{eq + 1, l.end};
    key.trim();
    value.trim();
    const char* p = key.p;
    size_t klen = key.size();
    const char* v = value.p;
    size_t vlen = value.size();
    size_t which = kKeyCount;
    for (size_t i = 0; i < kKeyCount; i++)
      if (isword(p, klen, kKeys[i].name)) which = i;
    if (which == kKeyCount) {
      err->fail("unknown setting \"%.*s\"", static_cast<int>(klen > 40 ? 40 : klen), p);
      return false;
    }
    const Key& k = kKeys[which];
    // The bulletin key may come again because each line adds an entry; filevalue limits how many.
    if (seen[which] && k.text != SETTING_BULLETIN) {
      err->fail("%s is set again (first on line %d)", k.name, seen[which]);
      return false;
    }
    seen[which] = line;
    int vshow = static_cast<int>(vlen > 40 ? 40 : vlen);
    // Relies on the order of the SETTING_ enum: kinds from SETTING_NAME up are checked and copied
    // by leaguevalue, and the two below it go to filevalue. A new kind must be numbered on the
    // right side.
    if (k.text >= SETTING_NAME) {
      if (!leaguevalue(k, v, vlen, &s, err)) return false;
      continue;
    }
    if (k.text) {
      if (!filevalue(k, v, vlen, &s, err)) return false;
      continue;
    }
    if (k.words) {
      size_t i = 0;
      while (k.words[i] && !isword(v, vlen, k.words[i])) i++;
      if (!k.words[i]) {
        char list[80];
        wordlist(k, list, sizeof list);
        err->fail("%s must be %s, not \"%.*s\"", k.name, list, vshow, v);
        return false;
      }
      store(s, k, static_cast<uint32_t>(i));
      continue;
    }
    // Digits alone, five at the most: no sign, no blank inside.
    int64_t number;
    // The done() test refuses what is left after the digits, so "12x" fails and is not read as 12.
    if (!value.number(k.lo, k.hi, &number, {0, 5, SIGN_NONE}) || !value.done()) {
      err->fail("%s must be a whole number from %u to %u, not \"%.*s\"", k.name,
                static_cast<unsigned>(k.lo), static_cast<unsigned>(k.hi), vshow, v);
      return false;
    }
    store(s, k, static_cast<uint32_t>(number));
  }
  // Waits until the whole text is read, because the two keys may come in either order or one may
  // be left out. With only "idle_warn = 300" the default idle_end of 300 still applies, and the
  // pair is refused.
  if (s.idle_warn >= s.idle_end) {
    // Blames the later of the two lines. A key that was not given counts as 0, so the one that was
    // given is named; the defaults, 240 and 300, cannot clash by themselves.
    err->at(name, seen[warnkey] > seen[endkey] ? seen[warnkey] : seen[endkey]);
    err->fail("idle_warn (%u seconds) must be less than idle_end (%u seconds)",
              static_cast<unsigned>(s.idle_warn), static_cast<unsigned>(s.idle_end));
    return false;
  }
  // Copies in two parts, so that of the large last field only the text in use and its terminator
  // are written. Bytes beyond the terminator may be left from earlier and mean nothing.
  memcpy(&settings, &s, offsetof(Settings, league_members));
  size_t members = strnlen(s.league_members, sizeof s.league_members - 1);
  memcpy(settings.league_members, s.league_members, members);
  settings.league_members[members] = 0;
  return true;
}

bool loadsettings(const char* path, Failure* err) {
  // A settings file is a few lines; anything larger is not one.
  constexpr long kMax = 64 * 1024;
  WholeFile w;
  switch (osreadwhole(path, OPEN_READ | SHARE_DENY_NONE, kMax, &w)) {
    case WHOLE_MISSING:
      // Leaves the settings as they stand, so the start values must already be in place, through
      // settingsreset, for a door without the file.
      return true;
    case WHOLE_TOO_LARGE:
      return err->say("%s: not a settings file (larger than %ld bytes)", path, kMax);
    case WHOLE_FAILED:
      if (oserror() == DOSERR_NOT_A_FILE) return err->say("%s: %s", path, oserrortext(oserror()));
      return err->say("%s: cannot be read (DOS error %d)", path, oserror());
    default:
      return parsesettings(path, w.bytes, w.n, err);
  }
}

namespace {

// Appends to out as snprintf does, counting what did not fit.
void append(char* out, size_t size, size_t* used, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

void append(char* out, size_t size, size_t* used, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Once the text has outgrown the buffer, vsnprintf gets a null pointer and size 0 and only
  // counts. With size 10 and 8 used, "abcd" writes "a" and a terminator, used becomes 12, and
  // later calls write nothing.
  char* at = *used < size ? out + *used : nullptr;
  int w = vsnprintf(at, at ? size - *used : 0, fmt, ap);
  va_end(ap);
  if (w > 0) *used += static_cast<size_t>(w);
}

}  // namespace

size_t defaultsettingstext(char* out, size_t size) {
  if (size > 0) out[0] = 0;
  size_t used = 0;
  append(out, size, &used, "%s",
         "# MINDLOT.INI: the settings of the Mindlot door in this directory, each\n"
         "# key at its default (a key left out has its default too) but the log\n"
         "# and a score bulletin, which are on. A line is\n"
         "# name = value; # starts a comment; names ignore letter case. An\n"
         "# unknown name, a name given twice or a bad value stops the door with\n"
         "# a message naming this file and the line. See mindlot(6).\n");
  for (size_t i = 0; i < kKeyCount; i++) {
    const Key& k = kKeys[i];
    append(out, size, &used, "\n");
    // Puts "# " before each line of the row's comment. A last line without a line end is printed
    // too, after which c rests on the terminator and the loop ends.
    for (const char* c = k.comment; *c;) {
      const char* nl = strchr(c, '\n');
      size_t n = nl ? static_cast<size_t>(nl - c) : strlen(c);
      append(out, size, &used, "# %.*s\n", static_cast<int>(n), c);
      c += n + (nl ? 1 : 0);
    }
    // Must be tested before the plain k.text branch: these rows have no setup value to print. The
    // line written, a name with nothing after the equals sign, reads back as unset because
    // checktext accepts an empty value.
    if (k.text >= SETTING_NAME) {
      append(out, size, &used, "# Unset by default.\n%s =\n", k.name);  // to be filled in
    } else if (k.text) {
      append(out, size, &used, "%s = %s\n", k.name, k.setup);
    } else if (k.words) {
      char list[80];
      wordlist(k, list, sizeof list);
      // The start value serves as an index into the words, so a choice row's start must be the
      // position of one of them.
      append(out, size, &used, "# One of %s.\n%s = %s\n", list, k.name, k.words[k.start]);
    } else {
      append(out, size, &used, "# A whole number from %u to %u.\n%s = %u\n",
             static_cast<unsigned>(k.lo), static_cast<unsigned>(k.hi), k.name,
             static_cast<unsigned>(k.start));
    }
  }
  // A result of size or more tells the caller that the text in out was cut.
  return used;
}
