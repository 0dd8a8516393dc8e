// The league's exchange: `mindlot league`, which the host's events run to
// trade packets and tables with the hub through the sysop's FTN mailer,
// and the export the door asks for after a game. It sits above the door
// (src/game/), whose files in LEAGUE/ it shares, and over the league's
// formats (src/league/).
//
//   run.cc     one run's state, its log, the settings, the command
//   mailer.cc  the mailer's busy flags and flow files, the inbound
//   member.cc  a member's export of games and import of tables
//   hub.cc     the hub's merge of packets and its tables for the members
//
// Nothing is lost or counted twice when a run is killed at any point:
//   1. Under GAMES.LCK, GAMES.DAT is renamed BATCH.N (N = STATE's next),
//      unless a BATCH.N is left from a run that was killed.
//   2. Packet N is made from BATCH.N alone, written aside and renamed
//      into the spool, and attached: the same bytes each time it is made
//      again.
//   3. STATE.DAT says next N+1 (written aside and renamed); then BATCH.N
//      is removed. A BATCH.N found when next is past N was sent.
// The hub takes each member's packets once and in order by their numbers,
// so a packet that the mailer delivers twice (a session cut after the
// transfer, before its acknowledgement) or a run that sends one again is
// refused as a copy, never merged twice.
//
// Which system sent a file: the mailer authenticates each session with the
// link's session password and, with the inbox given on the link's node
// line in binkd.conf, puts the files of that link, and only its files, in
// that directory. The league reads member M's packets from the inbox
// named M (league.h's inboxname) below the secure inbound and nowhere
// else, so a packet's claimed address is checked against the system the
// mailer authenticated; the unsecure inbound is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "league/league.h"
#include "session/ftnaddr.h"

// How long a run waits for the mailer's busy flag of a node, in seconds:
// the mailer holds it for a whole session. The door after a game waits
// for none: what it cannot attach the next run does.
constexpr int BUSY_WAIT_COMMAND = 30;

// --- run.cc -------------------------------------------------------------------

// What one run of the command knows.
struct Exchange {
  FtnAddr self, hub;
  std::vector<FtnAddr> members;  // on the hub
  bool quiet;
  bool indoor;    // the door's export after a game: nothing to the caller's screen
  int busy_wait;  // seconds
  char cwd[1024];
  char spool[1024];  // league_spool, or LEAGUE/OUT of the door directory
};
extern Exchange xrun;

// Puts the exchange's state back to its start values.
void exchangereset();
// One line to LEAGUE.LOG with the date, and to standard output unless quiet.
void leaguelog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// leaguereplace of a buffer that was written whole; false (logged when the
// CRC could not be made) when it was not.
bool writeleague(const char* path, const char* tmp, const LeagueBuf& b);
// Moves a refused file from the mailer's inbound to BAD/, under a name
// that says where it came from (box).
void keepaside(const char* path, const char* box, const char* name);
// LEAGUE/, its OUT/ and BAD/.
void leaguedirs();
// The checksum of this system's question pack; false (logged) when it
// cannot be made.
bool packcrc(uint32_t* crc);
// A message about the settings: to the sysop running the command, or to
// the league's log from the door, whose caller has no use for it.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when the setting key has a value; says so when not.
bool needed(const char* value, const char* key);
bool address(const char* text, FtnAddr* a);
// Reads the settings a run needs into xrun; false (said) when one is
// missing or wrong. hubside: the hub's run.
bool startrun(bool hubside);
// mindlot league export|import|hub|run [--quiet]. Returns the exit code.
int leaguecommand(int argc, char** argv);
// The export after a game (league_after_game), from the door.
void leagueaftergame();

// --- mailer.cc ----------------------------------------------------------------

// The mailer's busy flag of one node, held for as long as the object
// lives. Every program that changes a node's flow files holds the flag
// while it does (binkd takes it for a whole session with that node):
// created with O_EXCL, so of two that try at once one gets it; a flag
// that is there means the node is busy, and we wait, a second at a time,
// up to xrun.busy_wait seconds. We never remove a flag that is not ours:
// one left by a crash is the mailer's to clear (binkd's kill-old-bsy).
// The flag holds our process id, as the mailers' flags do.
struct BusyFlag {
  char path[1024] = "";
  bool held = false;
  ~BusyFlag();
  bool take(const char* bsy);
};
// Attaches the file at path (absolute) to node `to` in the mailer's
// outbound, to be deleted once sent.
bool attach(const FtnAddr& to, const char* path);
// The regular files of dir whose names end in ext (any case, or with the
// mailer's .N after it), sorted.
std::vector<std::string> listbox(const char* dir, const char* ext);
// The inbox of a's files below the secure inbound (out), and its name (box).
void boxpath(const FtnAddr& a, char* out, size_t size, char* box, size_t boxsize);

// --- member.cc ----------------------------------------------------------------

// Step 1 of the export: the games to be sent as packet seq into BATCH.seq.
bool takebatch(uint32_t seq, char* batch, size_t size);
// Reads a batch's game lines; lines that are not games are left out.
bool readbatch(const char* batch, std::vector<LeagueGame>* games);
// Removes the batches of packets before next, which were sent.
void removeoldbatches(uint32_t next);
// The member's games to the hub. Returns the exit code.
int exportgames();
// The hub's tables from the member's inbox. Returns the exit code.
int importtables();

// --- hub.cc -------------------------------------------------------------------

// The hub's run: its own games and every member's packets merged, the
// table made and sent. Returns the exit code.
int hubrun();
