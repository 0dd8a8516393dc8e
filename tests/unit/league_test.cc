// The league's formats and rules without a mailer: FTN addresses, packets
// and tables read back as written and refused whole when damaged, the
// hub's judgement of a packet, the merge, the mailer's outbound names and
// the daily challenge's draw.
#include "league/league.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/settings.h"

namespace {

FtnAddr addr(const char* text) {
  FtnAddr a{};
  EXPECT_TRUE(parseftn(text, strlen(text), &a)) << text;
  return a;
}

std::string bytes(const LeagueBuf& b) {
  return std::string(b.bytes.get(), b.len);
}

LeagueGame game(int32_t score, const char* name, uint8_t challenge = 0) {
  LeagueGame g{score, 2026, 12, 24, 13, 5, 2, challenge, {}};
  snprintf(g.name, sizeof g.name, "%s", name);
  return g;
}

LeaguePacket packet(const char* from, uint32_t seq, std::vector<LeagueGame> games,
                    uint32_t floor = 0) {
  LeaguePacket p{};
  p.floor = floor;
  p.table = 17;
  snprintf(p.league, sizeof p.league, "Test League");
  p.from = addr(from);
  p.to = addr("21:1/100");
  p.seq = seq;
  snprintf(p.bbs, sizeof p.bbs, "BBS %s", from);
  p.pack = 0x1234ABCD;
  p.games = std::move(games);
  return p;
}

LeagueTable table(std::vector<const char*> members, uint8_t top = 3) {
  LeagueTable t{};
  snprintf(t.league, sizeof t.league, "Test League");
  t.hub = addr("21:1/100");
  t.top = top;
  t.made = DateTime{2026, 12, 24, 13, 30, 0};
  for (const char* m : members) addbbs(t, addr(m), m);
  return t;
}

TEST(League, Addresses) {
  struct {
    const char* text;
    bool ok;
    uint16_t zone, net, node, point;
    const char* shown;
  } const kCases[] = {
      {"21:1/101", true, 21, 1, 101, 0, "21:1/101"},
      {"2:5020/999.1@fidonet", true, 2, 5020, 999, 1, "2:5020/999.1"},
      {"1:0/0", true, 1, 0, 0, 0, "1:0/0"},
      {"0:1/1", false, 0, 0, 0, 0, ""},      // no zone 0
      {"1:2/65536", false, 0, 0, 0, 0, ""},  // past 16 bits
      {"1:2", false, 0, 0, 0, 0, ""},        // no node
      {"1:2/3.", false, 0, 0, 0, 0, ""},     // an empty point
      {"1:2/3@", false, 0, 0, 0, 0, ""},     // an empty domain
      {"1:2/3@a/b", false, 0, 0, 0, 0, ""},  // no path in a domain
      {"1:2/3 x", false, 0, 0, 0, 0, ""},    // anything after it
      {"12:34/56.78x", false, 0, 0, 0, 0, ""},
  };
  for (const auto& c : kCases) {
    FtnAddr a{};
    ASSERT_EQ(parseftn(c.text, strlen(c.text), &a), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
    char shown[40];
    formatftn(a, shown, sizeof shown);
    EXPECT_STREQ(shown, c.shown);
  }
  EXPECT_TRUE(sameftn(addr("2:5020/999.1@fidonet"), addr("2:5020/999.1")));
  EXPECT_FALSE(sameftn(addr("2:5020/999.1"), addr("2:5020/999")));
}

TEST(League, PacketReadsBackAsWritten) {
  LeaguePacket p = packet("21:1/101", 7, {game(42, "Alice", 1), game(-3, "Bob"), game(0, "C D")});
  LeagueBuf b;
  writepacket(p, b);
  std::string text = bytes(b);
  EXPECT_EQ(text.substr(0, 24), "MINDLOT-LEAGUE-PACKET 2\n");
  EXPECT_NE(text.find("\ngame 42 2026-12-24 13:05 2 c Alice\n"), std::string::npos) << text;
  LeaguePacket q;
  char err[200] = "";
  ASSERT_TRUE(readpacket(text.data(), text.size(), &q, err, sizeof err)) << err;
  EXPECT_STREQ(q.league, "Test League");
  EXPECT_TRUE(sameftn(q.from, p.from));
  EXPECT_EQ(q.seq, 7u);
  EXPECT_EQ(q.pack, 0x1234ABCDu);
  EXPECT_EQ(q.table, 17u);
  ASSERT_EQ(q.games.size(), 3u);
  EXPECT_EQ(q.games[1].score, -3);
  EXPECT_STREQ(q.games[2].name, "C D");
  EXPECT_EQ(q.games[0].challenge, 1);
  // CR LF line ends, as a system on the way may make them, read the same
  // once the CRC is over the same bytes; here the damage shows.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_FALSE(readpacket(crlf.data(), crlf.size(), &q, err, sizeof err));
}

// Rewrites the end line of text over what precedes it, as a maker would.
std::string sealed(std::string text) {
  size_t end = text.rfind("end ");
  std::string body = text.substr(0, end);
  uint32_t lines = 0;
  for (char c : body) lines += c == '\n';
  char line[40];
  uint32_t crc = 0;
  EXPECT_TRUE(leaguecrc(&crc, body.data(), body.size()));
  snprintf(line, sizeof line, "end %u %08X\n", lines, crc);
  return body + line;
}

TEST(League, DamagedPacketsAreRefusedWhole) {
  LeagueBuf b;
  writepacket(packet("21:1/101", 1, {game(10, "Alice"), game(20, "Bob")}), b);
  const std::string good = bytes(b);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct {
    const char* what;
    std::string text;
    const char* err;
  } const kCases[] = {
      {"cut short", good.substr(0, good.size() / 2), "cut short"},
      {"no end line", good.substr(0, good.rfind("end ")), "cut short"},
      {"a byte changed", replace("Bob", "Bib"), "damaged (the CRC"},
      {"a line dropped", replace("game 20 2026-12-24 13:05 2 g Bob\n", ""), "damaged"},
      {"another version", sealed(replace("PACKET 2", "PACKET 1")), "of another version"},
      {"a table", sealed(replace("PACKET 2", "TABLE 2")), "not a league file of this kind"},
      {"a bad game", sealed(replace("game 20 ", "game 2x ")), "line 11: a game line"},
      {"a name with a control byte",
       sealed(replace("Bob",
                      "B\x07"
                      "b")),
       "line 11"},
      {"a bad address", sealed(replace("from 21:1/101", "from 21:1")), "no sender's address"},
      {"sequence 0", sealed(replace("seq 1\n", "seq 0\n")), "no sequence number"},
      {"a line not understood", sealed(replace("game 10", "gamer 10")), "line 10"},
      {"no floor", sealed(replace("floor 0\n", "")), "no floor"},
  };
  for (const auto& c : kCases) {
    LeaguePacket p;
    char err[200] = "";
    EXPECT_FALSE(readpacket(c.text.data(), c.text.size(), &p, err, sizeof err)) << c.what;
    EXPECT_NE(std::string(err).find(c.err), std::string::npos) << c.what << ": " << err;
  }
}

TEST(League, TheHubJudgesEachPacketByItsSenderAndNumber) {
  LeagueTable t = table({"21:1/101", "21:1/102"});
  findbbs(t, addr("21:1/101"))->seq = 4;
  // Its newest game merged ended at 13:05 on the day of game().
  findbbs(t, addr("21:1/101"))->newest = DateTime{2026, 12, 24, 13, 5, 0};
  LeagueGame later = game(5, "Alice");
  later.hour = 14;
  const FtnAddr one = addr("21:1/101");
  struct {
    const char* what;
    LeaguePacket p;
    LeagueVerdict v;
  } kCases[] = {
      {"the next one", packet("21:1/101", 5, {}), PACKET_MERGE},
      {"one merged before", packet("21:1/101", 4, {}), PACKET_REPLAYED},
      {"an older one", packet("21:1/101", 2, {}), PACKET_REPLAYED},
      {"one after a gap", packet("21:1/101", 7, {}), PACKET_WAIT},
      {"after a gap of packets the member no longer holds", packet("21:1/101", 7, {}, 6),
       PACKET_MERGE},
      {"after a gap below the member's floor", packet("21:1/101", 7, {}, 5), PACKET_WAIT},
      {"an old number with games as old as the newest merged (a copy)",
       packet("21:1/101", 3, {game(5, "Alice")}), PACKET_REPLAYED},
      {"an old number with a game newer than any merged (the member was restored)",
       packet("21:1/101", 3, {game(5, "Alice"), later}), PACKET_RESTORED},
      {"another member's address", packet("21:1/102", 1, {}), PACKET_FORGED},
      {"a system not in the league", packet("21:1/103", 1, {}), PACKET_FORGED},
  };
  for (auto& c : kCases) EXPECT_EQ(judgepacket(t, c.p, one), c.v) << c.what;
  LeaguePacket other = packet("21:1/101", 5, {});
  snprintf(other.league, sizeof other.league, "Other League");
  EXPECT_EQ(judgepacket(t, other, one), PACKET_FOREIGN);
  other = packet("21:1/101", 5, {});
  other.to = addr("21:1/999");
  EXPECT_EQ(judgepacket(t, other, one), PACKET_FOREIGN);
  EXPECT_EQ(judgepacket(t, packet("21:1/103", 1, {}), addr("21:1/103")), PACKET_STRANGER);
}

TEST(League, MergeKeepsTheBestGamesAndEachCallersBest) {
  LeagueTable t = table({"21:1/101", "21:1/102"}, 3);
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice"), game(70, "Bob"), game(60, "alice")}));
  mergepacket(t, packet("21:1/102", 1, {game(70, "Carol"), game(10, "Dave")}));
  ranktable(t);
  // The best three; Bob's 70 came before Carol's.
  ASSERT_EQ(t.best.size(), 3u);
  EXPECT_STREQ(t.best[0].game.name, "Bob");
  EXPECT_STREQ(t.best[1].game.name, "Carol");
  EXPECT_TRUE(sameftn(t.best[1].addr, addr("21:1/102")));
  EXPECT_STREQ(t.best[2].game.name, "alice");
  // One caller per name on a BBS, in any letter case.
  ASSERT_EQ(t.players.size(), 4u);
  const LeaguePlayer* p = nullptr;
  EXPECT_EQ(playerplace(t, addr("21:1/101"), "ALICE", &p), 3u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->best, 60);
  EXPECT_EQ(p->games, 2u);
  EXPECT_EQ(playerplace(t, addr("21:1/102"), "Carol", &p), 1u);  // shares the first place
  EXPECT_EQ(playerplace(t, addr("21:1/102"), "Alice", &p), 0u);
  EXPECT_EQ(p, nullptr);
  // The standings: the sum of each caller's best.
  EXPECT_TRUE(sameftn(t.bbses[0].addr, addr("21:1/101")));
  EXPECT_EQ(t.bbses[0].points, 130);
  EXPECT_EQ(t.bbses[0].games, 3u);
  EXPECT_EQ(t.bbses[0].callers, 2u);
  EXPECT_EQ(t.bbses[0].seq, 1u);
  EXPECT_STREQ(t.bbses[0].name, "BBS 21:1/101");
  EXPECT_EQ(t.bbses[1].points, 80);

  // The table reads back as it was written.
  LeagueBuf b;
  writetable(t, b);
  LeagueTable u;
  char err[200] = "";
  std::string text = bytes(b);
  ASSERT_TRUE(readtable(text.data(), text.size(), &u, err, sizeof err)) << err << "\n" << text;
  LeagueBuf again;
  writetable(u, again);
  EXPECT_EQ(bytes(again), text);
  // A table that claims more best games than it keeps is not one.
  std::string wrong = sealed(text.substr(0, text.find("\ntop 3\n")) + "\ntop 2\n" +
                             text.substr(text.find("\ntop 3\n") + 7));
  EXPECT_FALSE(readtable(wrong.data(), wrong.size(), &u, err, sizeof err));
}

TEST(League, OutboundNames) {
  struct {
    const char* to;
    const char* flo;
    const char* bsy;
  } const kCases[] = {
      {"21:1/100", "/ob/00010064.flo", "/ob/00010064.bsy"},
      {"21:4660/22136", "/ob/12345678.flo", "/ob/12345678.bsy"},
      {"2:5020/999", "/ob.002/139c03e7.flo", "/ob.002/139c03e7.bsy"},
      {"21:1/100.5", "/ob/00010064.pnt/00000005.flo", "/ob/00010064.pnt/00000005.bsy"},
  };
  for (const auto& c : kCases) {
    char dir[64], pnt[64], flo[64], bsy[64];
    ASSERT_TRUE(bsonames("/ob", 21, addr(c.to), dir, pnt, flo, bsy, sizeof dir)) << c.to;
    EXPECT_STREQ(flo, c.flo);
    EXPECT_STREQ(bsy, c.bsy);
  }
  char small[8], d[64], p[64], f[64];
  EXPECT_FALSE(bsonames("/a/long/outbound", 21, addr("21:1/1"), d, p, f, small, sizeof small));
  char box[32];
  inboxname(addr("21:1/101.3@fsxnet"), box, sizeof box);
  EXPECT_STREQ(box, "21.1.101.3");
}

TEST(League, AFlowFileNamesAFileOnlyOnALineStillToBeSent) {
  const std::string flo = "^/spool/1.MLP\r\n~/spool/2.MLP\n#/spool/3.MLP\n/spool/4.MLP";
  struct {
    const char* path;
    bool named;
  } const kCases[] = {{"/spool/1.MLP", true}, {"/spool/2.MLP", false}, {"/spool/3.MLP", true},
                      {"/spool/4.MLP", true}, {"/spool/5.MLP", false}, {"/spool/1.ML", false},
                      {"spool/1.MLP", false}};
  for (const auto& c : kCases)
    EXPECT_EQ(flownames(flo.data(), flo.size(), c.path), c.named) << c.path;
}

TEST(League, TheDailyDrawIsTheLeaguesAndTheDays) {
  LeagueDraw a, b, next, other;
  leaguedraw("Test League", 2026, 12, 24, 291, 10, 64, &a);
  leaguedraw("Test League", 2026, 12, 24, 291, 10, 64, &b);
  leaguedraw("Test League", 2026, 12, 25, 291, 10, 64, &next);
  leaguedraw("Other League", 2026, 12, 24, 291, 10, 64, &other);
  EXPECT_EQ(memcmp(a.file, b.file, sizeof a.file), 0);
  EXPECT_EQ(memcmp(a.value, b.value, sizeof a.value), 0);
  // The same numbers on every system, whatever its compiler or processor
  // (the cross builds run this too): the draw of one day, pinned.
  const uint16_t kFiles[11] = {25, 255, 139, 76, 283, 41, 74, 233, 144, 146, 82};
  const uint32_t kValues[11] = {7, 2, 9, 6, 6, 6, 2, 6, 1, 9, 45};
  EXPECT_EQ(memcmp(a.file, kFiles, sizeof kFiles), 0);
  EXPECT_EQ(memcmp(a.value, kValues, sizeof kValues), 0);
  EXPECT_NE(memcmp(a.file, next.file, sizeof a.file), 0);
  EXPECT_NE(memcmp(a.file, other.file, sizeof a.file), 0);
  for (int i = 0; i < 11; i++) {
    EXPECT_GE(a.file[i], 1);
    EXPECT_LE(a.file[i], 291);
    EXPECT_GE(a.value[i], 1u);
    EXPECT_LE(a.value[i], i < 10 ? 10u : 64u);
    for (int j = 0; j < i; j++) EXPECT_NE(a.file[i], a.file[j]);
  }
  // A pack of fewer than ten questions repeats some and still ends.
  LeagueDraw few;
  leaguedraw("Test League", 2026, 12, 24, 3, 10, 64, &few);
  for (int i = 0; i < 11; i++) EXPECT_LE(few.file[i], 3);
}

#define KEY "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF"

TEST(League, SettingsOfTheLeague) {
  struct {
    const char* text;
    const char* err;  // nullptr: read
  } const kCases[] = {
      {"league = Test League\nleague_address = 21:1/101\nleague_members = 21:1/1 " KEY
       ",  21:1/2  " KEY "\nleague_hub_key = " KEY "\n",
       nullptr},
      {"league_members = 21:1/1\n", nullptr},  // the run names the missing key
      {"league_members = 21:1/1 " KEY " 21:1/2\n", "league_members must be FTN addresses"},
      {"league_members = 21:1/1 ABC\n", "each with its key of 64 hexadecimal digits"},
      {"league_hub_key = " KEY "0\n", "league_hub_key must be a key of 64 hexadecimal digits"},
      {"league_hub_key = x" KEY "\n", "league_hub_key must be a key"},
      {"league =\n", nullptr},
      {"league_address = 21:1\n", "line 1: league_address must be one FTN address"},
      {"league_address = 21:1/1, 21:1/2\n", "line 1: league_address must be one FTN address"},
      {"league_members = 21:1/1, x\n", "league_members must be FTN addresses"},
      {"league_outbound = var/spool\n", "league_outbound must be an absolute path"},
      {"league = A name longer than thirty characters\n", "text of 1 to 30 characters"},
      {"league_daily = maybe\n", "league_daily must be no or yes"},
  };
  for (const auto& c : kCases) {
    settingsreset();
    char err[200] = "";
    bool ok = parsesettings("MINDLOT.INI", c.text, strlen(c.text), err, sizeof err);
    EXPECT_EQ(ok, c.err == nullptr) << c.text << err;
    if (c.err) {
      EXPECT_NE(std::string(err).find(c.err), std::string::npos) << err;
    }
  }
  settingsreset();
  EXPECT_STREQ(settings.league, "");
  EXPECT_EQ(settings.league_top, 10);
  char err[200];
  const char* text = "league = Test League\nleague_daily = yes\n";
  ASSERT_TRUE(parsesettings("MINDLOT.INI", text, strlen(text), err, sizeof err));
  EXPECT_STREQ(settings.league, "Test League");
  EXPECT_EQ(settings.league_daily, 1);
}

// A restored member's packet of an old number: only its games newer than
// the newest merged count, and its number stays; what the hub has seen of
// each member travels in the table.
TEST(League, ARestoredMembersPacketAddsOnlyItsNewerGames) {
  LeagueTable t = table({"21:1/101"});
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice")}));
  LeagueGame later = game(30, "Bob");
  later.hour = 15;
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice"), later}));
  const LeagueBbs* b = findbbs(t, addr("21:1/101"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->games, 2u);
  EXPECT_EQ(b->points, 80);
  EXPECT_EQ(b->seq, 1u);
  EXPECT_EQ(b->newest.hour, 15);
  LeaguePacket waiting = packet("21:1/101", 9, {});
  waiting.table = 40;
  mergepacket(t, waiting);
  LeagueBuf out;
  writetable(t, out);
  std::string text = bytes(out);
  EXPECT_NE(text.find("\nsync 21:1/101 9 40 2026-12-24 15:05\n"), std::string::npos) << text;
  LeagueTable u;
  char err[200] = "";
  ASSERT_TRUE(readtable(text.data(), text.size(), &u, err, sizeof err)) << err;
  EXPECT_EQ(u.bbses[0].seen, 9u);
  EXPECT_EQ(u.bbses[0].heard, 40u);
  EXPECT_EQ(u.bbses[0].newest.minute, 5);
}

// The signature proves the maker and that no byte changed.
TEST(League, SignaturesProveTheMakerAndTheBytes) {
  uint8_t pk[SIGN_PUBLIC_SIZE], sk[SIGN_SECRET_SIZE], otherpk[SIGN_PUBLIC_SIZE],
      othersk[SIGN_SECRET_SIZE];
  ASSERT_TRUE(ossignkeys(pk, sk)) << ossignproblem();
  ASSERT_TRUE(ossignkeys(otherpk, othersk));
  LeagueBuf b;
  writepacket(packet("21:1/101", 1, {game(10, "Alice")}), b);
  size_t body = b.len;
  ASSERT_TRUE(leaguesign(b, sk));
  const std::string good = bytes(b);
  EXPECT_EQ(good.size(), body + 4 + 128 + 1);
  std::string changed = good;
  changed[good.find("Alice")] = 'B';
  std::string badsig = good;
  badsig[body + 10] = badsig[body + 10] == '0' ? '1' : '0';
  struct {
    const char* what;
    std::string text;
    const uint8_t* key;
    LeagueSigned want;
  } const kCases[] = {
      {"as made", good, pk, SIGNED_GOOD},
      {"by another key", good, otherpk, SIGNED_BAD},
      {"a byte changed", changed, pk, SIGNED_BAD},
      {"the signature changed", badsig, pk, SIGNED_BAD},
      {"no sig line", good.substr(0, body), pk, SIGNED_NONE},
      {"cut in the sig line", good.substr(0, good.size() - 5), pk, SIGNED_NONE},
      {"a line after it", good + "x\n", pk, SIGNED_NONE},
  };
  for (const auto& c : kCases) {
    size_t n = 0;
    EXPECT_EQ(leaguesigned(c.text.data(), c.text.size(), c.key, &n), c.want) << c.what;
    if (c.want == SIGNED_GOOD) {
      EXPECT_EQ(n, body);
    }
  }
  // Keys as text, both ways.
  char hex[2 * SIGN_PUBLIC_SIZE + 1];
  formatkey(pk, sizeof pk, hex, sizeof hex);
  uint8_t back[SIGN_PUBLIC_SIZE];
  ASSERT_TRUE(parsekey(hex, strlen(hex), back, sizeof back));
  EXPECT_EQ(memcmp(back, pk, sizeof pk), 0);
  EXPECT_FALSE(parsekey(hex, strlen(hex) - 1, back, sizeof back));
  hex[3] = 'g';
  EXPECT_FALSE(parsekey(hex, strlen(hex), back, sizeof back));
}

}  // namespace
