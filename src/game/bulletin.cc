// The score list as the host's bulletins: ANSI (the door's colours) and
// plain text made by the output engine itself, so they show exactly what
// the door shows, and a web page made from the same colour codes. The
// sysop's `mindlot scores` writes one; the `bulletin` lines of MINDLOT.INI
// name files that every game which changes the list (or, without a list,
// the high score) rewrites, each to FILE.TMP and renamed over FILE under
// SCORES.LCK, so a host that shows the file at any moment shows a whole
// one, and two games that end together leave the later list.
//
// The web page is one file: its style in the page, no script, no font or
// picture to fetch. The list is a table with column headers (scope="col")
// and each caller's name as the header of its row, which is what screen
// readers announce; it narrows to a phone's width by wrapping a long name
// rather than scrolling sideways. Colours are the VGA palette's for the
// attributes of the door's table (attrcolour of SCORE_TITLE and the rest).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "league/league.h"
#include "session/log.h"
#include "session/settings.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// A bulletin as made, before it is written.
struct Bulletin {
  char bytes[64 * 1024];
  size_t len;
  bool full;  // it did not fit: not written
};
Bulletin bulletin;

void bulletinwrite(const char* p, size_t n) {
  if (n > sizeof bulletin.bytes - bulletin.len) {
    bulletin.full = true;
    return;
  }
  memcpy(bulletin.bytes + bulletin.len, p, n);
  bulletin.len += n;
}
void bulletinflush() {}

void pageput(const char* s) {
  bulletinwrite(s, strlen(s));
}

void pageprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void pageprintf(const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0 || n >= static_cast<int>(sizeof text))
    bulletin.full = true;
  else
    bulletinwrite(text, static_cast<size_t>(n));
}

// The CSS colour of a run of the table's codes, from the door's grey.
const char* codecolour(const char* codes, uint8_t base = 7) {
  return attrcolour(codedattr(base, codes));
}

// The high score alone, for a door without a score list.
void showrecord() {
  HighScore rec;
  if (!readhighscore(&rec)) {
    printcoded("%sNo high score yet.\r\n", SCORE_EMPTY);
    return;
  }
  // The record's lines end in their line feeds, which the caller's console
  // sends as CR LF; a bulletin is written as it is made.
  rec.name[strcspn(rec.name, "\r\n")] = 0;
  foldforeign(rec.name);  // the holder's name is another caller's
  rec.date[strcspn(rec.date, "\r\n")] = 0;
  char date[sizeof rec.date + 2];
  showndate(rec.date, date, sizeof date);
  printcoded("\001h\001mMindlot Expert \001g: \001w%s\r\n", rec.name);
  printcoded("\001h\001mDate/Time Created \001g: \001w%s\r\n", date);
  printcoded("\001h\001mHighscore         \001g: \001w%ld\r\n", static_cast<long>(rec.score));
}

// The BBS the page is of: bbs_name, else the league's name for it.
const char* pagebbs() {
  return settings.bbs_name[0] ? settings.bbs_name : settings.league_bbs;
}

// The page's head: its title (the BBS's name first) and style, and above
// the page's own heading the BBS's name, a link to the board where
// bbs_link gives one.
void pagehead(const char* title) {
  char t[200], bbs[sizeof settings.bbs_name * 8], link[sizeof settings.bbs_link * 8];
  htmltext(title, t, sizeof t);
  htmltext(pagebbs(), bbs, sizeof bbs);
  htmltext(settings.bbs_link, link, sizeof link);
  const char* back = attrbackground(7);
  const char* text = attrcolour(7);
  const char* head = codecolour(SCORE_TITLE);
  const char* place = codecolour(SCORE_PLACE);
  const char* name = codecolour(SCORE_NAME, codedattr(7, SCORE_PLACE));
  const char* colon = codecolour(SCORE_COLON, codedattr(7, SCORE_TITLE));
  pageprintf(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>%s%s%s</title>\n<style>\n"
      "html{background:%s;color:%s}\n"
      "body{margin:0 auto;max-width:44rem;padding:1rem;"
      "font:1rem/1.5 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n"
      "h1{color:%s;font-size:1.4rem;margin:0 0 1rem}\n"
      "table{border-collapse:collapse;width:100%%}\n"
      "th,td{padding:.2rem .5rem;text-align:left;vertical-align:top;white-space:nowrap}\n"
      "tbody th{white-space:normal;overflow-wrap:anywhere;width:100%%}\n"
      "thead th{color:%s;border-bottom:1px solid %s}\n"
      ".place{color:%s;text-align:right}\n"
      "tbody th,tbody td{color:%s;font-weight:normal}\n"
      ".num{text-align:right}\n"
      ".title{color:%s}\n.colon{color:%s}\n.name{color:%s}\n"
      "a{color:%s}\n.bbs{color:%s;margin:0 0 .5rem}\nfooter{margin-top:1.5rem}\n"
      "@media (max-width:30rem){body{padding:.5rem;font-size:.8rem}th,td{padding:.2rem .25rem}}\n"
      "</style>\n</head>\n<body>\n",
      bbs, bbs[0] ? ": " : "", t, back, text, head, head, head, place, name, head, colon, name,
      name, place);
  if (bbs[0] && link[0])
    pageprintf("<header><p class=\"bbs\"><a href=\"%s\">%s</a></p></header>\n", link, bbs);
  else if (bbs[0])
    pageprintf("<header><p class=\"bbs\">%s</p></header>\n", bbs);
  pageput("<main>\n");
}

// The page's foot: when it was written, which a visitor reads as how
// fresh the list is (every game that changes the list writes it again),
// and the way back to the board.
void pagefoot() {
  DateTime now;
  clockdate(&now);
  pageput("</main>\n<footer>\n");
  pageprintf(
      "<p>Updated <time datetime=\"%04d-%02d-%02dT%02d:%02d\">%04d-%02d-%02d "
      "%02d:%02d</time></p>\n",
      now.year, now.month, now.day, now.hour, now.minute, now.year, now.month, now.day, now.hour,
      now.minute);
  if (settings.bbs_link[0]) {
    char bbs[sizeof settings.bbs_name * 8], link[sizeof settings.bbs_link * 8];
    htmltext(pagebbs()[0] ? pagebbs() : "the board", bbs, sizeof bbs);
    htmltext(settings.bbs_link, link, sizeof link);
    pageprintf("<p><a href=\"%s\">Call %s</a> to play.</p>\n", link, bbs);
  }
  pageput("</footer>\n</body>\n</html>\n");
}

// A season's best games on the page, each with its BBS (from bbses).
void leaguebestpage(const std::vector<LeagueEntry>& best, const std::vector<LeagueBbs>& bbses,
                    uint8_t top) {
  if (best.empty()) {
    pageput("<p>No games in the league yet.</p>\n");
    return;
  }
  pageput(
      "<table>\n<thead>\n<tr><th scope=\"col\" class=\"num\">No.</th><th scope=\"col\">Name</th>"
      "<th scope=\"col\" class=\"num\">Score</th><th scope=\"col\">BBS</th></tr>\n</thead>\n"
      "<tbody>\n");
  for (size_t i = 0; i < best.size() && i < top; i++) {
    const LeagueEntry& e = best[i];
    const LeagueBbs* b = nullptr;
    for (const LeagueBbs& x : bbses)
      if (sameftn(x.addr, e.addr)) b = &x;
    char name[LEAGUE_USER_SIZE * 8], bbs[LEAGUE_BBS_SIZE * 8];
    htmltext(e.game.name, name, sizeof name);
    htmltext(b ? b->name : "?", bbs, sizeof bbs);
    pageprintf(
        "<tr><td class=\"place\">%u</td><th scope=\"row\" class=\"name\">%s</th>"
        "<td class=\"num\">%ld</td><td>%s</td></tr>\n",
        static_cast<unsigned>(i + 1), name, static_cast<long>(e.game.score), bbs);
  }
  pageput("</tbody>\n</table>\n");
}

// A season's BBS standings on the page.
void leaguestandingspage(const std::vector<LeagueBbs>& bbses, uint8_t top) {
  if (bbses.empty()) return;
  pageput(
      "<h1>BBS standings</h1>\n<table>\n<thead>\n<tr><th scope=\"col\" class=\"num\">No.</th>"
      "<th scope=\"col\">BBS</th><th scope=\"col\" class=\"num\">Games</th>"
      "<th scope=\"col\" class=\"num\">Points</th></tr>\n</thead>\n<tbody>\n");
  for (size_t i = 0; i < bbses.size() && i < top; i++) {
    const LeagueBbs& b = bbses[i];
    char bbs[LEAGUE_BBS_SIZE * 8];
    htmltext(b.name, bbs, sizeof bbs);
    pageprintf(
        "<tr><td class=\"place\">%u</td><th scope=\"row\" class=\"name\">%s</th>"
        "<td class=\"num\">%lu</td><td class=\"num\">%lld</td></tr>\n",
        static_cast<unsigned>(i + 1), bbs, static_cast<unsigned long>(b.games),
        static_cast<long long>(b.points));
  }
  pageput("</tbody>\n</table>\n");
}

// The league's table on the page, after the door's own list: its best
// games with each one's BBS and the BBSes' standings, then the season that
// ended last.
void showleaguepage() {
  if (!settings.league[0]) return;
  LeagueTable t;
  char league[LEAGUE_NAME_SIZE * 8];
  htmltext(settings.league, league, sizeof league);
  if (!readleaguetable(&t)) {
    pageprintf("<h1>%s</h1>\n<p>No league table has come from the hub yet.</p>\n", league);
    return;
  }
  uint8_t top = settings.league_top < t.top ? settings.league_top : t.top;
  if (strcmp(t.season, "all") != 0)
    pageprintf("<h1>%s, season %s: best games of the league</h1>\n", league, t.season);
  else
    pageprintf("<h1>%s: best games of the league</h1>\n", league);
  leaguebestpage(t.best, t.bbses, top);
  leaguestandingspage(t.bbses, top);
  if (t.past.season[0]) {
    pageprintf("<h1>%s, season %s (ended): best games</h1>\n", league, t.past.season);
    leaguebestpage(t.past.best, t.past.bbses, top);
    leaguestandingspage(t.past.bbses, top);
  }
  pageprintf("<p>Table %lu of %04d-%02d-%02d %02d:%02d</p>\n", static_cast<unsigned long>(t.seq),
             t.made.year, t.made.month, t.made.day, t.made.hour, t.made.minute);
}

// The list as a web page.
void showpage(const ScoreList& list, uint8_t keep, bool monthly) {
  char title[80];
  if (monthly && list.year != 0)
    snprintf(title, sizeof title, "Best games of %s %u", monthname(list.month),
             static_cast<unsigned>(list.year));
  else
    snprintf(title, sizeof title, "Best games of Mindlot");
  pagehead(title);
  pageprintf("<h1>%s</h1>\n", title);
  if (list.count == 0) {
    pageput("<p>No games on the list yet.</p>\n");
  } else {
    pageput(
        "<table>\n<thead>\n<tr><th scope=\"col\" class=\"num\">No.</th><th scope=\"col\">Name</th>"
        "<th scope=\"col\" class=\"num\">Score</th><th scope=\"col\">Date</th></tr>\n"
        "</thead>\n<tbody>\n");
    for (int i = 0; i < list.count && i < keep; i++) {
      const ScoreEntry& e = list.entries[i];
      char name[sizeof e.name * 8];
      htmltext(e.name, name, sizeof name);
      pageprintf(
          "<tr><td class=\"place\">%d</td><th scope=\"row\" class=\"name\">%s</th>"
          "<td class=\"num\">%ld</td><td><time datetime=\"%04u-%02u-%02uT%02u:%02u\">"
          "%04u-%02u-%02u</time></td></tr>\n",
          i + 1, name, static_cast<long>(e.score), static_cast<unsigned>(e.year),
          static_cast<unsigned>(e.month), static_cast<unsigned>(e.day),
          static_cast<unsigned>(e.hour), static_cast<unsigned>(e.minute),
          static_cast<unsigned>(e.year), static_cast<unsigned>(e.month),
          static_cast<unsigned>(e.day));
    }
    pageput("</tbody>\n</table>\n");
  }
  if (list.has_honour) {
    const ScoreEntry& h = list.honour;
    char name[sizeof h.name * 8];
    htmltext(h.name, name, sizeof name);
    pageprintf(
        "<p class=\"champion\"><span class=\"title\">Champion of %s %u</span> "
        "<span class=\"colon\">:</span> <span class=\"name\">%s with %ld</span></p>\n",
        monthname(h.month), static_cast<unsigned>(h.year), name, static_cast<long>(h.score));
  }
  showleaguepage();
  pagefoot();
}

// The high score alone as a web page.
void showrecordpage() {
  pagehead("Mindlot high score");
  pageput("<h1>Mindlot high score</h1>\n");
  HighScore rec;
  if (!readhighscore(&rec)) {
    pageput("<p>No high score yet.</p>\n");
  } else {
    char name[sizeof rec.name * 8], date[sizeof rec.date * 8], shown[sizeof rec.date + 2];
    htmltext(rec.name, name, sizeof name);
    showndate(rec.date, shown, sizeof shown);
    htmltext(shown, date, sizeof date);
    pageprintf(
        "<table>\n<thead>\n<tr><th scope=\"col\">Name</th><th scope=\"col\">Set</th>"
        "<th scope=\"col\" class=\"num\">Score</th></tr>\n</thead>\n<tbody>\n"
        "<tr><th scope=\"row\" class=\"name\">%s</th><td>%s</td><td class=\"num\">%ld</td></tr>\n"
        "</tbody>\n</table>\n",
        name, date, static_cast<long>(rec.score));
  }
  showleaguepage();
  pagefoot();
}

// Makes the bulletin of form into the buffer from list (nullptr without a
// score list). The ANSI and plain forms come out of the output engine with
// the console's writer swapped for the buffer's; the engine's and the
// session's state the game had are put back, so a bulletin made between a
// game's screens changes none of them.
void makebulletin(const ScoreList* list, uint8_t form) {
  bulletin.len = 0;
  bulletin.full = false;
  bool monthly = settings.score_reset == SCORE_RESET_MONTHLY;
  if (form == BULLETIN_HTML) {
    if (list)
      showpage(*list, settings.score_list, monthly);
    else
      showrecordpage();
    return;
  }
  static OutState saved_out;
  saved_out = out;
  PlatformOps saved = platform;
  uint8_t flags = session.term_flags, aborted = kbd.aborted;
  int8_t rows = session.rows;
  platform.conwrite = bulletinwrite;
  platform.conflush = bulletinflush;
  session.term_flags = form == BULLETIN_ANSI ? TERM_ANSI | TERM_COLOR : 0;
  session.rows = 0;  // no screen-full pause
  kbd.aborted = 0;
  out.cur_attr = 0;
  // The host's menus show the bulletin's bytes as they are, to every kind
  // of terminal.
  out.raw8 = true;
  setattr(7);
  if (list)
    showscores(*list, settings.score_list, monthly, -1);
  else
    showrecord();
  // With the league on, its table follows the door's own list.
  if (settings.league[0]) {
    printcoded("\r\n");
    showleague(false);
  }
  setattr(7);
  platform = saved;
  session.term_flags = flags;
  session.rows = rows;
  kbd.aborted = aborted;
  out = saved_out;
}

// Writes the buffer to path through path.TMP renamed into place, or to
// standard output (DOS handle 1) when path is null. The caller holds the
// list's lock, which makes the temporary file's name its own (made anew,
// never through what stands there); a bulletin is for the host's menus,
// which anyone may read.
bool savebulletin(const char* path) {
  if (bulletin.full) return false;
  if (!path) return oswrite(1, bulletin.bytes, bulletin.len) == static_cast<long>(bulletin.len);
  char tmp[512];
  if (snprintf(tmp, sizeof tmp, "%s.TMP", path) >= static_cast<int>(sizeof tmp)) return false;
  return osreplacewhole(path, tmp, MODE_PUBLIC, bulletin.bytes, bulletin.len);
}

}  // namespace

void writebulletins(const ScoreList* list) {
  if (settings.bulletin_count == 0) return;
  static ScoreList read;
  if (!list && settings.score_list > 0) {
    if (!readscores(&read)) {
      logline("bulletins not written: SCORES.DAT cannot be read");
      return;
    }
    list = &read;
  }
  for (uint8_t i = 0; i < settings.bulletin_count; i++) {
    const BulletinSetting& b = settings.bulletins[i];
    makebulletin(list, b.form);
    if (!savebulletin(b.path))
      logline("bulletin %s cannot be written: %s", b.path,
              bulletin.full ? "larger than 64K" : oserrortext(oserror()));
  }
}

void updatebulletins() {
  if (settings.bulletin_count == 0) return;
  FileHandle lock(takedoorlock(SCORE_LIST_FILES.lock));
  if (!lock.ok()) {
    logline("bulletins not written: %s is held by another node", SCORE_LIST_FILES.lock);
    return;
  }
  writebulletins(nullptr);
}

namespace {

// Why there is no list to write: the directory looked in, and the setting
// of which file turns the list on.
void scorelistoff() {
  char cwd[512];
  if (!oscwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "the current directory");
  if (osfind(SETTINGS_FILE, nullptr))
    printplain(
        "The score list is off: score_list is 0 in %s/%s. Set score_list = 10 there (the number "
        "of best games it keeps) to turn it on; until then a bulletin line there writes the high "
        "score alone.\r\n",
        cwd, SETTINGS_FILE);
  else if (osfind("MINDLOT.CFG", nullptr))
    printplain(
        "The score list is off: %s has no %s, so score_list is at its default, 0. Put score_list "
        "= 10 (the number of best games it keeps) in %s/%s to turn it on.\r\n",
        cwd, SETTINGS_FILE, cwd, SETTINGS_FILE);
  else
    printplain(
        "%s is not a door directory: it holds neither %s nor MINDLOT.CFG. Run mindlot scores in "
        "the door directory (the one mindlot setup made), where score_list in %s turns the list "
        "on.\r\n",
        cwd, SETTINGS_FILE, SETTINGS_FILE);
}

}  // namespace

int scorescommand(int argc, char** argv) {
  uint8_t form = BULLETIN_ANSI;
  const char* path = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--ansi") == 0) {
      form = BULLETIN_ANSI;
    } else if (strcmp(argv[i], "--plain") == 0) {
      form = BULLETIN_PLAIN;
    } else if (strcmp(argv[i], "--html") == 0) {
      form = BULLETIN_HTML;
    } else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      printplain("Usage: MINDLOT scores [--ansi|--plain|--html] [--out FILE]\r\n");
      return EXIT_FAILED;
    }
  }
  Failure err;
  if (!loadsettings(SETTINGS_FILE, &err)) {
    printplain("%s\r\n", err.text);
    return EXIT_FAILED;
  }
  if (settings.score_list == 0 && !settings.league[0]) {
    scorelistoff();
    return EXIT_FAILED;
  }
  // Two sysops' runs at once, or a run and a game's bulletins, would share
  // the temporary file; the list's own lock keeps them apart.
  FileHandle lock(takedoorlock(SCORE_LIST_FILES.lock));
  static ScoreList list;
  if (!lock.ok() || !readscores(&list)) {
    printplain("Error reading file -> SCORES.DAT\r\n");
    return EXIT_FAILED;
  }
  // Without a list (the league on alone) the high score stands for it.
  makebulletin(settings.score_list > 0 ? &list : nullptr, form);
  if (!savebulletin(path)) {
    const char* why = bulletin.full ? "larger than 64K" : oserrortext(oserror());
    if (path) {
      ShownPath shown(path);
      printplain("Error writing to file -> %s\r\n%s: %s\r\n", shown.text, shown.text, why);
    } else {
      printplain("Error writing to file -> standard output\r\n%s\r\n", why);
    }
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}
