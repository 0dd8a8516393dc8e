// The league across BBSes: the formats that travel between systems over the
// sysops' FTN network, and the pure functions over them that the league
// command and the door use. Nothing here opens a file or a connection, so
// the unit tests and the fuzz target reach all of it with bytes alone.
//
//   packet.cc  a member's packet of games for the hub
//   table.cc   the hub's league table, the merge of packets into it
//   bso.cc     the mailer's outbound (flow files, busy flags) and inbox names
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
#include <vector>

#include "platform/platform.h"
#include "session/ftnaddr.h"
#include "session/session.h"

// --- packet.cc ----------------------------------------------------------------

constexpr int LEAGUE_VERSION = 2;
constexpr size_t LEAGUE_NAME_SIZE = 31;  // the league's name
constexpr size_t LEAGUE_BBS_SIZE = 41;   // a BBS's name
constexpr size_t LEAGUE_USER_SIZE = 26;  // a caller's name
// The largest file either kind may be: a packet of some 50,000 games or a
// table of some 40,000 callers.
constexpr size_t LEAGUE_FILE_MAX = 4 * 1024 * 1024;

// CRC-32 (the zlib one) of n bytes, continuing *crc (0 to start); false
// when zlib cannot be loaded (oscrcproblem says why).
bool leaguecrc(uint32_t* crc, const void* p, size_t n);

// A growing buffer for a file to be written.
struct LeagueBuf {
  std::unique_ptr<char[]> bytes;
  size_t len = 0, cap = 0;
  bool failed = false;  // a line would pass LEAGUE_FILE_MAX
};
void bufprintf(LeagueBuf& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Adds the `end` line over everything so far.
void bufend(LeagueBuf& b, uint32_t lines);

// One game played on a member's door.
struct LeagueGame {
  int32_t score;
  uint16_t year;  // the local date and time the game ended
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
bool readpacket(const char* bytes, size_t n, LeaguePacket* p, char* err, size_t errsize);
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
  uint32_t games;    // games merged
  uint32_t callers;  // callers with a game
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
  uint32_t games;
  char name[LEAGUE_USER_SIZE];
};

// The hub's league table, sent to every member:
//   MINDLOT-LEAGUE-TABLE 1
//   league NAME
//   hub ADDRESS
//   seq N                  one more with each table the hub makes
//   made YYYY-MM-DD HH:MM
//   pack CRC               the hub's question pack: the daily challenge's
//   top N                  how many best games the table keeps
//   bbs ADDRESS SEQ PACK GAMES CALLERS POINTS NAME   by POINTS, best first
//   sync ADDRESS SEEN HEARD YYYY-MM-DD HH:MM        per bbs line, in its order:
//                          what the hub holds of that member (LeagueBbs's
//                          seen, heard and newest; 0000-00-00 00:00 for none)
//   best ADDRESS SCORE YYYY-MM-DD HH:MM NODE c|g NAME  the best games, best first
//   player ADDRESS BEST GAMES NAME                   every caller, by BEST
//   end COUNT CRC
//   sig HEX                the hub's signature (sign.cc)
// The hub keeps its own copy as its state: the bbs lines' SEQ are the
// packets it has merged, so a member's packet is taken once and in order.
// Equal scores keep the order in which they reached the hub.
struct LeagueTable {
  char league[LEAGUE_NAME_SIZE];
  FtnAddr hub;
  uint32_t seq;
  DateTime made;
  uint32_t pack;
  uint8_t top;
  std::vector<LeagueBbs> bbses;
  std::vector<LeagueEntry> best;
  std::vector<LeaguePlayer> players;
};
void writetable(const LeagueTable& t, LeagueBuf& out);
bool readtable(const char* bytes, size_t n, LeagueTable* t, char* err, size_t errsize);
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
// Merges a packet that judgepacket found PACKET_MERGE: the games into the
// best games and the callers' bests, the member's standing, its seq.
void mergepacket(LeagueTable& t, const LeaguePacket& p);
// Sorts the BBSes by points and the callers by their best (stable).
void ranktable(LeagueTable& t);
// The place (from 1) of the caller's best among all callers, 0 if none.
uint32_t playerplace(const LeagueTable& t, const FtnAddr& a, const char* name,
                     const LeaguePlayer** found);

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

// --- draw.cc ----------------------------------------------------------------------

// The daily challenge: ten questions and the bonus, each a question file
// and a point value, the same on every system for a league and a day.
struct LeagueDraw {
  uint16_t file[11];   // 1 to file_count; [10] is the bonus question
  uint32_t value[11];  // 1 to max_points; [10] the bonus, 1 to max_bonus
};
void leaguedraw(const char* league, int year, int month, int day, uint16_t file_count,
                uint16_t max_points, uint32_t max_bonus, LeagueDraw* d);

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
