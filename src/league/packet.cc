// The member's packet of games, the lines both league files share (games,
// names, the end line with its CRC) and the buffer they are written into.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "league/league.h"
#include "league/lines.h"

// Builds and reads the league's text lines. Writers append through bufprintf, whose failed flag
// sticks, so a whole file can be written without a check per line and the flag tested once at the
// end; bufend then closes the text with a checksum of everything before it. Reading takes the
// fields in the same fixed order they were written, and parsegame and leaguename turn away values
// out of range before anything reaches the caller.
bool leaguecrc(uint32_t* crc, const void* p, size_t n) {
  return oscrc32(crc, p, n);
}

void bufprintf(LeagueBuf& b, const char* fmt, ...) {
  if (b.failed) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int w = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // The longest line is 511 characters, since vsnprintf returns the length it wanted and 512 or
  // more means the text was cut. A refused line leaves the bytes and len as they were.
  if (w < 0 || static_cast<size_t>(w) >= sizeof line || b.len + static_cast<size_t>(w) > b.max) {
    b.failed = true;
    return;
  }
  size_t n = static_cast<size_t>(w);
  if (b.len + n > b.cap) {
    // Doubling keeps the copying low as lines are added: with 4090 bytes held in 4096, a line of
    // 20 needs 4110 and the capacity becomes 8192. Only len is held to max; the capacity may pass
    // it.
    size_t cap = b.cap ? b.cap * 2 : 4096;
    while (cap < b.len + n) cap *= 2;
    std::unique_ptr<char[]> grown(new char[cap]);
    if (b.len) memcpy(grown.get(), b.bytes.get(), b.len);
    b.bytes = std::move(grown);
    b.cap = cap;
  }
  memcpy(b.bytes.get() + b.len, line, n);
  b.len += n;
}

// The caller's count leaves out the end line itself, and the CRC covers only the bytes already in
// the buffer. An empty buffer skips the checksum call and writes a CRC of 0.
void bufend(LeagueBuf& b, uint32_t lines) {
  uint32_t crc = 0;
  if (b.len && !leaguecrc(&crc, b.bytes.get(), b.len)) {
    b.failed = true;
    return;
  }
  bufprintf(b, "end %lu %08lX\n", static_cast<unsigned long>(lines),
            static_cast<unsigned long>(crc));
}

bool leaguename(const char* s, size_t n, size_t size) {
  // The test for n == 0 must come first, as s[n - 1] would otherwise read before the name.
  // Refusing n == size keeps a byte for the terminator.
  if (n == 0 || n >= size || s[0] == ' ' || s[n - 1] == ' ') return false;
  for (size_t i = 0; i < n; i++) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail as
    // control characters.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
  }
  return true;
}

// The name goes last because it may hold spaces, as in "1200 2024-03-05 09:07 2 g Ann Lee";
// parsegame takes all that is left as the name.
void formatgame(const LeagueGame& g, char* out, size_t size) {
  snprintf(out, size, "%ld %04u-%02u-%02u %02u:%02u %u %c %s", static_cast<long>(g.score),
           static_cast<unsigned>(g.year), static_cast<unsigned>(g.month),
           static_cast<unsigned>(g.day), static_cast<unsigned>(g.hour),
           static_cast<unsigned>(g.minute), static_cast<unsigned>(g.node), g.challenge ? 'c' : 'g',
           g.name);
}

bool parsegame(const char* s, size_t n, LeagueGame* g) {
  Cursor c{s, s + n};
  long long score, year, month, day, hour, minute, node;
  // The lowest score is spelled as a subtraction because 2147483648 does not fit a 32-bit long.
  if (!c.number(0, -2147483647L - 1, 2147483647L, &score) || !c.lit(' ') ||
      !c.number(4, 1, 9999, &year) || !c.lit('-') || !c.number(2, 1, 12, &month) || !c.lit('-') ||
      !c.number(2, 1, 31, &day) || !c.lit(' ') || !c.number(2, 0, 23, &hour) || !c.lit(':') ||
      !c.number(2, 0, 59, &minute) || !c.lit(' ') || !c.number(0, 0, 255, &node) || !c.lit(' '))
    return false;
  if (c.p >= c.end || (*c.p != 'c' && *c.p != 'g')) return false;
  uint8_t challenge = *c.p++ == 'c';
  if (!c.lit(' ')) return false;
  size_t len = static_cast<size_t>(c.end - c.p);
  if (!leaguename(c.p, len, LEAGUE_USER_SIZE)) return false;
  // Zeroing the game first is what terminates the name, which is copied below without a NUL.
  LeagueGame r{};
  r.score = static_cast<int32_t>(score);
  r.year = static_cast<uint16_t>(year);
  r.month = static_cast<uint8_t>(month);
  r.day = static_cast<uint8_t>(day);
  r.hour = static_cast<uint8_t>(hour);
  r.minute = static_cast<uint8_t>(minute);
  r.node = static_cast<uint8_t>(node);
  r.challenge = challenge;
  memcpy(r.name, c.p, len);
  *g = r;
  return true;
}

// Nothing is returned: the caller learns from out.failed whether the packet is complete.
void writepacket(const LeaguePacket& p, LeagueBuf& out) {
  char from[40], to[40], game[128];
  formatftn(p.from, from, sizeof from);
  formatftn(p.to, to, sizeof to);
  bufprintf(out, "MINDLOT-LEAGUE-PACKET %d\n", LEAGUE_VERSION);
  bufprintf(out, "league %s\n", p.league);
  bufprintf(out, "from %s\n", from);
  bufprintf(out, "to %s\n", to);
  bufprintf(out, "seq %lu\n", static_cast<unsigned long>(p.seq));
  bufprintf(out, "bbs %s\n", p.bbs);
  bufprintf(out, "pack %08lX\n", static_cast<unsigned long>(p.pack));
  bufprintf(out, "floor %lu\n", static_cast<unsigned long>(p.floor));
  bufprintf(out, "table %lu\n", static_cast<unsigned long>(p.table));
  for (const LeagueGame& g : p.games) {
    formatgame(g, game, sizeof game);
    bufprintf(out, "game %s\n", game);
  }
  // Nine header lines come before the games, so a packet of three games counts 12.
  bufend(out, static_cast<uint32_t>(9 + p.games.size()));
}

bool readpacket(const char* bytes, size_t n, LeaguePacket* p, Failure* err) {
  Lines in{err};
  if (!in.start(bytes, n, "MINDLOT-LEAGUE-PACKET", LEAGUE_FILE_MAX, LEAGUE_VERSION)) return false;
  // Fields gather in a local packet, so *p is untouched when any line is refused.
  LeaguePacket r{};
  Cursor c;
  if (!in.field("league", &c) || !leaguename(c.p, c.size(), sizeof r.league))
    return in.fail("no league name");
  memcpy(r.league, c.p, c.size());
  if (!in.field("from", &c) || !parseftn(c.p, c.size(), &r.from))
    return in.fail("no sender's address");
  if (!in.field("to", &c) || !parseftn(c.p, c.size(), &r.to)) return in.fail("no hub's address");
  long long v;
  // Numbers start at 1, above the 0 a newly added BBS holds in the table; floor and table may be
  // 0.
  if (!in.field("seq", &c) || !c.number(0, 1, 0xFFFFFFFFL, &v) || !c.done())
    return in.fail("no sequence number");
  r.seq = static_cast<uint32_t>(v);
  if (!in.field("bbs", &c) || !leaguename(c.p, c.size(), sizeof r.bbs))
    return in.fail("no BBS name");
  memcpy(r.bbs, c.p, c.size());
  if (!in.field("pack", &c) || !c.hex(&r.pack)) return in.fail("no pack checksum");
  if (!in.field("floor", &c) || !c.number(0, 0, 0xFFFFFFFFL, &v) || !c.done())
    return in.fail("no floor");
  r.floor = static_cast<uint32_t>(v);
  if (!in.field("table", &c) || !c.number(0, 0, 0xFFFFFFFFL, &v) || !c.done())
    return in.fail("no table number");
  r.table = static_cast<uint32_t>(v);
  // The first line that is not a game ends the loop and is left to finish; one malformed game
  // refuses the whole packet.
  while (in.field("game", &c)) {
    LeagueGame g;
    if (!parsegame(c.p, c.size(), &g)) return in.fail("a game line that is not one");
    r.games.push_back(g);
  }
  if (!in.finish()) return in.fail("a line that is not understood");
  *p = std::move(r);
  return true;
}
