// mindlot-host: a small host around the door, for trying it, testing it and
// letting callers play it over telnet. It keeps a host tree of its own:
//
//   DIR/ctrl/NODE.DAB          one 15-byte record per node
//   DIR/ctrl/VISITS.LCK        byte n-1 locked while a process serves node n
//   DIR/data/USER/NAME.DAT     user names, 25 bytes padded with 03h, CR LF
//   DIR/data/USER/ACCOUNT.DAT  the host's own accounts: record n is user n's
//                              credits, security level, password hash and
//                              last payment (account.cc), under ACCOUNT.LCK
//   DIR/data/MSGS/             user and node message files
//   DIR/nodeN/                 node N: XTRN.DAT in, MODUSER.DAT out
//   DIR/door/                  the door's directory: MINDLOT.CFG, QUE/
//
// Every change to NODE.DAB is a locked read-modify-write of one record, as
// the doors make theirs, and the shared user and message files go through
// nopen, so the host and the doors on other nodes never trip over each
// other.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "node/node.h"

// Exit codes of the tool.
enum : int { HOST_OK = 0, HOST_FAILED = 1, HOST_USAGE = 2 };

// The door's program number in the drop file's list and in a node record's
// param while a caller plays it (action 8, running an external program).
constexpr uint16_t DOOR_PROGRAM = 1;
// The security level the host gives a new user; the sysop (user 1) gets
// SYSOP_LEVEL.
constexpr int NEW_USER_LEVEL = 10;
constexpr size_t MAX_USERS = 65535;                    // user numbers are 16 bits, and 0 is none
constexpr size_t PASSWORD_MIN = 4, PASSWORD_MAX = 40;  // characters of a password

// One host tree.
struct Tree {
  std::string root;  // without a trailing slash
  int nodes = 0;     // records in NODE.DAB
};

// What the drop file tells the door about one caller.
struct Caller {
  std::string name;
  uint16_t number = 0;
  int level = NEW_USER_LEVEL;
  int32_t credits = 0;
  char ansi = 'Y';  // Y colour, M monochrome ANSI, N none
  int rows = 24;
  long time_secs = 3600;
  uint8_t drop = 0;  // the drop file written for the door: DROP_XTRN ... (session.h)
  int socket = -1;   // the caller's socket handed to the door: always DOOR32.SYS
};

// The MODUSER.DAT an account's last payment came from (account.cc).
struct PaidMark {
  uint8_t node = 0;  // 0 while there was none
  uint64_t inode = 0;
  int64_t mtime_ns = 0;
  int32_t credits = 0;
};

// A user's account in ACCOUNT.DAT.
struct Account {
  int32_t credits = 0;
  int level = NEW_USER_LEVEL;  // 0 to 255
  uint16_t failures = 0;       // wrong passwords since the last right one
  // Where and when those came from (throttle.cc): the time of the last,
  // seconds since 1970 (0: not known, as in a record of an older host),
  // the hash of the address of the first (peerhash), and 0 for none, 1
  // when all came from that address, 2 when from more than one (or it is
  // not known).
  int64_t failed_at = 0;
  uint32_t failed_from = 0;
  uint8_t addresses = 0;
  PaidMark paid;
  std::string hash;  // the password's hash; empty while there is none
};
constexpr size_t ACCOUNT_RECORD = 256;    // bytes of one record of ACCOUNT.DAT
constexpr size_t ACCOUNT_HASH_MAX = 185;  // bytes of a hash it can hold

// The most credits one game can win: the door's bonus is a draw below
// 32768 plus 1, in K.
constexpr int32_t MAX_DOOR_CREDITS = 32768 * 1024;

// What became of the credits a door left in MODUSER.DAT.
struct Payment {
  bool pending = false;  // there was a MODUSER.DAT
  bool failed = false;   // not paid (the file stays, or was set aside when unreadable)
  int32_t credits = 0;
};

// How long the host waits for what another process holds; tests shorten
// them.
struct HostWaits {
  int account_lock_ms;  // ACCOUNT.LCK, and LOGONS.DAT's share lock
  int message_flag_ms;  // a node record, to flag a message already filed
};
extern HostWaits hostwaits;
// Puts the waits back to their start values.
void hostwaitsreset();

// --- args.cc ----------------------------------------------------------------

// Reports an error of the tool on standard error, "mindlot-host: ..." and a
// line end.
void failf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Opens a file of the host's own (a lock file, a drop file it writes) with
// OPEN_OWN added: never through a link. What stood in its place and was
// removed (a link planted there, a FIFO) is reported as failf reports.
int openown(const std::string& path, unsigned mode);

// Command-line reading shared by the subcommands: each option and value,
// the positional words, and whether --help was asked for.
struct Args {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;
  bool ok = true;
};
// Splits argv; known_flags are options without a value, every other option
// takes the next word (or the text after '=').
Args parseargs(int argc, char** argv, const std::vector<std::string>& known_flags);
// The value of an option, or fallback when absent.
std::string option(const Args& a, const char* name, const char* fallback);
bool hasoption(const Args& a, const char* name);
// A decimal number within lo..hi; false (after the message) otherwise.
bool numberarg(const std::string& text, const char* what, long lo, long hi, long* value);

// --- tree.cc ----------------------------------------------------------------

// Opens the host tree at dir: false, after the message, when it is none.
bool opentree(const std::string& dir, Tree* t);
std::string nodepath(const Tree& t);
std::string nodedir(const Tree& t, int node);  // with a trailing slash
std::string doordir(const Tree& t);
std::string datapath(const Tree& t, const char* rel);
// The message file of a user or a node, as the doors name them.
std::string usermsgpath(const Tree& t, unsigned user);
std::string nodemsgpath(const Tree& t, unsigned node);

// Reads a node's record without the lock.
bool readrecord(const Tree& t, int node, NodeRecord* r);
// A locked read-modify-write of one record: change returns false to write
// the record back unchanged. A record locked by another process is tried
// again for wait_ms. False when the record could not be had.
template <typename F>
bool changerecord(const Tree& t, int node, F change, int wait_ms = 0);
bool changerecordfn(const Tree& t, int node, bool (*change)(NodeRecord&, void*), void* ctx,
                    int wait_ms);
// The node's byte of ctrl/VISITS.LCK, held by the process that serves a
// visit there from the node's claim until it is free again. The lock is
// the system's (an open-file-description lock), so it goes when that
// process ends however it ends: a node at logon or in use whose byte
// nobody holds was left by a process that died. A forked child shares the
// lock; the parent hands it over by closing its descriptor.
struct VisitLock {
  int h = -1;
  int node = 0;
  VisitLock() = default;
  VisitLock(const VisitLock&) = delete;
  VisitLock& operator=(const VisitLock&) = delete;
  ~VisitLock() { release(); }
  // Takes node n's byte; false when another process holds it.
  bool take(const Tree& t, int n);
  void release();
  // Closes this process's descriptor without unlocking, after a fork.
  void handover();
};
// True when a live process holds the node's visit lock.
bool visitalive(const Tree& t, int node);
// Takes a waiting node for a caller at the logon prompt: the given one, or
// with node 0 the first waiting node whose visit lock is free; the lock is
// then held in *lock. Returns the node, or 0 when none is free.
int claimnode(const Tree& t, int node, VisitLock* lock);
// Frees every node at logon or in use whose visit lock nobody holds: the
// process of that visit is gone. Returns how many; their numbers in *freed.
int freeorphans(const Tree& t, std::vector<int>* freed);
// The caller is now running the door on the node.
bool setplaying(const Tree& t, int node, const Caller& c, uint16_t rate);
// The node waits for the next call again.
bool releasenode(const Tree& t, int node);

// The name of user n, empty when there is none.
std::string usernamefor(const Tree& t, uint16_t number);
// A name as the host takes it, before it is looked up or stored: blanks
// collapsed to one and trimmed at both ends, 1 to 25 printable ASCII
// characters. False with *why, a line for the caller, when it is none (a
// control byte, a tab say, is refused rather than dropped).
bool normalname(const std::string& given, std::string* name, const char** why);
// Two names the same but for letter case.
bool samename(const std::string& a, const std::string& b);
// The number of the first whole record of a NAME.DAT's bytes whose name,
// normalised, is name (normalised) in any letter case; 0 for none.
uint16_t findnamein(const std::string& file, size_t reclen, const std::string& name);
// The number of the user of that name (normalised, in any letter case), or 0.
uint16_t finduser(const Tree& t, const std::string& name);
// Whether a record's name field (its first take bytes, up to its first
// 03h) is name (normalised) in any letter case.
bool recordis(const char* rec, size_t take, const std::string& name);

// --- nameindex.cc: NAME.IDX, where a name's user lies in NAME.DAT ------------

// The first user of name (normalised) in the open NAME.DAT, held under its
// share lock, by the index (made anew when it is out of step); 0 when the
// index gives none, and NAME.DAT is then to be read.
uint16_t indexfind(const Tree& t, int names, const std::string& name);
// NAME.DAT as it is before a new user is appended to it.
struct NameStamp {
  uint64_t inode;
  int64_t mtime_ns;
  uint64_t length;
  uint32_t reclen;
};
bool indexstamp(int names, NameStamp* before);
// The new user put in the index, if the index was in step with NAME.DAT
// as it was before; NAME.DAT is still held alone.
void indexadd(const Tree& t, int names, const NameStamp& before, uint16_t number,
              const std::string& name);
// The number of users in NAME.DAT; read without the share lock when not
// lock, for a caller that may hold NAME.DAT itself.
size_t usercount(const Tree& t, bool lock = true);
// A name that is its own normal form.
bool validname(const std::string& name);
// The user of that name (normalised already), created when new: the
// account fresh written first, then the name appended to NAME.DAT, so that
// a new user is in both or in neither. Returns 0 when either cannot be had.
uint16_t adduser(const Tree& t, const std::string& name, const Account& fresh, bool* created);
// Everything the door needs about one caller, from NAME.DAT and ACCOUNT.DAT.
Caller callerfor(const Tree& t, uint16_t number);

// The drop file kind named by an option's value (xtrn, door32, doorsys);
// false after the message for any other.
bool dropkindarg(const std::string& text, uint8_t* kind);
// Writes the node's drop file of the caller's kind (XTRN.DAT, DOOR32.SYS
// or DOOR.SYS) and removes the other kinds', so the door finds this one.
bool writedrop(const Tree& t, int node, const Caller& c);
// The user number in the node's drop file, 0 when there is none.
uint16_t dropuser(const Tree& t, int node);

// The door binary: override, else mindlot beside this program.
std::string doorbinary(const std::string& override_path);
// The directory of this program.
std::string selfdir();
// Appends text to a message file and flags the receiving nodes.
bool postmessage(const Tree& t, bool to_user, unsigned number, const std::string& text);
// Copies a directory tree; false after a message.
bool copytree(const std::string& from, const std::string& to);

// --- account.cc -------------------------------------------------------------

// The whole of a file (osreadwhole); a missing one reads as empty.
// False when it is there but cannot be read.
bool readwhole(const std::string& path, std::string* bytes);
// A whole ACCOUNT.DAT of either format as accounts; false with the number
// of the first line (old format) or record (new) that is not one, from 1.
bool parseaccounts(const std::string& file, std::vector<Account>* accounts, size_t* bad_line);
// The accounts as a whole ACCOUNT.DAT of fixed records, header first.
std::string formataccounts(const std::vector<Account>& accounts);
// The accounts as lines of the old format, "CREDITS LEVEL [HASH]" and CR
// LF: what an upgrade reads, and a short view of the accounts.
std::string formatoldaccounts(const std::vector<Account>& accounts);
// One record of ACCOUNT_RECORD bytes; false when it is not one, or (when
// formatting) when the hash does not fit.
bool parseaccountrecord(const char* rec, Account* a);
bool formataccountrecord(const Account& a, char rec[ACCOUNT_RECORD]);
// Writes the accounts to a temporary file that only the host's user may
// read (it holds the password hashes), flushes it and puts it in place of
// ACCOUNT.DAT. The caller holds AccountLock or is making a new tree.
bool writeaccounts(const Tree& t, const std::vector<Account>& accounts);
// User n's account, one record read under the lock; a user without one
// gets a new user's values. False when the file cannot be read or the
// record is malformed.
bool getaccount(const Tree& t, uint16_t number, Account* a, bool* whole = nullptr);
// *whole (when given) tells whether the file holds a whole record for the
// user (or there is no file yet): a user named in NAME.DAT always has one,
// so one without is a sign of an account file cut short or damaged
// (damagedaccount).
// Tells the sysop on standard error and in *line (for the server's log)
// that NAME.DAT names user n but the account file holds no whole account
// for the user, and how to mend it.
void damagedaccount(const Tree& t, uint16_t number, const std::string& name, std::string* line);
// A record that holds nothing of anyone's: a new user's values, no
// password. The only kind a new user may take over.
bool unusedaccount(const Account& a);
// Puts user n's account back to unused (the record cut off when it is the
// last): a new user's, whose name could not be added. The caller holds
// NAME.DAT.
bool dropaccount(const Tree& t, uint16_t number);
// Holds ACCOUNT.LCK for one change of the accounts, waiting a while for
// another process to let it go.
struct AccountLock {
  int h = -1;
  explicit AccountLock(const Tree& t);
  ~AccountLock();
  AccountLock(const AccountLock&) = delete;
  AccountLock& operator=(const AccountLock&) = delete;
  bool held() const { return h >= 0; }
};
// One locked read-modify-write of a user's account: change returns false
// to leave the file as it was. False after a message when the file could
// not be had, read or replaced; *after holds the account written.
template <typename F>
bool changeaccount(const Tree& t, uint16_t number, F change, Account* after = nullptr);
bool changeaccountfn(const Tree& t, uint16_t number, bool (*change)(Account&, void*), void* ctx,
                     Account* after);
// Adds credits to a user's account and sets its level when level is given.
bool setaccount(const Tree& t, uint16_t number, int32_t add_credits, const int* level,
                Account* after);
// Gives user n the account a, whatever the record held before (a new
// user's record, made before the name is added).
bool putaccount(const Tree& t, uint16_t number, const Account& a);
// MODUSER.DAT's number: digits (a line end may follow) from 0 to
// MAX_DOOR_CREDITS; false for anything else.
bool parsemoduser(const std::string& text, int32_t* credits);
// Moves the node's MODUSER.DAT to the first free MODUSER.BAD, .B01 ...
// .B99 for the sysop; the new name, or empty when it could not be moved.
std::string setaside(const Tree& t, int node);
// Pays the node's MODUSER.DAT into the user's account, marked as paid in
// the same write, and then removes it: a retry after a crash at any step
// pays it exactly once.
Payment applycredits(const Tree& t, int node, uint16_t user, Account* after);

// --- throttle.cc ------------------------------------------------------------

constexpr long ACCOUNT_LOCKOUT =
    10;  // wrong passwords, from more than one address, that lock an account
constexpr long ACCOUNT_LOCK_MINUTES = 60;    // how long they count by default (serve --lock)
constexpr long PEER_LOCKOUT = 20;            // wrong passwords that lock out an address
constexpr long PEER_FORGET_SECS = 3600;      // an address's count goes this long after its last
constexpr long ANSWER_DELAY_MAX_MS = 30000;  // the longest wait before a password's check

// Who gives a password, as the counts of wrong ones see it.
struct Guesser {
  std::string addr;  // the caller's address
  // The address is a tunnel's, which every caller through it shares: it
  // is not counted or locked itself, and its wrong passwords count for an
  // account as from more than one address.
  bool tunnel = false;
  long lock_secs = ACCOUNT_LOCK_MINUTES * 60;  // an account's count goes this long after its last
};

// The hash of an address that an account's record keeps (FNV-1a).
uint32_t peerhash(const std::string& addr);
// The account's wrong passwords that count at now (seconds since 1970):
// none once lock_secs have passed since the last one of a known time.
long accountfailures(const Account& a, long long now, long lock_secs);
// ACCOUNT_LOCKOUT of them count, and they came from more than one address.
bool accountlocked(const Account& a, long long now, long lock_secs);
// The wrong passwords that set the wait before a guess: the address's,
// and the account's once they came from more than one address.
long guessweight(const Account& a, long peer_failures, long long now, long lock_secs);
// The account's count and its address's and time, forgotten.
void forgetfailures(Account* a);

// The wrong passwords given from a peer address within PEER_FORGET_SECS.
long peerfailures(const Tree& t, const std::string& addr);
// Counts one more wrong password from the address: the new count, or -1
// (after a message) when it could not be kept.
long countpeerfailure(const Tree& t, const std::string& addr);

// What became of a guess at a password.
enum GuessVerdict : uint8_t {
  GUESS_CHECK,           // counted as wrong until shown right: check it
  GUESS_ACCOUNT_LOCKED,  // not counted, not to be checked
  GUESS_PEER_LOCKED,
  GUESS_FAILED,  // the counts could not be kept (after a message): not to be checked
};
// Takes a guess at user's password before it is checked: the account's
// and the address's locks looked at, and the guess counted as a wrong
// password for both, in one step under ACCOUNT.LCK, so that however many
// connections guess at once, no more are checked than the limits let
// through. The counts after it in *after and *peer_after.
GuessVerdict takeguess(const Tree& t, uint16_t user, const Guesser& g, long long now,
                       Account* after, long* peer_after);
// The guess was right: taken back from the address, the account's count
// forgotten.
void rightguess(const Tree& t, uint16_t user, const Guesser& g);
// The sysop lifts a lock: the user's or the address's wrong passwords
// forgotten. How many there were, or -1 after a message.
long unlockaccount(const Tree& t, uint16_t user);
long unlockpeer(const Tree& t, const std::string& addr);
// The wait before a password is checked, after that many wrong ones on
// record: none after none, base_ms after one, doubled for each further
// one, at most ANSWER_DELAY_MAX_MS.
long answerdelayms(long base_ms, long failures);

// --- password.cc ------------------------------------------------------------

// A usable password: PASSWORD_MIN to PASSWORD_MAX printable characters.
bool validpassword(const std::string& password);
// The hash to keep for a password; false after a message.
bool hashpassword(const std::string& password, std::string* hash);
// True when password is the one hash was made from.
bool checkpassword(const std::string& password, const std::string& hash);
// A new random password of 16 letters and digits; empty when the system
// gives no random bytes.
std::string randompassword();
// The password a command sets, --password's or else a new random one
// (*chosen says which), and its hash. False after a message, *code then
// the command's exit code.
bool newpassword(const Args& a, bool* chosen, std::string* password, std::string* hash, int* code);

// --- visit.cc ---------------------------------------------------------------

// Pays the credits an earlier call left on the node to the user of its
// drop file; each visit starts with it, once the node is claimed. False
// while they cannot be paid: the node must not start, or the next caller
// would be paid them. *note says what was done, for the log.
bool settlecredits(const Tree& t, int node, std::string* note);
// Writes the drop file and marks the node as running the door for c.
bool beginvisit(const Tree& t, int node, const Caller& c, uint16_t rate);
// In a child process: runs the door for the node in the door directory,
// with the stall limit in its environment when stall_secs is not 0.
[[noreturn]] void execdoor(const Tree& t, int node, const std::string& door, bool utf8,
                           long stall_secs = 0);
// Pays the credits the door left, frees the node; the line to show the caller.
std::string endvisit(const Tree& t, int node, const Caller& c);
// A few words on the door's exit code.
const char* exitmeaning(int code);
// Ends the door: it gets time to end by itself after a hang-up, then
// SIGTERM, then SIGKILL. Its exit code, -1 when none could be had.
int reapdoor(pid_t pid);
// Holds the stop signals back: *saved is the mask to put back afterwards,
// *waiting the one to sleep with, which lets them through.
void holdstops(sigset_t* saved, sigset_t* waiting);

// Starts the door for the node on the caller's own socket fd, named in the
// DOOR32.SYS already written, and waits for it to end (a stop of the host
// hangs it up). The door applies the stall limit itself, since only it
// sees its output wait, and ends with STALL_EXIT when it meets it. Returns
// the door's exit code, -1 when it could not start.
int runonsocket(const Tree& t, int node, const std::string& door, bool utf8, int fd,
                long stall_secs);
// Set by a signal handler of the host to end the relay as if the caller went.
extern volatile sig_atomic_t relay_stop;
// The signals that stop the host while a door runs; the waits for the
// door hold them back but for their sleep.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// --- relay.cc ---------------------------------------------------------------

// The caller's end of a relay with the door's pseudo-terminal: the
// descriptors, and what turns the caller's bytes into keys and the door's
// output into the caller's bytes (a protocol such as telnet lives there).
struct RelayEnds {
  int in_fd;   // the caller's bytes come in here
  int out_fd;  // and go out here (the same descriptor for a socket)
  // Takes bytes from the caller: keys for the door to *keys, any reply of
  // the protocol to *out. False when the caller is to be let go.
  bool (*fromcaller)(void* ctx, const char* p, size_t n, std::string* keys, std::string* out);
  // Appends the door's output, as the caller is to get it, to *out.
  void (*tocaller)(void* ctx, const char* p, size_t n, std::string* out);
  void* ctx;
  std::string ahead;    // keys the caller typed before the door started
  std::string pending;  // bytes for the caller not yet sent; those left at the end
  int stall_ms;         // output the caller takes none of for this long drops the caller
  bool stalled;         // set when that is why the relay ended
  bool ring = false;    // set when the relay ran on io_uring to its end
};
// The ends of a caller whose bytes need no protocol (a local terminal):
// keys as they come, the door's output as it is.
bool relaykeysasis(void* ctx, const char* p, size_t n, std::string* keys, std::string* out);
void relayoutasis(void* ctx, const char* p, size_t n, std::string* out);

// Starts the door for the node on a new pseudo-terminal of rows x cols and
// relays until the door ends (and its output is out) or the caller goes; a
// caller who goes hangs the door up. Returns the door's exit code (-1 when
// it could not start) and sets *gone when the caller went first. The relay
// runs on io_uring where the kernel gives one, else (or with
// RELAY_ENV=poll in the environment) on a ppoll loop.
int runrelayed(const Tree& t, int node, const std::string& door, bool utf8, int rows, int cols,
               RelayEnds& ends, bool* gone);
// RELAY_ENV=poll makes every relay use the ppoll loop.
constexpr const char* RELAY_ENV = "MINDLOT_RELAY";

// --- subcommands ------------------------------------------------------------
int cmdinit(int argc, char** argv);       // init.cc
int cmdnode(int argc, char** argv);       // admin.cc
int cmdsend(int argc, char** argv);       // admin.cc
int cmdinterrupt(int argc, char** argv);  // admin.cc
int cmdwho(int argc, char** argv);        // admin.cc
int cmdpasswd(int argc, char** argv);     // admin.cc
int cmdunlock(int argc, char** argv);     // admin.cc
int cmdplay(int argc, char** argv);       // play.cc
int cmdserve(int argc, char** argv);      // serve.cc

// serve.cc: the logon of one telnet caller on a connected socket, with
// the server's prompts and checks but no waits after a wrong password and
// one second in all: the user number, 0 when the logon did not complete,
// with the caller's values in *caller. For tests and fuzzing.
uint16_t telnetlogon(int fd, const Tree& t, int node, Caller* caller);

// True when the locale of the environment names code page 437 as its
// character set (LC_ALL, LC_CTYPE, LANG in that order, the first one set
// deciding): CP437, IBM437 or 437 after the dot. play.cc
bool localecp437();

template <typename F>
bool changeaccount(const Tree& t, uint16_t number, F change, Account* after) {
  return changeaccountfn(
      t, number, [](Account& a, void* ctx) { return (*static_cast<F*>(ctx))(a); }, &change, after);
}

template <typename F>
bool changerecord(const Tree& t, int node, F change, int wait_ms) {
  return changerecordfn(
      t, node, [](NodeRecord& r, void* ctx) { return (*static_cast<F*>(ctx))(r); }, &change,
      wait_ms);
}
