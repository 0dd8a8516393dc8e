// The league across BBSes: the formats that travel between systems over the
// sysops' FTN network, and the pure functions over them that the league
// command and the door use. Nothing here opens a file or a connection, so
// the unit tests and the fuzz target reach all of it with bytes alone.
//
//   packet.cc  a member's packet of games for the hub
//   table.cc   the hub's league table, the merge of packets into it
//   bso.cc     the mailer's outbound (flow files, busy flags) and inbox names
//   mailerconf.cc  the links in the mailer's configuration (binkd.conf)
//   draw.cc    the daily challenge's questions, the pack's checksum
//   sign.cc    the signature that ends each file, keys as text
//
// Every file is text of lines ending in LF (CR LF is read as well), in the
// door's code page 437; names are printable, with no control bytes. Each
// file starts with a line naming its kind and version and ends with a line
// `end COUNT CRC`: the number of lines before it and the CRC-32 of all
// bytes before it, in eight hexadecimal digits, so a file cut short or
// damaged on the way is refused whole, never half read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "session/failure.h"
#include "session/ftnaddr.h"
#include "session/session.h"

// --- packet.cc ----------------------------------------------------------------

constexpr int LEAGUE_VERSION = 2;
constexpr size_t LEAGUE_NAME_SIZE = 31;  // the league's name
constexpr size_t LEAGUE_BBS_SIZE = 41;   // a BBS's name
constexpr size_t LEAGUE_USER_SIZE = 26;  // a caller's name
// The largest packet: some 50,000 games. Tables have no such limit short
// of LEAGUE_TABLE_MAX, some 15 million callers, so no size of the league
// stops the hub's merge.
constexpr size_t LEAGUE_FILE_MAX = 4 * 1024 * 1024;
constexpr size_t LEAGUE_TABLE_MAX = size_t{1} << 30;
// The counts of a BBS and of a caller stop there: a game past them is left
// out, so no sum passes its field (points, at most LEAGUE_CALLERS_MAX
// bests of 2^31, fit 18 digits).
constexpr uint32_t LEAGUE_GAMES_MAX = 4000000000u;
constexpr uint32_t LEAGUE_CALLERS_MAX = 100000000u;

// CRC-32 (the zlib one) of n bytes, continuing *crc (0 to start); false
// when zlib cannot be loaded (oscrcproblem says why).
bool leaguecrc(uint32_t* crc, const void* p, size_t n);

// A growing buffer for a file to be written.
struct LeagueBuf {
  std::unique_ptr<char[]> bytes;
  size_t len = 0, cap = 0;
  size_t max = LEAGUE_FILE_MAX;  // LEAGUE_TABLE_MAX for a table
  bool failed = false;           // a line would pass max
};
void bufprintf(LeagueBuf& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Adds the `end` line over everything so far.
void bufend(LeagueBuf& b, uint32_t lines);

// One game played on a member's door.
struct LeagueGame {
  int32_t score;
  uint16_t year;  // the league's date and time (UTC) the game ended
  uint8_t month, day, hour, minute;
  uint8_t node;
  uint8_t challenge;  // 1: the caller's daily challenge, 0: a game outside it
  char name[LEAGUE_USER_SIZE];
};

// A member's packet for the hub:
//   MINDLOT-LEAGUE-PACKET 1
//   league NAME
//   from ADDRESS                  the member that made it
//   to ADDRESS                    the hub
//   seq N                         1, 2, 3 ...: one more than the member's last
//   bbs NAME                      the member's BBS name for the tables
//   pack CRC                      the member's question pack (draw.cc)
//   floor N                       the member holds every packet after N to send
//                                 again: the hub waits for none at or below it
//   table N                       that table's number (0: none)
//   game SCORE YYYY-MM-DD HH:MM NODE c|g NAME    one a game, in the order played
//   end COUNT CRC
//   sig HEX                       the member's signature (sign.cc)
// A packet may hold no game: a member tells a hub that seems restored
// from a backup what it has seen.
struct LeaguePacket {
  char league[LEAGUE_NAME_SIZE];
  FtnAddr from, to;
  uint32_t seq;
  char bbs[LEAGUE_BBS_SIZE];
  uint32_t pack;
  uint32_t floor, table;
  std::vector<LeagueGame> games;
};
void writepacket(const LeaguePacket& p, LeagueBuf& out);
// Reads a whole packet; false with the reason in err for anything else.
bool readpacket(const char* bytes, size_t n, LeaguePacket* p, Failure* err);
// The game line's text after `game ` (also the door's journal of games).
void formatgame(const LeagueGame& g, char* out, size_t size);
bool parsegame(const char* s, size_t n, LeagueGame* g);
// True for a name (league, BBS, caller) that may travel: 1 to size-1
// printable bytes, no control byte, not starting or ending in a blank.
bool leaguename(const char* s, size_t n, size_t size);

// --- table.cc -------------------------------------------------------------------

// One BBS of the league.
struct LeagueBbs {
  FtnAddr addr;
  uint32_t seq;      // the member's last packet merged, 0 before the first
  uint32_t pack;     // the member's pack in that packet
  uint32_t games;    // games merged, at most LEAGUE_GAMES_MAX
  uint32_t callers;  // callers with a game, at most LEAGUE_CALLERS_MAX
  int64_t points;    // the sum of each caller's best score: the standing
  char name[LEAGUE_BBS_SIZE];
  uint32_t seen;    // the highest of its packets the hub has seen (merged or waiting)
  uint32_t heard;   // the highest table number its packets said it held
  DateTime newest;  // when the newest game merged from it ended (year 0: none)
};
// One of the best games, with the BBS it was played on.
struct LeagueEntry {
  LeagueGame game;
  FtnAddr addr;
};
// One caller's best game on one BBS.
struct LeaguePlayer {
  FtnAddr addr;
  int32_t best;
  uint16_t year;  // when the best game ended, which ranks equal bests
  uint8_t month, day, hour, minute;
  uint32_t games;
  uint32_t place;      // among every caller of the league, from 1
  uint32_t challenge;  // the league day YYYYMMDD of the last challenge counted, 0 none
  char name[LEAGUE_USER_SIZE];
};

// The hub's league table:
//   MINDLOT-LEAGUE-TABLE 2
//   league NAME
//   hub ADDRESS
//   seq N                  one more with each table the hub makes
//   made YYYY-MM-DD HH:MM  the league's time (UTC)
//   pack CRC               the hub's question pack: the daily challenge's
//   top N                  how many best games the table keeps
//   callers N              the callers of the whole league
//   season NAME            the season the table is of (seasonname)
//   bbs ADDRESS SEQ PACK GAMES CALLERS POINTS NAME   by POINTS, best first
//   sync ADDRESS SEEN HEARD YYYY-MM-DD HH:MM        per bbs line, in its order:
//                          what the hub holds of that member (LeagueBbs's
//                          seen, heard and newest; 0000-00-00 00:00 for none)
//   best ADDRESS SCORE YYYY-MM-DD HH:MM NODE c|g NAME  the best games, best first
//   past NAME              the season before, once one has finished; then
//   pastbbs ADDRESS GAMES CALLERS POINTS NAME          its standings
//   pastbest ADDRESS SCORE YYYY-MM-DD HH:MM NODE c|g NAME   its best games
//   player ADDRESS BEST YYYY-MM-DD HH:MM GAMES PLACE DAY NAME   by PLACE
//   end COUNT CRC
//   sig HEX                the hub's signature (sign.cc), on the tables it sends
// DAY is the league day of the caller's last challenge counted, YYYYMMDD,
// or 0. The hub's own copy (its state) holds every caller; the table
// each member gets is its view (viewtable): the same lines but the
// players, of whom only its own callers.
// Equal scores are ranked by the earlier game, then by address and name,
// never by the order in which they reached the hub.
constexpr size_t LEAGUE_SEASON_SIZE = 8;  // "2027-Q1"
// The season that finished last: its standings and best games.
struct LeaguePast {
  char season[LEAGUE_SEASON_SIZE];  // "" before the first has finished
  std::vector<LeagueBbs> bbses;     // seq and pack 0
  std::vector<LeagueEntry> best;
};
// Where each player's row is, by address and name: an open-addressed
// table of row numbers plus one (0 is an empty slot), a power of two in
// size and at most half full. Not the C++ library's hash table, whose
// rehash policy is compiled code of the library that brings the library's
// exception unwinder into the door on ARM.
struct LeagueIndex {
  std::vector<uint32_t> slot;
  uint32_t count = 0;  // rows it holds
};

struct LeagueTable {
  char league[LEAGUE_NAME_SIZE];
  FtnAddr hub;
  uint32_t seq;
  DateTime made;
  uint32_t pack;
  uint8_t top;
  uint32_t callers;
  char season[LEAGUE_SEASON_SIZE];
  std::vector<LeagueBbs> bbses;
  std::vector<LeagueEntry> best;
  LeaguePast past;
  std::vector<LeaguePlayer> players;
  int version;  // the version it was read in (writetable writes LEAGUE_VERSION)
  // The players' rows by address and name: made by the first merge and
  // kept by the others (it follows the rows a merge moves), dropped where
  // every row is sorted (ranktable, or a merge that moved most of them).
  LeagueIndex index;
};
void writetable(const LeagueTable& t, LeagueBuf& out);
// With keep "", every line is read and no player row kept; with a
// caller's name, only that caller's rows are kept, and the others are
// passed over by their names alone, their bytes checked by the CRC only:
// what a door shows of a table it took in whole, whatever the member's
// size.
// False with the reason in err.
bool readtable(const char* bytes, size_t n, LeagueTable* t, Failure* err,
               const char* keep = nullptr);
// The table as member m gets it: every line but the players, of whom only
// m's own callers.
void viewtable(const LeagueTable& full, const FtnAddr& m, LeagueTable* view);
// Each member's view at once (views[i] of members[i]), in one pass over
// the callers.
void viewtables(const LeagueTable& full, const std::vector<FtnAddr>& members,
                std::vector<LeagueTable>* views);
// A moment as the tables write it, YYYY-MM-DD HH:MM; false when it is not one.
bool parsewhen(const char* s, size_t n, DateTime* t);
// The BBS with this address, or nullptr.
LeagueBbs* findbbs(LeagueTable& t, const FtnAddr& a);
const LeagueBbs* findbbs(const LeagueTable& t, const FtnAddr& a);
// Adds a BBS of no games when the table lacks it.
LeagueBbs& addbbs(LeagueTable& t, const FtnAddr& a, const char* name);

// What a packet is to the table.
enum LeagueVerdict : uint8_t {
  PACKET_MERGE = 0,  // the next of its member's packets
  PACKET_WAIT,       // a later one: an earlier packet has yet to come
  PACKET_REPLAYED,   // taken before (a copy, or one already merged)
  PACKET_FORGED,     // claims another system than the one that sent it
  PACKET_FOREIGN,    // of another league or for another hub
  PACKET_STRANGER,   // from a system that is no member
  PACKET_RESTORED,   // an old number with games newer than any merged from its
                     // member: a member restored from a backup; the newer
                     // games are merged (mergepacket leaves out the others)
};
// Judges packet p that the mailer took from the system at sender.
LeagueVerdict judgepacket(const LeagueTable& t, const LeaguePacket& p, const FtnAddr& sender);
// What a verdict means, for the log.
const char* verdictname(LeagueVerdict v);

// Whether a file may be asked beside the n drawn before it: the door says
// no for one whose question gives one of theirs away.
using LeagueApart = bool (*)(uint16_t file, const uint16_t* drawn, int n);

// What the hub's question pack lets a game score (its MINDLOT.CFG): the
// daily challenge's draw is made from the same three, and with the pack's
// own apart, since a file drawn again moves every value drawn after it.
struct LeagueLimits {
  uint16_t file_count, max_points;
  uint32_t max_bonus;
  LeagueApart apart = nullptr;
};
// What one game of a packet is to the table.
enum LeagueGameVerdict : uint8_t {
  GAME_COUNTS = 0,
  GAME_PAST_BOUNDS,  // more or less than ten questions and the bonus can score
  GAME_PAST_DRAW,    // a challenge game past the best of that day's draw
  GAME_OTHER_PACK,   // a challenge game from a member whose pack is not the hub's
  GAME_PLAYED,       // a second challenge of the caller's on one league day
  GAME_FULL,         // the BBS's or the caller's counts are at their bounds
  GAME_VERDICTS
};
const char* gameverdictname(LeagueGameVerdict v);
// The games of one merge left out, by verdict.
struct LeagueMerged {
  uint32_t counted;
  uint32_t left[GAME_VERDICTS];  // [GAME_COUNTS] unused
};
// Merges a packet that judgepacket found PACKET_MERGE: its games that
// count into the best games and the callers' bests, the member's standing;
// the member's seq and pack in any case, so a game left out never holds up
// the member's later packets. Leaves the table ranked, as ranktable does.
// Costs in proportion to the packet's games (the callers are found by an
// index the table builds once) and one pass over the callers, of whom only
// those new or with a higher best are sorted.
LeagueMerged mergepacket(LeagueTable& t, const LeaguePacket& p, const LeagueLimits& lim);
// Packets merged one after another, as mergepacket merges each, and the
// table ranked once, when the merge ends (end(), or at the end of its
// scope): the hub's run of many packets pays for one ranking. Until then
// judgepacket judges each next packet by the table as the ones before it
// left it; only its order and places wait.
struct LeagueMerge {
  explicit LeagueMerge(LeagueTable& t) : table(t) {}
  LeagueMerge(const LeagueMerge&) = delete;
  LeagueMerge& operator=(const LeagueMerge&) = delete;
  LeagueTable& table;
  std::vector<uint32_t> moved;  // rows new, or with a higher best, since the start
  bool ended = false;
  LeagueMerged add(const LeaguePacket& p, const LeagueLimits& lim);
  void end();
  ~LeagueMerge() { end(); }
};
// Sorts the BBSes by points and the callers by their best, equal ones by
// the earlier game, and numbers the callers' places.
void ranktable(LeagueTable& t);
// An address as the league keeps and compares it: its four numbers, no
// domain.
FtnAddr leagueaddr(const FtnAddr& a);
// The caller's row, or nullptr.
const LeaguePlayer* findplayer(const LeagueTable& t, const FtnAddr& a, const char* name);

// The league's day and time (UTC) of a moment of the system clock.
void leaguetime(int64_t secs, DateTime* dt);
// The season (settings' LEAGUE_SEASON_*) that league day `day` is in:
// "2027-01", "2027-Q1", "2027", or "all" without seasons.
void seasonname(uint8_t kind, const DateTime& day, char* out, size_t size);
// Ends the table's season: its standings and best games become the past
// season's, and season `name` starts with no games (each member's packet
// number and pack kept, so its packets go on).
void startseason(LeagueTable& t, const char* name);

// --- bso.cc -----------------------------------------------------------------------

// The mailer's names for node `to` in a BinkleyTerm-style outbound whose
// main directory (outbound) holds the zone `zone`; other zones have the
// directories outbound.ZZZ (three hex digits). dir is the directory that
// holds to's files, flo its normal flow file NNNNFFFF.flo (for a point
// NNNNFFFF.pnt/0000PPPP.flo) and bsy its busy flag beside it. False when a
// name does not fit.
bool bsonames(const char* outbound, uint16_t zone, const FtnAddr& to, char* dir, char* pntdir,
              char* flo, char* bsy, size_t size);
// The name of to's inbox below the secure inbound: Z.N.F.P ("21.1.101.0").
void inboxname(const FtnAddr& a, char* out, size_t size);
// True when the flow file's text already names path on a line still to be
// sent (any of the prefixes ^ # -, not ~ which marks a line sent).
bool flownames(const char* text, size_t n, const char* path);

// --- mailerconf.cc ----------------------------------------------------------------

// What one file of the mailer's configuration says: the systems it has a
// node line for, the files it includes and the lists of links (passwords
// lines) it names, as written.
struct MailerConf {
  std::vector<FtnAddr> nodes;
  std::vector<std::string> includes, lists;
};
// Adds to *out the node, include and passwords lines of the n bytes of
// one file; self completes an address given without zone or net. Any bytes.
void readmailerconf(const char* bytes, size_t n, const FtnAddr& self, MailerConf* out);
// Adds to out->nodes the links of a passwords list: each line whose first
// word is an address. Any bytes.
void readlinklist(const char* bytes, size_t n, const FtnAddr& self, MailerConf* out);
// True when conf has a node line for a.
bool haslink(const MailerConf& conf, const FtnAddr& a);

// --- draw.cc ----------------------------------------------------------------------

// The daily challenge: ten questions and the bonus, each a question file
// and a point value, the same on every system for a league and a day.
struct LeagueDraw {
  uint16_t file[QUESTIONS_PER_GAME + 1];  // 1 to file_count; [BONUS_DRAW] is the bonus question
  uint32_t
      value[QUESTIONS_PER_GAME + 1];  // 1 to max_points; [BONUS_DRAW] the bonus, 1 to max_bonus
};
// With apart, a file it refuses is drawn again, at most kLeagueApartTries
// times for one question; the same pack gives the same draw everywhere.
constexpr int kLeagueApartTries = 64;
void leaguedraw(const char* league, int year, int month, int day, uint16_t file_count,
                uint16_t max_points, uint32_t max_bonus, LeagueDraw* d,
                LeagueApart apart = nullptr);

// --- sign.cc ----------------------------------------------------------------------

// A key (or signature) of size bytes as 2*size hexadecimal digits.
bool parsekey(const char* s, size_t n, uint8_t* key, size_t size);
void formatkey(const uint8_t* key, size_t size, char* out, size_t outsize);
// Adds the sig line over everything in b; false (b failed) when it cannot
// be made.
bool leaguesign(LeagueBuf& b, const uint8_t* sk);
// What the sig line says of a file.
enum LeagueSigned : uint8_t {
  SIGNED_GOOD = 0,   // the key's signature of every byte before it
  SIGNED_NONE,       // no sig line ends it
  SIGNED_BAD,        // another key's, or the bytes were changed
  SIGNED_UNCHECKED,  // libsodium cannot be loaded (ossignproblem says why)
};
// The length of the file without its sig line (n when it has none).
size_t leagueunsigned(const char* bytes, size_t n);
// Judges the file's sig line by the public key pk; *body is the length of
// what it signs (the file without it) when there is one.
LeagueSigned leaguesigned(const char* bytes, size_t n, const uint8_t* pk, size_t* body);
