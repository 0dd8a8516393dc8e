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
//   keys.cc    this system's key pair
//   status.cc  what each member's exchange stands at, and what mends it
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

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "league/league.h"
#include "session/ftnaddr.h"

// How long a run waits for the mailer's busy flag of a node, in seconds:
// the mailer holds it for a whole session. The door after a game waits
// for none: what it cannot attach the next run does.
constexpr int BUSY_WAIT_COMMAND = 30;

// --- run.cc -------------------------------------------------------------------

// Exit codes of `mindlot league` beyond the door's 0 (done) and 1 (failed:
// a setting, a file or the mailer's directories need the sysop).
enum : int {
  EXIT_REFUSED = 2,  // a file was refused and kept aside in LEAGUE/BAD, or games left out
  EXIT_STUCK = 3,    // nothing refused, but a packet waits for an earlier one
};
// How many of its packets a member keeps in LEAGUE/SENT after the hub has
// them, to send again to a hub restored from a backup.
constexpr uint32_t LEAGUE_KEEP = 1000;

// How long a file may wait in the spool for the mailer before the run
// names it (the mailer has no link for that system, or is not running).
constexpr int64_t MAILER_LATE_SECS = 3600;

// A member of the league, as the hub's settings give it.
struct LeagueMember {
  FtnAddr addr;
  bool haskey;
  uint8_t pk[SIGN_PUBLIC_SIZE];
};

// What one run of the command knows.
struct Exchange {
  FtnAddr self, hub;
  std::vector<LeagueMember> members;  // on the hub
  uint8_t sk[SIGN_SECRET_SIZE];       // this system's secret key
  uint8_t hubpk[SIGN_PUBLIC_SIZE];    // on a member: the hub's public key
  uint32_t refused;                   // files refused and kept aside
  uint32_t stuck;                     // packets that wait
  uint32_t leftout;                   // games the hub left out of the packets it merged
  uint32_t leftfirst;                 // of them, those of the first system that had any
  char leftwho[40];                   // that system's address
  char leftwhy[80];                   // why the most of its games were left out
  bool quiet;
  bool indoor;    // the door's export after a game: nothing to the caller's screen
  int busy_wait;  // seconds
  char cwd[1024];
  char spool[1024];  // league_spool, or LEAGUE/OUT of the door directory
};
extern Exchange xrun;

// Puts the exchange's state back to its start values.
void exchangereset();
// One line of a report to standard output, ended with LF.
void sayline(const char* text);
// One line to LEAGUE.LOG with the date, and to standard output unless quiet.
void leaguelog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// leaguelog of a file refused: counted for the exit code.
void refused(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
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
void sayv(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// True when the setting key has a value; says so when not.
bool needed(const char* value, const char* key);
bool address(const char* text, FtnAddr* a);
// LEAGUE/SECRET.KEY into xrun.sk; false (said) when it is missing, open to
// others or not a key.
bool loadsecret();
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
  long stale = 0;  // the process id in a flag whose process is gone
  ~BusyFlag();
  bool take(const char* bsy);
  // Logs why take failed (busy, or a stale flag), counted as waiting.
  void explain(const char* who) const;
};
// Attaches the file at path (absolute) to node `to` in the mailer's
// outbound, to be deleted once sent.
bool attach(const FtnAddr& to, const char* path);
// Counts as waiting, and logs, every file for `to` named `prefix*ext` in
// dir that has waited for the mailer longer than MAILER_LATE_SECS.
void latefiles(const char* dir, const char* prefix, const char* ext, const FtnAddr& to);
// The regular files of dir whose names end in ext (any case, or with the
// mailer's .N after it), sorted.
std::vector<std::string> listbox(const char* dir, const char* ext);
// Puts a signed file in the spool as name, attached for to; false
// (logged) when it could not be.
bool sendfile(const FtnAddr& to, const char* bytes, size_t n, const char* name);
// Checks the sig line of the n bytes by pk: true with *n the length of
// what it signs, or false with the reason in err.
bool checksigned(const char* bytes, size_t* n, const uint8_t* pk, Failure* err);
// A league file from the inbound, with its signature checked by pk: the
// body in *bytes/*n (without the sig line) and true, or false with the
// reason in err.
bool readsigned(const char* path, const uint8_t* pk, std::unique_ptr<char[]>* bytes, size_t* n,
                Failure* err, size_t max = LEAGUE_FILE_MAX);

// The mailer's configuration (league_mailer_config, unless it is unset)
// and the files it includes: every system this one trades with (on the
// hub each member, on a member the hub) that has no node line there is
// named with the line to add (said, also under --quiet) and counted as
// waiting. False (said) when the file cannot be read.
bool checklinks();

// --- member.cc ----------------------------------------------------------------

// Step 1 of the export: the games to be sent as packet seq into BATCH.seq.
bool takebatch(uint32_t seq, char* batch, size_t size);
// Reads a batch's game lines; lines that are not games are left out.
bool readbatch(const char* batch, std::vector<LeagueGame>* games);
// Removes the batches of packets before next, which were sent.
void removeoldbatches(uint32_t next);
// The member's games to the hub. Returns the exit code.
int exportgames();
// The hub's tables from the inbound. Returns the exit code.
int importtables();
// mindlot league resend: every packet kept that the hub lacks, again.
int resendall();

// --- hub.cc -------------------------------------------------------------------

// The hub's run: its own games and every member's packets merged, the
// table made and sent. Returns the exit code.
int hubrun();
// The games of system who that a merge left out (what: the packet), one
// line of the log for each reason, counted for the exit code.
void logleftout(const LeagueMerged& m, const FtnAddr& who, const char* what);
// Takes out of the hub's table the players its sysop removed and the
// systems no longer in league_members; true when something went.
bool removeplayers(LeagueTable& t);
// mindlot league remove ADDRESS NAME [YYYY-MM-DD HH:MM]: a caller (or one
// game of theirs) out of the hub's table, and kept out.
int removecommand(const char* address, const char* name, const char* date, const char* time);

// --- keys.cc ------------------------------------------------------------------

// mindlot league keys [--new]: makes this system's key pair unless it has
// one (--new: replaces it) and shows the public key and where it goes.
int keyscommand(bool fresh);

// --- status.cc ----------------------------------------------------------------

// mindlot league status. Returns the exit code.
int statuscommand();
