// The league's formats and rules without a mailer: FTN addresses, packets
// and tables read back as written and refused whole when damaged, the
// hub's judgement of a packet, the merge, the mailer's outbound names and
// the daily challenge's draw.
#include "league/league.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

// Builds small packets and tables in memory and checks what the league code makes of them. Packets
// go out through writepacket as text and back through readpacket; damaged copies are edited as
// text and, where a rule behind the CRC is meant, given a fresh end line by sealed. The hub's path
// runs from judgepacket through mergepacket to ranktable, and the ranked table is then written and
// read back. The tests of addresses, outbound names, flow files, the daily draw and settings stand
// on their own. A text that addr can't parse fails the calling test but still yields an address.
FtnAddr addr(const char* text) {
  FtnAddr a{};
  EXPECT_TRUE(parseftn(text, strlen(text), &a)) << text;
  return a;
}

// Copies by the buffer's own length, so nothing here depends on a terminating NUL, and the tests
// can cut and edit the copy while the buffer stays as written.
std::string bytes(const LeagueBuf& b) {
  return std::string(b.bytes.get(), b.len);
}

// The date, time and the field after them are the same for all games, so a test varies score, name
// and challenge alone. game(42, "Alice", 1) is written as "game 42 2026-12-24 13:05 2 c Alice";
// with challenge 0 the letter is g.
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

// The hub's pack of the tests: 291 question files, 1 to 10 points, a
// bonus of at most 64.
constexpr LeagueLimits kLimits{291, 10, 64};

// Members join under their address as a name; a merge later replaces it with the packet's, "BBS
// 21:1/101" for instance. The time of making is fixed, so the written text doesn't depend on the
// clock.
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
  // A refused text ends its turn after the return value: the zeros in its row are fillers, and
  // nothing is asserted about what parseftn left in the address.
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
  // The domain doesn't count when addresses are compared, but the point does: 999.1 and 999 on the
  // same net are two systems.
  EXPECT_TRUE(sameftn(addr("2:5020/999.1@fidonet"), addr("2:5020/999.1")));
  EXPECT_FALSE(sameftn(addr("2:5020/999.1"), addr("2:5020/999")));
}

TEST(League, PacketReadsBackAsWritten) {
  LeaguePacket p = packet("21:1/101", 7, {game(42, "Alice", 1), game(-3, "Bob"), game(0, "C D")});
  LeagueBuf b;
  writepacket(p, b);
  std::string text = bytes(b);
  EXPECT_EQ(text.substr(0, 24), "MINDLOT-LEAGUE-PACKET " + std::to_string(LEAGUE_VERSION) + "\n");
  EXPECT_NE(text.find("\ngame 42 2026-12-24 13:05 2 c Alice\n"), std::string::npos) << text;
  LeaguePacket q;
  Failure err;
  ASSERT_TRUE(readpacket(text.data(), text.size(), &q, &err)) << err.text;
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
  EXPECT_FALSE(readpacket(crlf.data(), crlf.size(), &q, &err));
}

// Rewrites the end line of text over what precedes it, as a maker would.
std::string sealed(std::string text) {
  // The last "end " is where the body stops; its line feeds are counted and its CRC is run from 0.
  // Without this new end line an edited text would be refused for its CRC, and the rule a case is
  // about would never be reached. A text with no "end " is taken whole as the body.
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
  const std::string kind = "PACKET " + std::to_string(LEAGUE_VERSION);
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
      {"another version", sealed(replace(kind, "PACKET 99")), "of another version"},
      {"a table", sealed(replace(kind, "TABLE 1")), "not a league file of this kind"},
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
    Failure err;
    EXPECT_FALSE(readpacket(c.text.data(), c.text.size(), &p, &err)) << c.what;
    EXPECT_NE(std::string(err.text).find(c.err), std::string::npos) << c.what << ": " << err.text;
  }
  // The reason is the whole text, which the hub's log quotes after "refused: ".
  const std::string gamer = sealed(replace("game 10", "gamer 10"));
  LeaguePacket p;
  Failure err;
  EXPECT_FALSE(readpacket(gamer.data(), gamer.size(), &p, &err));
  EXPECT_STREQ(err.text, "line 10: a line that is not understood");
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
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice"), game(70, "Bob"), game(60, "alice")}),
              kLimits);
  mergepacket(t, packet("21:1/102", 1, {game(70, "Carol"), game(10, "Dave")}), kLimits);
  ranktable(t);
  // The best three; Bob's 70 and Carol's ended at the same minute: the
  // lower address first.
  ASSERT_EQ(t.best.size(), 3u);
  EXPECT_STREQ(t.best[0].game.name, "Bob");
  EXPECT_STREQ(t.best[1].game.name, "Carol");
  EXPECT_TRUE(sameftn(t.best[1].addr, addr("21:1/102")));
  EXPECT_STREQ(t.best[2].game.name, "alice");
  // One caller per name on a BBS, in any letter case.
  ASSERT_EQ(t.players.size(), 4u);
  const LeaguePlayer* p = findplayer(t, addr("21:1/101"), "ALICE");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->place, 3u);
  EXPECT_EQ(p->best, 60);
  EXPECT_EQ(p->games, 2u);
  p = findplayer(t, addr("21:1/102"), "Carol");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->place, 2u);  // an equal best: the tie goes on to the address
  EXPECT_EQ(findplayer(t, addr("21:1/102"), "Alice"), nullptr);
  EXPECT_EQ(t.callers, 4u);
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
  Failure err;
  std::string text = bytes(b);
  ASSERT_TRUE(readtable(text.data(), text.size(), &u, &err)) << err.text << "\n" << text;
  LeagueBuf again;
  writetable(u, again);
  EXPECT_EQ(bytes(again), text);
  // A table that claims more best games than it keeps is not one.
  std::string wrong = sealed(text.substr(0, text.find("\ntop 3\n")) + "\ntop 2\n" +
                             text.substr(text.find("\ntop 3\n") + 7));
  EXPECT_FALSE(readtable(wrong.data(), wrong.size(), &u, &err));
}

// Writes t and reads it back; the text written.
std::string readsback(const LeagueTable& t, LeagueTable* u) {
  LeagueBuf b;
  writetable(t, b);
  EXPECT_FALSE(b.failed);
  std::string text = bytes(b);
  Failure err;
  EXPECT_TRUE(readtable(text.data(), text.size(), u, &err)) << err.text;
  return text;
}

// The table's bytes as written, and as written once ranktable has ranked it.
std::string written(const LeagueTable& t) {
  LeagueBuf b;
  writetable(t, b);
  return bytes(b);
}
std::string ranked(LeagueTable t) {
  ranktable(t);
  return written(t);
}

TEST(League, AMergeLeavesTheTableRanked) {
  // 21:1/102 first, until 21:1/101's games pass it.
  LeagueTable t = table({"21:1/102", "21:1/101"}, 5);
  std::vector<LeagueGame> many;
  for (int i = 0; i < 40; i++)
    many.push_back(game(i % 30, ("Caller " + std::to_string(i)).c_str()));
  mergepacket(t, packet("21:1/101", 1, many), kLimits);
  EXPECT_EQ(written(t), ranked(t));
  // A few rows move among many: callers new to the table above, among and
  // below the others, and one caller's best rising past theirs.
  mergepacket(t, packet("21:1/102", 1, {game(15, "Newcomer"), game(29, "Top"), game(-3, "Last")}),
              kLimits);
  EXPECT_EQ(written(t), ranked(t));
  mergepacket(t, packet("21:1/101", 2, {game(28, "Caller 3"), game(0, "Caller 4")}), kLimits);
  EXPECT_EQ(written(t), ranked(t));
  // The rows moved, and the callers are still found: a game of one of
  // theirs counts for their row, with no second row.
  const size_t rows = t.players.size();
  mergepacket(t, packet("21:1/101", 3, {game(29, "Caller 17")}), kLimits);
  EXPECT_EQ(t.players.size(), rows);
  const LeaguePlayer* p = findplayer(t, addr("21:1/101"), "Caller 17");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->best, 29);
  EXPECT_EQ(p->games, 2u);
  EXPECT_EQ(written(t), ranked(t));

  // Rows out of their order (a table made by hand) are ranked whole.
  LeagueTable u = t;
  std::reverse(u.players.begin(), u.players.end());
  u.index = LeagueIndex{};
  mergepacket(u, packet("21:1/102", 2, {game(1, "Newcomer")}), kLimits);
  EXPECT_EQ(written(u), ranked(u));

  // Packets merged one after another: ranked when the merge ends.
  {
    LeagueMerge merge(t);
    merge.add(packet("21:1/101", 4, {game(12, "Caller 40"), game(22, "Caller 5")}), kLimits);
    merge.add(packet("21:1/102", 2, {game(27, "Newcomer")}), kLimits);
  }
  // Behind three of 29, two of 28 and an equal 27 of the lower address.
  EXPECT_EQ(findplayer(t, addr("21:1/102"), "Newcomer")->place, 7u);
  EXPECT_EQ(written(t), ranked(t));
}

TEST(League, GamesPastWhatTheGameCanScoreAreLeftOutAndTheRestMerged) {
  // The challenge of 2026-12-24 with kLimits: ten questions worth 54 in
  // all and a bonus of 45 (TheDailyDrawIsTheLeaguesAndTheDays pins it).
  LeagueDraw d;
  leaguedraw("Test League", 2026, 12, 24, kLimits.file_count, kLimits.max_points, kLimits.max_bonus,
             &d);
  int32_t sum = 0;
  for (int i = 0; i < 10; i++) sum += static_cast<int32_t>(d.value[i]);
  const int32_t bonus = static_cast<int32_t>(d.value[10]);
  ASSERT_LT(sum + bonus, 10 * kLimits.max_points);  // a day's best below the pack's
  struct {
    const char* what;
    LeagueGame g;
    uint32_t pack;
    LeagueGameVerdict v;
  } const kCases[] = {
      {"ten right and the bonus", game(100 + 64, "A"), 0x1234ABCD, GAME_COUNTS},
      {"ten wrong", game(-100, "B"), 0x1234ABCD, GAME_COUNTS},
      {"past the bonus", game(100 + 65, "C"), 0x1234ABCD, GAME_PAST_BOUNDS},
      {"below ten wrong", game(-101, "D"), 0x1234ABCD, GAME_PAST_BOUNDS},
      {"the field's most", game(2147483647, "E"), 0x1234ABCD, GAME_PAST_BOUNDS},
      {"the challenge's best", game(sum + bonus, "F", 1), 0x1234ABCD, GAME_COUNTS},
      {"the challenge without the bonus", game(sum, "G", 1), 0x1234ABCD, GAME_COUNTS},
      {"the challenge all wrong", game(-sum, "H", 1), 0x1234ABCD, GAME_COUNTS},
      {"past the day's draw", game(sum + bonus + 1, "I", 1), 0x1234ABCD, GAME_PAST_DRAW},
      {"between the draw's best and the bonus", game(sum + 1, "J", 1), 0x1234ABCD, GAME_PAST_DRAW},
      {"below the draw", game(-sum - 1, "K", 1), 0x1234ABCD, GAME_PAST_DRAW},
      {"a challenge of another pack", game(10, "L", 1), 0x0BADBEEF, GAME_OTHER_PACK},
      {"not a challenge, another pack", game(10, "M"), 0x0BADBEEF, GAME_COUNTS},
  };
  for (const auto& c : kCases) {
    LeagueTable t = table({"21:1/101"});
    t.pack = 0x1234ABCD;
    LeaguePacket p = packet("21:1/101", 1, {c.g, game(5, "Other")});
    p.pack = c.pack;
    LeagueMerged m = mergepacket(t, p, kLimits);
    // The packet is taken whatever its games: the member's next goes on.
    EXPECT_EQ(t.bbses[0].seq, 1u) << c.what;
    EXPECT_EQ(m.counted, c.v == GAME_COUNTS ? 2u : 1u) << c.what;
    if (c.v != GAME_COUNTS) {
      EXPECT_EQ(m.left[c.v], 1u) << c.what;
    }
    EXPECT_EQ(t.bbses[0].games, m.counted) << c.what;
    EXPECT_EQ(t.bbses[0].points, 5 + (c.v == GAME_COUNTS ? c.g.score : 0)) << c.what;
    EXPECT_EQ(findplayer(t, t.bbses[0].addr, c.g.name) != nullptr, c.v == GAME_COUNTS) << c.what;
  }
}

TEST(League, ACallersChallengeCountsOncePerLeagueDay) {
  LeagueTable t = table({"21:1/101"});
  t.pack = 0x1234ABCD;
  LeagueGame first = game(3, "Alice", 1), again = first, before = first, next = first;
  again.hour = 18;  // the same league day, later
  before.day = 23;  // a day already past (a clock stepped back)
  next.day = 25;
  mergepacket(t, packet("21:1/101", 1, {first, again}), kLimits);
  LeagueMerged m = mergepacket(t, packet("21:1/101", 2, {before, next}), kLimits);
  EXPECT_EQ(m.left[GAME_PLAYED], 1u);
  const LeaguePlayer* p = findplayer(t, t.bbses[0].addr, "alice");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->games, 2u);  // the 24th's first and the 25th's
  EXPECT_EQ(p->challenge, 20261225u);
}

TEST(League, SumsThatPassTenDigitsReadBack) {
  // A pack whose bonus is near the field's most: five callers' bests pass
  // ten digits in the BBS's points, which the hub's reader once refused.
  const LeagueLimits huge{291, 65535, 2147483647u - 655350u};
  LeagueTable t = table({"21:1/101"});
  std::vector<LeagueGame> games;
  for (const char* who : {"A", "B", "C", "D", "E"}) games.push_back(game(2147483647, who));
  LeagueMerged m = mergepacket(t, packet("21:1/101", 1, games), huge);
  ASSERT_EQ(m.counted, 5u);
  ranktable(t);
  EXPECT_EQ(t.bbses[0].points, 5 * 2147483647LL);
  LeagueTable u;
  readsback(t, &u);
  EXPECT_EQ(u.bbses[0].points, 5 * 2147483647LL);
}

TEST(League, EqualScoresRankByTheEarlierGameWhateverCameFirst) {
  LeagueGame late = game(40, "Late"), early = game(40, "Early");
  late.hour = 20;
  early.hour = 9;
  std::string texts[2];
  for (int order = 0; order < 2; order++) {
    LeagueTable t = table({"21:1/101", "21:1/102"});
    LeaguePacket a = packet("21:1/101", 1, {late}), b = packet("21:1/102", 1, {early});
    mergepacket(t, order ? b : a, kLimits);
    mergepacket(t, order ? a : b, kLimits);
    ranktable(t);
    ASSERT_EQ(t.best.size(), 2u);
    EXPECT_STREQ(t.best[0].game.name, "Early") << order;
    EXPECT_EQ(findplayer(t, addr("21:1/102"), "Early")->place, 1u) << order;
    EXPECT_EQ(findplayer(t, addr("21:1/101"), "Late")->place, 2u) << order;
    // The BBSes of equal points in the order of their addresses.
    EXPECT_TRUE(sameftn(t.bbses[0].addr, addr("21:1/101"))) << order;
    LeagueTable u;
    texts[order] = readsback(t, &u);
  }
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(League, AMemberGetsTheTableWithItsOwnCallersAlone) {
  // A league past the old 4 MB limit of a table: 100,000 callers.
  LeagueTable t = table({"21:1/101", "21:1/102"}, 10);
  for (uint32_t seq = 1; seq <= 2; seq++)
    for (const char* m : {"21:1/101", "21:1/102"}) {
      std::vector<LeagueGame> games;
      for (int i = 0; i < 25000; i++) {
        char who[LEAGUE_USER_SIZE];
        snprintf(who, sizeof who, "Caller %u-%d", seq, i);
        games.push_back(game(i % 100, who));
      }
      mergepacket(t, packet(m, seq, games), kLimits);
    }
  ranktable(t);
  ASSERT_EQ(t.callers, 100000u);
  LeagueTable full;
  EXPECT_GT(readsback(t, &full).size(), LEAGUE_FILE_MAX);
  EXPECT_EQ(full.players.size(), 100000u);
  LeagueTable view, got;
  viewtable(full, addr("21:1/102"), &view);
  readsback(view, &got);
  EXPECT_EQ(got.callers, 100000u);
  EXPECT_EQ(got.players.size(), 50000u);
  EXPECT_EQ(got.best.size(), 10u);
  EXPECT_EQ(got.bbses.size(), 2u);
  const LeaguePlayer* p = findplayer(got, addr("21:1/102"), "Caller 1-99");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->place, findplayer(full, addr("21:1/102"), "Caller 1-99")->place);
  EXPECT_EQ(findplayer(got, addr("21:1/101"), "Caller 1-99"), nullptr);
}

TEST(League, TheLeaguesTimeIsUtc) {
  struct {
    int64_t secs;
    DateTime want;
  } const kCases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},          {-1, {1969, 12, 31, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}}, {1798761599, {2026, 12, 31, 23, 59, 59}},
      {4107542400, {2100, 3, 1, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    DateTime d;
    leaguetime(c.secs, &d);
    EXPECT_EQ(memcmp(&d, &c.want, sizeof d), 0)
        << c.secs << ": " << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":"
        << d.minute << ":" << d.second;
  }
}

TEST(League, ASeasonEndsWithItsTableKeptAndTheMembersPacketsGoingOn) {
  struct {
    uint8_t kind;
    DateTime day;
    const char* name;
  } const kNames[] = {
      {LEAGUE_SEASON_NONE, {2027, 3, 31, 23, 59, 0}, "all"},
      {LEAGUE_SEASON_MONTHLY, {2027, 3, 31, 23, 59, 0}, "2027-03"},
      {LEAGUE_SEASON_QUARTERLY, {2027, 3, 31, 23, 59, 0}, "2027-Q1"},
      {LEAGUE_SEASON_QUARTERLY, {2027, 4, 1, 0, 0, 0}, "2027-Q2"},
      {LEAGUE_SEASON_QUARTERLY, {2027, 12, 1, 0, 0, 0}, "2027-Q4"},
      {LEAGUE_SEASON_YEARLY, {2027, 12, 31, 0, 0, 0}, "2027"},
  };
  for (const auto& c : kNames) {
    char name[LEAGUE_SEASON_SIZE];
    seasonname(c.kind, c.day, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.name;
  }
  LeagueTable t = table({"21:1/101", "21:1/102"});
  startseason(t, "2027-03");
  EXPECT_EQ(t.past.season[0], 0);  // nothing before the first
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice"), game(30, "Bob")}), kLimits);
  mergepacket(t, packet("21:1/102", 1, {game(40, "Carol")}), kLimits);
  ranktable(t);
  startseason(t, "2027-04");
  EXPECT_STREQ(t.past.season, "2027-03");
  ASSERT_EQ(t.past.best.size(), 3u);
  EXPECT_STREQ(t.past.best[0].game.name, "Alice");
  EXPECT_EQ(t.past.bbses[0].points, 80);
  EXPECT_TRUE(t.best.empty());
  EXPECT_TRUE(t.players.empty());
  EXPECT_EQ(t.callers, 0u);
  EXPECT_EQ(t.bbses[0].points, 0);
  // A member's next packet is the next number, as before the season ended.
  EXPECT_EQ(judgepacket(t, packet("21:1/101", 2, {}), addr("21:1/101")), PACKET_MERGE);
  mergepacket(t, packet("21:1/101", 2, {game(10, "Alice")}), kLimits);
  ranktable(t);
  LeagueTable u, view;
  readsback(t, &u);
  EXPECT_STREQ(u.season, "2027-04");
  EXPECT_STREQ(u.past.season, "2027-03");
  EXPECT_EQ(u.past.best.size(), 3u);
  EXPECT_EQ(u.past.bbses.size(), 2u);
  EXPECT_EQ(findplayer(u, addr("21:1/101"), "Alice")->best, 10);
  viewtable(u, addr("21:1/102"), &view);
  EXPECT_STREQ(view.past.season, "2027-03");
}

TEST(League, AHubsTableOfVersionOneReadsAsItsState) {
  std::string v1 = sealed(
      "MINDLOT-LEAGUE-TABLE 1\nleague Test League\nhub 21:1/100\nseq 4\nmade 2026-12-24 13:07\n"
      "pack 1234ABCD\ntop 10\nbbs 21:1/101 3 1234ABCD 2 2 120 BBS m1\n"
      "best 21:1/101 70 2026-12-24 10:05 2 g Bob\nbest 21:1/101 50 2026-12-24 10:00 1 g Alice\n"
      "player 21:1/101 70 1 Bob\nplayer 21:1/101 50 1 Alice\nend 0 00000000\n");
  LeagueTable t;
  Failure err;
  ASSERT_TRUE(readtable(v1.data(), v1.size(), &t, &err)) << err.text;
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.callers, 2u);
  EXPECT_STREQ(t.season, "all");
  EXPECT_EQ(findbbs(t, addr("21:1/101"))->seq, 3u);
  const LeaguePlayer* alice = findplayer(t, addr("21:1/101"), "Alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->place, 2u);
  // Merged on, it is written in this version and reads back.
  mergepacket(t, packet("21:1/101", 4, {game(60, "Alice")}), kLimits);
  ranktable(t);
  LeagueTable u;
  EXPECT_EQ(readsback(t, &u).substr(0, 23),
            "MINDLOT-LEAGUE-TABLE " + std::to_string(LEAGUE_VERSION) + "\n");
  EXPECT_EQ(u.bbses[0].points, 130);
  EXPECT_EQ(u.version, LEAGUE_VERSION);
}

// The file name is net and node as four hex digits each: 4660 is 1234 and 22136 is 5678. A zone
// other than the own one, 21 here, adds a three-digit suffix to the directory, and a point gets
// its own file inside the node's .pnt directory.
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
  // One size stands for all four buffers, so the smallest must be given. Eight bytes can't hold
  // even the directory, and the call must fail rather than hand back a shortened path.
  EXPECT_FALSE(bsonames("/a/long/outbound", 21, addr("21:1/1"), d, p, f, small, sizeof small));
  char box[32];
  inboxname(addr("21:1/101.3@fsxnet"), box, sizeof box);
  EXPECT_STREQ(box, "21.1.101.3");
}

TEST(League, AFlowFileNamesAFileOnlyOnALineStillToBeSent) {
  // A line marked ~ is already dealt with, while ^, # and no mark are still to be sent. The text
  // mixes CR LF, LF and a last line without an end, and the path must match whole: neither
  // "/spool/1.ML" nor "spool/1.MLP" will do.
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

// The links the mailer's configuration has, and the files it includes,
// whatever else the file holds.
TEST(League, TheMailersConfigurationNamesItsLinks) {
  FtnAddr self = addr("21:1/100");
  struct {
    const char* what;
    std::string text;
    std::vector<const char*> links, strangers, includes, lists = {};
  } const kCases[] = {
      {"every form of a node line",
       "# binkd.conf\n"
       "node 21:1/101@leaguenet 127.0.0.1:24555 pw-one\n"
       "NODE\t1/102 -nr -md host pw c\r\n"
       "  node 103 - pw\n"
       "node 22:3/4.5 host\n"
       "node 21:1/106",
       {"21:1/101", "21:1/102", "21:1/103", "22:3/4.5", "21:1/106"},
       {"21:1/104", "22:1/101", "21:1/100"},
       {}},
      {"not links: comments, other keywords, wildcards and mistakes",
       "#node 21:1/101 host pw\n"
       "  # node 21:1/102\n"
       "nodes 21:1/103\n"
       "defnode host\n"
       "node 21:*\n"
       "node 21:1/70000\n"
       "node\n"
       "address 21:1/104@leaguenet\n",
       {},
       {"21:1/101", "21:1/102", "21:1/103", "21:1/104"},
       {}},
      {"includes and lists of links, blanks in a path kept",
       "include /etc/binkd/nodes.inc\nInclude  links dir/more links.conf \r\ninclude\n"
       "passwords /etc/binkd/passwords.lst\n",
       {},
       {},
       {"/etc/binkd/nodes.inc", "links dir/more links.conf"},
       {"/etc/binkd/passwords.lst"}},
      {"control and C1 bytes, a NUL",
       std::string("node\x00 21:1/101\nnode \x9b 21:1/102\x1b\n", 32),
       {},
       {"21:1/101", "21:1/102"},
       {}},
  };
  for (const auto& c : kCases) {
    MailerConf conf;
    readmailerconf(c.text.data(), c.text.size(), self, &conf);
    for (const char* a : c.links) EXPECT_TRUE(haslink(conf, addr(a))) << c.what << ": " << a;
    for (const char* a : c.strangers) EXPECT_FALSE(haslink(conf, addr(a))) << c.what << ": " << a;
    ASSERT_EQ(conf.includes.size(), c.includes.size()) << c.what;
    for (size_t i = 0; i < c.includes.size(); i++)
      EXPECT_EQ(conf.includes[i], c.includes[i]) << c.what;
    ASSERT_EQ(conf.lists.size(), c.lists.size()) << c.what;
    for (size_t i = 0; i < c.lists.size(); i++) EXPECT_EQ(conf.lists[i], c.lists[i]) << c.what;
  }
  // A list of links: the first word of each line an address.
  std::string list = "21:1/101 secret\n; a comment\n1/102\tpw\r\nnode 21:1/103 pw\n";
  MailerConf conf;
  readlinklist(list.data(), list.size(), self, &conf);
  EXPECT_TRUE(haslink(conf, addr("21:1/101")));
  EXPECT_TRUE(haslink(conf, addr("21:1/102")));
  EXPECT_FALSE(haslink(conf, addr("21:1/103")));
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
  // Files that give each other away (here: numbers one apart) are drawn
  // again, the same way on every system; the draw without it has such a pair.
  auto adjacent = [](const LeagueDraw& d) {
    for (int i = 0; i < 11; i++)
      for (int j = 0; j < i; j++)
        if (d.file[i] == d.file[j] + 1 || d.file[j] == d.file[i] + 1) return true;
    return false;
  };
  LeagueApart apart = [](uint16_t file, const uint16_t* drawn, int n) {
    for (int j = 0; j < n; j++)
      if (file == drawn[j] + 1 || drawn[j] == file + 1) return false;
    return true;
  };
  LeagueDraw plain, kept, again;
  leaguedraw("Test League", 2026, 12, 24, 40, 10, 64, &plain);
  leaguedraw("Test League", 2026, 12, 24, 40, 10, 64, &kept, apart);
  leaguedraw("Test League", 2026, 12, 24, 40, 10, 64, &again, apart);
  EXPECT_TRUE(adjacent(plain));
  EXPECT_FALSE(adjacent(kept));
  EXPECT_EQ(memcmp(kept.file, again.file, sizeof kept.file), 0);
  // A pack of fewer than ten questions repeats some and still ends.
  LeagueDraw few;
  leaguedraw("Test League", 2026, 12, 24, 3, 10, 64, &few);
  for (int i = 0; i < 11; i++) EXPECT_LE(few.file[i], 3);
}

// A file drawn again moves every value drawn after it, so the hub judges
// a challenge game by the draw the members played, made with the pack's
// own apart: the best of that draw counts where the draw without apart
// would have called it past the day's best.
TEST(League, TheHubJudgesAChallengeByTheDrawTheMembersPlayed) {
  LeagueApart apart = [](uint16_t file, const uint16_t* drawn, int n) {
    for (int j = 0; j < n; j++)
      if (file == drawn[j] + 1 || drawn[j] == file + 1) return false;
    return true;
  };
  LeagueDraw plain, kept;
  leaguedraw("Test League", 2026, 12, 24, 40, 10, 64, &plain);
  leaguedraw("Test League", 2026, 12, 24, 40, 10, 64, &kept, apart);
  auto best = [](const LeagueDraw& d) {
    int32_t sum = 0;
    for (int i = 0; i < 11; i++) sum += static_cast<int32_t>(d.value[i]);
    return sum;
  };
  ASSERT_NE(best(kept), best(plain));  // else the case shows nothing
  for (bool withapart : {false, true}) {
    LeagueTable t = table({"21:1/101"});
    t.pack = 0x1234ABCD;
    LeaguePacket p = packet("21:1/101", 1, {game(best(kept), "Ada", 1)});
    p.pack = t.pack;
    LeagueLimits lim{40, 10, 64, withapart ? apart : nullptr};
    LeagueMerged m = mergepacket(t, p, lim);
    // Without it the hub would leave out a game the member's door allowed.
    EXPECT_EQ(m.counted, withapart ? 1u : 0u) << withapart;
    EXPECT_EQ(m.left[GAME_PAST_DRAW], withapart ? 0u : 1u) << withapart;
  }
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
    Failure err;
    bool ok = parsesettings("MINDLOT.INI", c.text, strlen(c.text), &err);
    EXPECT_EQ(ok, c.err == nullptr) << c.text << err.text;
    if (c.err) {
      EXPECT_NE(std::string(err.text).find(c.err), std::string::npos) << err.text;
    }
  }
  settingsreset();
  EXPECT_STREQ(settings.league, "");
  EXPECT_EQ(settings.league_top, 10);
  Failure err;
  const char* text = "league = Test League\nleague_daily = yes\n";
  ASSERT_TRUE(parsesettings("MINDLOT.INI", text, strlen(text), &err));
  EXPECT_STREQ(settings.league, "Test League");
  EXPECT_EQ(settings.league_daily, 1);
}

// A restored member's packet of an old number: only its games newer than
// the newest merged count, and its number stays; what the hub has seen of
// each member travels in the table.
TEST(League, ARestoredMembersPacketAddsOnlyItsNewerGames) {
  LeagueTable t = table({"21:1/101"});
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice")}), kLimits);
  LeagueGame later = game(30, "Bob");
  later.hour = 15;
  mergepacket(t, packet("21:1/101", 1, {game(50, "Alice"), later}), kLimits);
  const LeagueBbs* b = findbbs(t, addr("21:1/101"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->games, 2u);
  EXPECT_EQ(b->points, 80);
  EXPECT_EQ(b->seq, 1u);
  EXPECT_EQ(b->newest.hour, 15);
  LeaguePacket waiting = packet("21:1/101", 9, {});
  waiting.table = 40;
  mergepacket(t, waiting, kLimits);
  ranktable(t);
  LeagueBuf out;
  writetable(t, out);
  std::string text = bytes(out);
  EXPECT_NE(text.find("\nsync 21:1/101 9 40 2026-12-24 15:05\n"), std::string::npos) << text;
  LeagueTable u;
  Failure err;
  ASSERT_TRUE(readtable(text.data(), text.size(), &u, &err)) << err.text;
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

// The door's part: the table it shows and the daily challenge it gives.
class LeagueDoorTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  void SetUp() override {
    DoorTest::SetUp();
    snprintf(settings.league, sizeof settings.league, "Test League");
    snprintf(settings.league_address, sizeof settings.league_address, "21:1/101");
    snprintf(session.user_name, sizeof session.user_name, "Alice");
    session.user_number = 7;
    settings.sysop_level = 255;
  }
};

// Other systems' names go through the door's rule for other callers' text
// on the console and in the ANSI and plain bulletins: no byte that a
// terminal takes for the start or end of a control string.
TEST_F(LeagueDoorTest, NamesFromOtherSystemsReachNoConsoleAsC1Controls) {
  LeagueTable t = table({"21:1/101", "21:1/102"});
  LeaguePacket p = packet("21:1/102", 1, {game(50, "Mal\x9Bory\x9C"), game(40, "Eve\x9D")});
  snprintf(p.bbs, sizeof p.bbs,
           "Evil\x9B"
           "2J BBS");
  mergepacket(t, p, kLimits);
  mergepacket(t, packet("21:1/101", 1, {game(30, "Alice")}), kLimits);
  ranktable(t);
  LeagueTable view;
  viewtable(t, addr("21:1/101"), &view);
  LeagueBuf b;
  writetable(view, b);
  tree.write("door/LEAGUE/TABLE.DAT", bytes(b));
  auto clean = [](const std::string& text) {
    return text.find_first_of("\x9B\x9C\x9D") == std::string::npos;
  };
  out.raw8 = true;
  showleague(true);
  std::string screen = takescreen();
  EXPECT_NE(screen.find("place 3 of 3"), std::string::npos) << visible(screen);
  EXPECT_NE(screen.find("Mal"), std::string::npos) << visible(screen);
  EXPECT_TRUE(clean(screen)) << visible(screen);
  settings.bulletin_count = 2;
  const char* kFiles[] = {"B.ANS", "B.TXT"};
  for (uint8_t i = 0; i < 2; i++) {
    snprintf(settings.bulletins[i].path, sizeof settings.bulletins[i].path, "%s", kFiles[i]);
    settings.bulletins[i].form = i;  // ansi, plain
  }
  updatebulletins();
  for (const char* f : kFiles) {
    std::string text = tree.read(std::string("door/") + f);
    EXPECT_NE(text.find("BBS standings"), std::string::npos) << f << "\n" << visible(text);
    EXPECT_TRUE(clean(text)) << f << "\n" << visible(text);
  }
}

// The challenge is the league day's (UTC): a step of the local clock or
// of the time zone neither gives a caller a second one nor another draw.
TEST_F(LeagueDoorTest, TheSeasonThatEndedIsShownAfterTheCurrentOne) {
  LeagueTable t = table({"21:1/101", "21:1/102"});
  startseason(t, "2027-03");
  mergepacket(t, packet("21:1/102", 1, {game(50, "Carol")}), kLimits);
  ranktable(t);
  startseason(t, "2027-04");
  mergepacket(t, packet("21:1/101", 1, {game(20, "Alice")}), kLimits);
  ranktable(t);
  LeagueBuf b;
  writetable(t, b);
  tree.write("door/LEAGUE/TABLE.DAT", bytes(b));
  showleague(true);
  std::string screen = takescreen();
  size_t now = screen.find("Test League, season 2027-04: best games of the league"),
         alice = screen.find("Alice"),
         ended = screen.find("Test League, season 2027-03 (ended): best games"),
         carol = screen.find("Carol");
  ASSERT_NE(now, std::string::npos) << visible(screen);
  ASSERT_NE(ended, std::string::npos) << visible(screen);
  EXPECT_LT(now, alice);
  EXPECT_LT(alice, ended);
  EXPECT_LT(ended, carol) << visible(screen);
  EXPECT_NE(screen.find("place 1 of 1"), std::string::npos) << visible(screen);
  // And on the score page.
  settings.bulletin_count = 1;
  snprintf(settings.bulletins[0].path, sizeof settings.bulletins[0].path, "B.HTM");
  settings.bulletins[0].form = BULLETIN_HTML;
  updatebulletins();
  std::string page = tree.read("door/B.HTM");
  size_t pagenow = page.find("<h1>Test League, season 2027-04: best games of the league</h1>"),
         pageended = page.find("<h1>Test League, season 2027-03 (ended): best games</h1>");
  ASSERT_NE(pagenow, std::string::npos) << page;
  ASSERT_NE(pageended, std::string::npos) << page;
  EXPECT_LT(pagenow, page.find(">Alice<"));
  EXPECT_LT(pageended, page.find(">Carol<"));
}

TEST_F(LeagueDoorTest, TheChallengeIsOncePerLeagueDayWhateverTheLocalClockDoes) {
  settings.league_daily = 1;
  tree.write("door/LEAGUE/STATE.DAT", "next 1\npack 00000000\nchallenge on\n");
  ::game.cfg.file_count = 291;
  ::game.cfg.max_points = 10;
  ::game.cfg.max_bonus = 64;
  const int32_t noon = 1798545600;  // 2026-12-29 12:00 UTC
  auto challenge = [](int32_t secs, DateTime local) {
    fake.base_secs = secs;
    fake.now_ms = 0;
    fake.date = local;
    leaguebegin();
    takescreen();
    int32_t value;
    uint16_t file;
    return leaguequestion(0, &value, &file);
  };
  ASSERT_TRUE(challenge(noon, DateTime{2026, 12, 29, 13, 0, 0}));
  LeagueDraw today;
  leaguedraw("Test League", 2026, 12, 29, 291, 10, 64, &today);
  int32_t value;
  uint16_t file;
  ASSERT_TRUE(leaguequestion(3, &value, &file));
  EXPECT_EQ(file, today.file[3]);
  struct {
    const char* what;
    int32_t secs;
    DateTime local;
    bool challenge;
  } const kCases[] = {
      {"the zone stepped a day on", noon, {2026, 12, 30, 13, 0, 0}, false},
      {"the clock stepped a day back", noon - 86400, {2026, 12, 28, 13, 0, 0}, false},
      {"the clock back where it was", noon + 60, {2026, 12, 29, 13, 1, 0}, false},
      {"the next league day", noon + 86400, {2026, 12, 30, 13, 0, 0}, true},
  };
  for (const auto& c : kCases) EXPECT_EQ(challenge(c.secs, c.local), c.challenge) << c.what;
}

}  // namespace
