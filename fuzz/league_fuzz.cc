// Fuzzes the readers of the league's files, which come from other systems
// over the FTN network: a member's packet and the hub's table. Any bytes
// are read or refused whole, never read or written out of bounds; what is
// read writes back to bytes that read again to the same file, and a packet
// merged into a table leaves a table that reads back. Each input is tried
// as it is and sealed (an end line with the right count and CRC put in
// place of its own), so the lines behind the CRC are reached too. The
// signature that ends each file is split off any bytes without a read
// past them, and a packet written back and signed checks as signed, and
// not once a byte of it is changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "league/league.h"

namespace {

std::string text(const LeagueBuf& b) {
  return std::string(b.bytes.get(), b.len);
}

void one(const char* p, size_t size);

// The input's lines up to its last `end` line, with a true end line.
std::string sealed(const char* p, size_t size) {
  std::string body(p, size);
  size_t end = body.rfind("end ");
  if (end != std::string::npos && (end == 0 || body[end - 1] == '\n')) body.resize(end);
  if (!body.empty() && body.back() != '\n') body += '\n';
  uint32_t lines = 0;
  for (char c : body) lines += c == '\n';
  uint32_t crc = 0;
  if (!leaguecrc(&crc, body.data(), body.size())) abort();
  char line[40];
  snprintf(line, sizeof line, "end %u %08X\n", static_cast<unsigned>(lines),
           static_cast<unsigned>(crc));
  return body + line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  one(p, size);
  std::string s = sealed(p, size);
  one(s.data(), s.size());
  return 0;
}

namespace {

// One key pair for the whole run.
struct Keys {
  uint8_t pk[SIGN_PUBLIC_SIZE], sk[SIGN_SECRET_SIZE];
  bool made = false;
};
Keys keys;

void signedback(const LeagueBuf& written) {
  std::string body = text(written);
  LeagueBuf b;
  b.bytes.reset(new char[body.size() + 1]);
  memcpy(b.bytes.get(), body.data(), body.size());
  b.len = b.cap = body.size();
  if (!leaguesign(b, keys.sk)) return;
  size_t n = 0;
  std::string all = text(b);
  if (leaguesigned(all.data(), all.size(), keys.pk, &n) != SIGNED_GOOD || n != body.size()) abort();
  all[all.size() / 2] ^= 1;
  if (leaguesigned(all.data(), all.size(), keys.pk, &n) == SIGNED_GOOD) abort();
}

void one(const char* p, size_t size) {
  Failure err;
  if (!keys.made && !(keys.made = ossignkeys(keys.pk, keys.sk))) abort();
  if (leagueunsigned(p, size) > size) abort();
  size_t n = 0;
  if (leaguesigned(p, size, keys.pk, &n) != SIGNED_NONE && n > size) abort();
  LeaguePacket packet;
  bool have_packet = readpacket(p, size, &packet, &err);
  if (!have_packet && !memchr(err.text, 0, sizeof err.text)) abort();
  if (have_packet) {
    LeagueBuf b;
    writepacket(packet, b);
    LeaguePacket again;
    if (b.failed || !readpacket(b.bytes.get(), b.len, &again, &err)) abort();
    signedback(b);
    LeagueBuf c;
    writepacket(again, c);
    if (text(b) != text(c)) abort();
    // Merged into a table of its league, as the hub merges it.
    LeagueTable t{};
    memcpy(t.league, packet.league, sizeof t.league);
    t.hub = packet.to;
    t.top = 10;
    t.made = DateTime{2026, 12, 24, 0, 0, 0};
    addbbs(t, packet.from, packet.bbs);
    // A pack whose bonus is the most a game's score leaves room for, so
    // the sums reach as far as any hub's can.
    const LeagueLimits lim{1000, 65535, 2147483647u - 655350u};
    if (judgepacket(t, packet, packet.from) == PACKET_MERGE) mergepacket(t, packet, lim);
    ranktable(t);
    LeagueBuf w;
    writetable(t, w);
    LeagueTable u;
    if (w.failed || !readtable(w.bytes.get(), w.len, &u, &err)) abort();
  }
  // As a door reads it: one caller's rows kept, the others passed over.
  LeagueTable one;
  bool door = readtable(p, size, &one, &err, "Alice");
  LeagueTable table;
  if (readtable(p, size, &table, &err)) {
    // What reads whole reads as the door reads it, with that caller's rows.
    if (!door) abort();
    size_t alice = 0;
    for (const LeaguePlayer& pl : table.players) alice += samecaller(pl.name, "Alice");
    if (one.players.size() != alice) abort();
    LeagueBuf b;
    writetable(table, b);
    LeagueTable again;
    if (b.failed || !readtable(b.bytes.get(), b.len, &again, &err)) abort();
    LeagueBuf c;
    writetable(again, c);
    if (text(b) != text(c)) abort();
    if (!table.players.empty() &&
        !findplayer(table, table.players.back().addr, table.players.back().name))
      abort();
  }
}

}  // namespace
