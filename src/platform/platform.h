// The platform layer: everything the door needs from the operating system,
// in the shape the door's DOS heritage expects. Files are opened with DOS
// access and share modes and fail with DOS error numbers; paths are DOS paths
// (backslashes, any letter case) resolved on the host's file system; text
// files follow DOS conventions; the caller's console is raw bytes out and
// keys in; the clock counts seconds and 55 ms ticks. The rest of the door
// calls only what is declared here, so another operating system needs only
// another implementation of this header.
//
// The console, the clock and the program's end go through one table of
// function pointers (PlatformOps) so that tests can put a scripted keyboard,
// a captured screen and a settable clock in their place.
#pragma once

#include <cstddef>
#include <cstdint>

// --- DOS error numbers (oserror) --------------------------------------------
enum : int {
  DOSERR_NONE = 0,
  DOSERR_FILE_NOT_FOUND = 2,
  DOSERR_PATH_NOT_FOUND = 3,
  DOSERR_TOO_MANY_OPEN = 4,
  DOSERR_ACCESS_DENIED = 5,
  DOSERR_INVALID_HANDLE = 6,
  DOSERR_INVALID_ACCESS = 12,
  DOSERR_SHARING = 32,
  DOSERR_LOCK = 33,
  DOSERR_DISK_FULL = 39,
  DOSERR_FILE_EXISTS = 80,
  DOSERR_GENERAL = 31,
  // Not a DOS number: the name is a FIFO, a device or a socket, which DOS
  // file systems could not hold. Never retried.
  DOSERR_NOT_A_FILE = 0x100,
  // Not a DOS number either: a lock file that users outside the host's may
  // open, and so hold: one with access for others, or of another owner and
  // group. Never retried.
  DOSERR_OPEN_TO_OTHERS = 0x101,
};

// --- Open modes (osopen) ----------------------------------------------------
// The low byte is the DOS open-mode byte: access in bits 0-2, sharing in
// bits 4-6. The bits above it stand for the separate DOS calls that create,
// truncate or append.
constexpr unsigned OPEN_READ = 0x00;
constexpr unsigned OPEN_WRITE = 0x01;
constexpr unsigned OPEN_RDWR = 0x02;
constexpr unsigned OPEN_ACCESS_MASK = 0x07;
constexpr unsigned SHARE_COMPAT = 0x00;
constexpr unsigned SHARE_DENY_ALL = 0x10;
constexpr unsigned SHARE_DENY_WRITE = 0x20;
constexpr unsigned SHARE_DENY_READ = 0x30;
constexpr unsigned SHARE_DENY_NONE = 0x40;
constexpr unsigned SHARE_MASK = 0x70;
constexpr unsigned OPEN_CREATE = 0x100;   // create the file empty when it is missing
constexpr unsigned OPEN_TRUNC = 0x200;    // empty it once the share lock is held
constexpr unsigned OPEN_APPEND = 0x400;   // every write goes to the end
constexpr unsigned OPEN_PRIVATE = 0x800;  // for its owner alone: made so once it is open
// As spelt only: a file missing by that spelling is missing (with
// OPEN_CREATE: made by that spelling), with no look through its directory
// for another spelling, which every writer there would hold up.
constexpr unsigned OPEN_AS_SPELT = 0x1000;
// The name is this system's own (a queue, a lock file, a file it writes
// for another program): never opened through a symbolic link at it. A
// link, FIFO, device or socket in its place is refused with
// DOSERR_NOT_A_FILE, or, with OPEN_CREATE, removed (the link itself, never
// its target) and the file made anew, which osopen's *stale tells.
constexpr unsigned OPEN_OWN = 0x2000;

// --- file-posix.cc: paths, opens, locks, directory search -------------------

// Turns a DOS path into a host path: backslashes become slashes and every
// component that does not exist with its exact spelling is matched without
// regard to case in its directory. Returns false when out is too small.
bool osresolve(const char* dospath, char* out, size_t outsize);
// True for the characters that end a directory name: backslash and slash.
bool osissep(char c);

// Opens a regular file; returns a handle, or -1 with oserror() telling why.
// Anything else in the file's place is refused at once (a directory with
// DOSERR_ACCESS_DENIED, a FIFO, device or socket with DOSERR_NOT_A_FILE),
// never waited on. MINDLOT_LOCKS=posix in the environment takes the share
// locks as POSIX whole-file locks, as a network file system does.
// *stale (when given) tells what an open with OPEN_OWN | OPEN_CREATE
// removed from the file's place (STALE_NONE or STALE_OTHER).
int osopen(const char* path, unsigned mode, uint8_t* stale = nullptr);
// osopen that waits up to wait_ms for a share lock another process holds
// (through platform.sharewait), instead of refusing it at once.
int osopenwait(const char* path, unsigned mode, uint32_t wait_ms, uint8_t* stale = nullptr);
// The real share-lock wait: the lock taken the moment its holder lets go;
// false with DOSERR_SHARING when wait_ms passed or a hang-up came first.
bool ossharewait(int handle, bool exclusive, uint32_t wait_ms);
void osclose(int handle);
// Read and write return the byte count, or -1 on error. A read comes short
// only at the end of the file.
long osread(int handle, void* buf, size_t n);
// Reads at an offset from the start, in one call, leaving the position.
long osreadat(int handle, long offset, void* buf, size_t n);
long oswrite(int handle, const void* buf, size_t n);
// Writes at an offset from the start, leaving the position.
long oswriteat(int handle, long offset, const void* buf, size_t n);
// Appends n bytes at the end of the file as one whole: when not all of
// them can be written (a full disk, a file size limit) the file is cut
// back to its length before and false returned, oserror() telling why. The
// one append of every record and message that other nodes read.
bool osappend(int handle, const void* buf, size_t n);
// What tells one file from another that later takes its name: the inode
// and the time of the last change of its bytes.
struct FileId {
  uint64_t inode;
  int64_t mtime_ns;
};
bool osfileid(int handle, FileId* id);
// Makes a directory and its missing parents with exactly mode (the
// caller's umask plays no part); true when it is there as a directory.
bool osmkdirs(const char* path, unsigned mode);
// The modes this layer gives what it creates, whatever the umask: a file
// its owner reads and writes, its group reads (and writes, in a directory
// its group may write; OPEN_PRIVATE: its owner alone), and nobody else may
// open, since anyone who may read a file may hold a lock on it; a directory
// of the host tool's every user may list and its owner write.
constexpr unsigned FILE_MODE = 0640, DIR_MODE = 0755;
// The mode this layer gives a new file at the host path: FILE_MODE, with
// group write where its directory has it.
unsigned oscreatemode(const char* path);
// Called before each call of this layer that reaches the file system, when
// set: tests end the process there to show what each step leaves behind.
extern void (*osfaulthook)();
// Seeks from the start of the file; returns the new offset or -1.
long osseek(int handle, long offset);
long oslength(int handle);
bool ostruncate(int handle, long length);
// Flushes the file's data to the disk; a flush begun by osflushbegin is
// waited for first, and its failure is this one's.
bool ossync(int handle);
// Begins to flush the file's data to the disk and returns at once: the
// flush goes on while the door does other things, up to the ossync (or
// osclose) of the handle, which waits for what is left of it; nothing is
// written to the handle in between. One flush at a time is under way;
// beginning another waits for the one before.
bool osflushbegin(int handle);
// Locks or unlocks a byte range of an open handle. A range that another
// process holds in any part is refused at once with DOSERR_LOCK.
bool oslock(int handle, long offset, long length);
// oslock that waits up to wait_ms for the range, taken the moment its
// holder lets go (as ossharewait waits); false with DOSERR_LOCK when
// wait_ms passed or a hang-up came first.
bool oslockwait(int handle, long offset, long length, uint32_t wait_ms);
bool osunlock(int handle, long offset, long length);
bool osremove(const char* path);
// Renames from to to, replacing what is there; as_spelt takes both names
// as they are given (the door's own files), with no look through the
// directory for another spelling of a missing one.
bool osrename(const char* from, const char* to, bool as_spelt = false);
// Makes a directory for the door's own files, readable and writable by its
// owner and group alone whatever the umask (and keeping the set-group-id
// bit that a shared door directory passes on); true when it is there
// already as a directory.
bool osmakedir(const char* path);

// The permissions of the files the door and the host tool create, whatever
// the umask: the host's users (the owner and the group that a door
// directory shared by nodes running as several users gives its files), and
// nobody else, since any user who may read a file may hold a whole-file
// lock on it. Secrets (password hashes) are for the owner alone.
constexpr uint16_t MODE_SHARED = 0660;
constexpr uint16_t MODE_PRIVATE = 0600;
// A file that nobody locks and anyone may read: a bulletin for the host's
// menus.
constexpr uint16_t MODE_PUBLIC = 0644;

// What was found in a temporary file's or lock file's place and removed.
enum : uint8_t {
  STALE_NONE = 0,   // nothing
  STALE_FILE = 1,   // a regular file: a temporary left behind by a crash
  STALE_OTHER = 2,  // a FIFO, a device, a socket or a symbolic link
};
// Creates the temporary file of a file written aside and renamed into
// place, for writing. Whatever stands in its place (a temporary left by a
// crash, a FIFO, a symbolic link planted there) is removed first, never
// opened or followed; the new file is created exclusively (O_EXCL,
// O_NOFOLLOW) with exactly perms. The caller holds the lock under which
// the name is its own. *stale (when given) tells what was removed. Returns
// a handle, or -1 with oserror() telling why.
int oscreatetemp(const char* path, uint16_t perms, uint8_t* stale);
// The end of a file written aside, the one way each is put in place: the
// temporary file tmp of handle is flushed to the disk, closed and renamed
// over path, which holds the old contents or the new at any moment, and
// after a crash at any step. written false (a write to it failed) skips
// the flush and the rename. On any failure tmp is removed and path is as
// it was: false, with oserror() telling the cause of the failure (not of
// the removal), and *flushed (when given) whether the flush and close
// went through, that is whether the rename was what failed.
bool osplacetemp(int handle, bool written, const char* tmp, const char* path,
                 bool* flushed = nullptr);
// Closes the temporary file of handle and removes tmp: what was written
// aside is given up.
void osdroptemp(int handle, const char* tmp);
// Replaces path with the n bytes at bytes, written aside: to tmp, made by
// oscreatetemp with perms (what stood there removed without a word), then
// put in place by osplacetemp. False with oserror() telling why.
bool osreplacewhole(const char* path, const char* tmp, uint16_t perms, const void* bytes, size_t n);
// Opens a lock file and takes its exclusive whole-file lock, waiting up to
// wait_ms while another process holds it (through platform.sharewait). A
// missing file is created with perms; one that users outside the host's may
// open is refused with DOSERR_OPEN_TO_OTHERS (see file-posix.cc); a FIFO,
// device, socket or link in its place is removed and the file made anew,
// which *stale (when given) tells. The handle carries the lock until it is
// closed; -1 with oserror() when the lock was not had.
int oslockfile(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale);
// oslockfile's shared lock: had by any number of holders at once, and by
// all that wait for it together the moment the exclusive holder lets go.
int oslockfileshared(const char* path, uint16_t perms, uint32_t wait_ms, uint8_t* stale);
// False when users outside the host's may open the file of handle, by the
// rule oslockfile refuses a lock file with; true when it cannot be told.
bool osclosedtoothers(int handle);

// The DOS error number of the last failed call of this layer.
int oserror();
// What a DOS error number means, in a few words for a message.
const char* oserrortext(int err);

// Appends one line of the door's log to path in one write(2) on a handle
// opened O_APPEND, so lines that several nodes append at once never
// interleave. Once the file has reached roll_bytes it is first renamed to
// path.1 (replacing the one before) and a new file is begun, under the
// lock file path.LCK; see file-posix.cc for how nodes that roll at once
// agree. Never through a
// link, never anything but a regular file; a new one is made FILE_MODE
// (with group write where the directory has it), as the door's other files.
bool osappendlog(const char* path, const char* line, size_t n, long roll_bytes);
// The absolute host path of a DOS path, for a message to the sysop:
// resolved as an open resolves it, relative ones from the working
// directory. Falls back to the path as given when it does not fit.
void osfullpath(const char* dospath, char* out, size_t size);
// A DOS path as a message shows it: spelt as this system spells it (as an
// open resolves it, slashes between its components), relative ones left
// relative. ShownPath holds one for the length of a call.
void osshowpath(const char* dospath, char* out, size_t size);
struct ShownPath {
  char text[512];
  explicit ShownPath(const char* dospath) { osshowpath(dospath, text, sizeof text); }
};

// Find-first with search attribute 0: regular files only, hidden files
// (names starting with a dot) not found; the last component may hold the
// wildcards * and ?. Returns false when nothing matches.
struct FindInfo {
  long size;
};
bool osfind(const char* path, FindInfo* info);

// Closes a handle on every path out of a scope.
struct FileHandle {
  int h = -1;
  FileHandle() = default;
  explicit FileHandle(int handle) : h(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  void close() {
    if (h >= 0) osclose(h);
    h = -1;
  }
  bool ok() const { return h >= 0; }
};

// --- file-posix.cc: a whole file ------------------------------------------
// What osreadwhole found.
enum : uint8_t {
  WHOLE_READ = 0,
  WHOLE_MISSING,    // no such file, or no such directory on its path
  WHOLE_TOO_LARGE,  // longer than the limit, or of no length the system tells
  WHOLE_FAILED,     // it could not be opened or read: oserror() tells why
};
// A whole file in memory, its bytes followed by a 0; freed with the object
// unless taken.
struct WholeFile {
  char* bytes = nullptr;
  size_t n = 0;
  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() { delete[] bytes; }
  char* take() {
    char* b = bytes;
    bytes = nullptr;
    return b;
  }
};
// Reads the file at path, opened with mode (OPEN_READ and a share mode),
// whole: max bytes at most. The one reading of a whole file. Where the read
// itself fails, bytes and n are still the buffer, so that the reader of a
// secret can wipe what came.
uint8_t osreadwhole(const char* path, unsigned mode, long max, WholeFile* w);

// --- text.cc: DOS text streams ----------------------------------------------
struct TextFile;
bool textclose(TextFile& f);
// A buffered stream over one handle. Reading drops carriage returns and ends
// at the first Ctrl-Z; writing sends each line feed as CR LF.
struct TextFile {
  int h = -1;
  bool writing = false;
  bool at_end = false;  // end of file or Ctrl-Z met
  bool failed = false;  // a write failed
  size_t pos = 0, len = 0;
  unsigned char buf[4096];
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { textclose(*this); }
};
// Opens a file to read as a stream with no share lock, refusing what
// osopen refuses. A file shorter than the buffer is read whole and closed
// at once, so the stream holds no handle; false with oserror() telling why.
// mode may add OPEN_AS_SPELT.
bool textopen(TextFile& f, const char* path, unsigned mode = OPEN_READ);
// Attaches a stream to an open handle, which the stream then owns.
bool textattach(TextFile& f, int handle, bool writing);
// Reads at most size-1 bytes, stopping after a line feed, and terminates the
// text. At end of file it reads nothing, leaves buf untouched and returns false.
bool textgets(TextFile& f, char* buf, size_t size);
bool textwrite(TextFile& f, const char* s, size_t n);
bool textprintf(TextFile& f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool textflush(TextFile& f);
// textclose flushes and closes; false when any write failed.
// Ends a writing stream without closing its handle, which it hands to the
// caller (-1 when it had none); what is still buffered is not written, so
// a caller that keeps it calls textflush first.
int textdetach(TextFile& f);

// --- console, clock and program end -----------------------------------------
struct ConKey {
  uint8_t ascii;  // 0 for an extended key (for SCAN_REPORT: the row)
  uint8_t scan;   // the PC scan code of an extended key
};

// The PC scan codes of the extended keys a console can report.
enum : uint8_t {
  SCAN_F1 = 0x3B,  // F1 to F10 follow in order, to 0x44
  SCAN_F10 = 0x44,
  SCAN_HOME = 0x47,
  SCAN_UP = 0x48,
  SCAN_PGUP = 0x49,
  SCAN_LEFT = 0x4B,
  SCAN_RIGHT = 0x4D,
  SCAN_END = 0x4F,
  SCAN_DOWN = 0x50,
  SCAN_PGDN = 0x51,
  SCAN_INSERT = 0x52,
  SCAN_DELETE = 0x53,
  SCAN_F11 = 0x85,
  SCAN_F12 = 0x86,
  // No key: the terminal's cursor position report, its row in ascii.
  SCAN_REPORT = 0xF0,
};

struct DateTime {
  int year, month, day, hour, minute, second;
};

struct PlatformOps {
  // Prepares the console for the caller and routes the break signal to
  // onbreak; called once at start-up.
  void (*setup)(void (*onbreak)());
  // Bytes to the caller, exactly as the door emits them.
  void (*conwrite)(const char* p, size_t n);
  // Everything written so far leaves for the caller.
  void (*conflush)();
  // Takes one key that has come in; returns false otherwise. Never waits,
  // and costs no system call: keys come in during conidle.
  bool (*conpoll)(ConKey* key);
  // Sleeps until a key may have come in, the caller hangs up, a signal
  // arrives, the system's clock is set, or ms have passed (never, for -1).
  // A caller that cares about the clock computes its next deadline again
  // after every return.
  void (*conidle)(int32_t ms);
  // True once the caller's connection is gone.
  bool (*conlost)();
  // Seconds of the system clock.
  int32_t (*clocksecs)();
  // 55 ms timer ticks since midnight.
  uint32_t (*clockticks)();
  void (*clockdate)(DateTime* dt);
  // Sleeps about ms milliseconds.
  void (*sleepms)(unsigned ms);
  // Waits for a whole-file share lock as ossharewait does; tests put a
  // wait on the scripted clock in its place.
  bool (*sharewait)(int handle, bool exclusive, uint32_t wait_ms);
  // Ends the program; does not return.
  void (*exitprog)(int code);
};

extern PlatformOps platform;
// The real console, clock and exit of this operating system.
extern const PlatformOps kHostPlatform;

// Milliseconds of the system's monotonic clock, never through the table:
// the deadlines of the host tool, the test kit and the benchmarks are real
// time even where the door's clock is scripted.
long nowms();

inline void consetup(void (*onbreak)()) {
  platform.setup(onbreak);
}
inline void conwrite(const char* p, size_t n) {
  platform.conwrite(p, n);
}
inline void conflush() {
  platform.conflush();
}
inline bool conpoll(ConKey* k) {
  return platform.conpoll(k);
}
inline void conidle(int32_t ms) {
  platform.conidle(ms);
}
inline bool conlost() {
  return platform.conlost();
}
inline int32_t clocksecs() {
  return platform.clocksecs();
}
inline uint32_t clockticks() {
  return platform.clockticks();
}
inline void clockdate(DateTime* dt) {
  platform.clockdate(dt);
}
inline void sleepms(unsigned ms) {
  platform.sleepms(ms);
}
// The one way the program ends: output is flushed, the terminal restored.
[[noreturn]] void osexit(int code);
// Installs what osexit runs first, once, with the exit code (nullptr for
// nothing): the game's last log line.
void osonexit(void (*hook)(int code));

// The second tier of errors: a state that only a bug of ours makes (an
// unknown drop-file kind, a table walked past its end), never anything a
// caller, a sysop or a host can cause. It is named on standard error with
// its place in the source, and the program ends through osexit with exit
// code 1, as a start-up failure does.
[[noreturn]] void osassertfailed(const char* file, int line, const char* what);
#define MINDLOT_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : osassertfailed(__FILE__, __LINE__, #cond))

// --- console-posix.cc --------------------------------------------------------
// The host's limit for a caller who takes no output, which a host that
// hands the door the caller's own socket passes in the door's environment:
// STALL_ENV=SECONDS (1 to 3600). A door whose output has not moved for
// that long ends at once with exit code STALL_EXIT, so the host can tell
// a stall from a hang-up; unset, a stall is held to the inactivity limit.
constexpr const char* STALL_ENV = "MINDLOT_STALL";
constexpr int STALL_EXIT = 2;
// The limit in seconds, 0 when the environment gives none.
uint16_t osstalllimit();

// Installs the check that runs while output to the caller cannot drain,
// about ten times a second with how long it has not moved; it may end the
// program. Tests' consoles never stall.
void consetstall(void (*check)(uint32_t stalled_ms));
// The DESQview presence test: its version word, 0 when absent.
uint16_t osdesqview();
// Connects to host:port over TCP (a name or a numeric address), waiting
// at most wait_ms; the socket, or -1 with err naming the cause.
int osconnect(const char* host, const char* port, uint32_t wait_ms, char* err, size_t errsize);
// Makes the socket fd the caller's console as standard input and output
// are: raw bytes both ways, no telnet, the same signs of a hang-up. For a
// host that listens and has the door connect to it; called before consetup.
void conrawsocket(int fd);
// Writes text to standard error for a host that keeps its doors' standard
// error, unless standard error is the caller's console itself (the same
// terminal or socket as the console's output), where the caller has had
// the message already.
void osstderr(const char* text);
// Writes text as it is to standard output (stream 1) or standard error
// (2): a command's report, whose lines end in LF alone, for a pipe or a
// file as for a terminal.
void osreport(int stream, const char* text);
// Makes the socket fd the caller's console in place of standard input and
// output, spoken to in telnet (console-socket.cc); called before consetup.
void consocket(int fd);
// The lines of the caller's screen, 0 when unknown: on standard output the
// terminal's; on a socket the window size the caller's client reports to
// the console's request, waited for at most NAWS_WAIT_MS and not at all once
// the client has refused it. Called after consetup.
int osrows();
// Installs what is told the rows of each window size the caller's client
// reports later on a socket (none on standard output); after osrows.
void consetresize(void (*onrows)(int rows));
// Random draws from 0 to 32767 from one generator.
void randseed(uint32_t seed);
int randdraw();
// Folds value into hash so that every bit of it moves every bit of the
// result: how a seed is made of several small numbers.
uint32_t randmix(uint32_t hash, uint32_t value);
// This process's id, and the nanoseconds within the system clock's current
// second: what tells apart two doors started in the same second.
uint32_t osprocessid();
uint32_t clocknanos();

// --- pty-posix.cc -----------------------------------------------------------
// Forks a child on a new pseudo-terminal of rows x cols, raw from the start
// when asked: the caller's end is *master. Returns as fork does: the
// child's process id to the parent, 0 in the child, -1 on failure. The one
// pseudo-terminal start of the host tool, the test kit and the benchmarks.
int ptyfork(uint16_t rows, uint16_t cols, bool raw, int* master);

// --- console-socket.cc: the telnet protocol on the caller's socket ----------
struct telnet_t;
struct telnet_telopt_t;
// The options the door and the host's telnet server offer and accept: echo
// and suppress-go-ahead from us, binary both ways, the caller's window
// size. One table, since the server hands its negotiated connection to the
// door, and the two must not disagree about what was agreed.
extern const telnet_telopt_t kTelnetOptions[];
// The telnet state of one connection: the parser with the option states,
// and the data of the bytes last received.
struct TelnetFilter {
  telnet_t* tn = nullptr;
  void (*send)(const char* p, size_t n) = nullptr;  // negotiation answers go here
  bool last_cr = false;                             // the last data byte was a CR
  bool binary = false;                 // the caller said DO BINARY: our CRs may go alone
  bool naws_refused = false;           // the caller said WONT NAWS: no window size will come
  uint8_t scan = 0;                    // where the command scan stands (console-socket.cc)
  bool cr_open = false;                // output: the last byte encoded was a CR
  bool inflating = false;              // the parser inflates a stream nobody offered
  bool inflated = false;               // ... and has done so since the start
  uint16_t rows = 0, cols = 0;         // the last window size reported, 0 before any
  void (*onrows)(int rows) = nullptr;  // told of each window size that comes
  size_t data_len = 0, data_room = 0;
  unsigned char data[1024];
};
// What a descriptor handed to the door is.
enum : uint8_t {
  SOCKET_NONE = 0,        // no socket (or not open): the console stays on standard I/O
  SOCKET_STREAM = 1,      // a connected stream socket: the caller's connection
  SOCKET_DATAGRAM = 2,    // a datagram or packet socket (UDP, AF_UNIX datagrams)
  SOCKET_LISTENING = 3,   // a stream socket that listens for connections
  SOCKET_UNCONNECTED = 4  // a stream socket connected to nobody
};
uint8_t ossocketkind(int fd);
// Starts the protocol: sends the door's offers through send.
void telnetstart(TelnetFilter& t, void (*send)(const char* p, size_t n));
// Loads libtelnet, which telnetstart needs; false when it cannot be
// loaded (telnetlibname names it for the message).
bool telnetload();
const char* telnetlibname();
void telnetend(TelnetFilter& t);
// Takes n bytes received from the caller and leaves the caller's keys at
// the start of buf, commands consumed and answered; returns their count,
// never more than n.
size_t telnetrecv(TelnetFilter& t, unsigned char* buf, size_t n);
// The door's output data as it goes on the caller's socket, into out
// (room for 2 * n + 1 bytes): each 0xFF doubled, and until the caller has
// agreed to BINARY a NUL after each CR that no LF follows. A CR last in p
// waits for the next byte; returns the bytes put in out.
size_t telnetencode(TelnetFilter& t, const char* p, size_t n, char* out);
// Completes a CR that the last encode ended with (before a flush or a
// negotiation of the door's own): puts its NUL in *out when one is due and
// returns the bytes put, 0 or 1.
size_t telnetclosecr(TelnetFilter& t, char* out);

// --- bytes.cc: little-endian fields, FNV-1a, plain copies of text ----------
// The low `bytes` bytes of v at p, least significant first; and back.
void putle(uint8_t* p, uint64_t v, size_t bytes);
uint64_t getle(const uint8_t* p, size_t bytes);
// FNV-1a of n bytes, going on from h: the check that seals a block of
// DAILY.DAB or NAME.IDX, and their hash of a caller's key.
constexpr uint32_t FNV_START = 2166136261u;
uint32_t fnv1a(const void* p, size_t n, uint32_t h = FNV_START);
// snprintf(dst, size, "%s%s%s", a, b, c) and "%s%u%s" without the
// formatter, which the door's start would otherwise load and run for its
// paths alone: cut to fit dst, always ended (size > 0).
void joincut(char* dst, size_t size, const char* a, const char* b, const char* c = "");
void joinnumber(char* dst, size_t size, const char* a, uint32_t n, const char* b);

// --- crc-posix.cc: CRC-32 (zlib's), loaded when first needed --------------
// Continues *crc (0 to start) over n bytes; false when zlib cannot be
// loaded, and oscrcproblem says why, naming the library.
bool oscrc32(uint32_t* crc, const void* p, size_t n);
const char* oscrcproblem();

// --- sign-posix.cc: Ed25519 (libsodium's), loaded when first needed --------
constexpr size_t SIGN_PUBLIC_SIZE = 32;  // a public key
constexpr size_t SIGN_SECRET_SIZE = 64;  // a secret key
constexpr size_t SIGN_SIZE = 64;         // a signature
// A new key pair; false when libsodium cannot be loaded (ossignproblem).
bool ossignkeys(uint8_t* pk, uint8_t* sk);
// The signature of n bytes by the secret key.
bool ossign(uint8_t* sig, const void* p, size_t n, const uint8_t* sk);
// True when sig is the public key's signature of the n bytes; false when
// it is not or libsodium cannot be loaded (ossignproblem then not empty).
bool osverify(const uint8_t* sig, const void* p, size_t n, const uint8_t* pk);
const char* ossignproblem();

// --- cp437.cc ---------------------------------------------------------------
// The UTF-8 form of a code page 437 byte (control bytes map to themselves).
const char* cp437utf8(uint8_t c);
// A byte that starts or ends a control string on a terminal of 8-bit ISO
// character sets (90h, 98h, 9Bh to 9Fh: DCS, SOS, CSI, ST, OSC, PM, APC)
// as its code page 437 letter without the accent, in ASCII (¢ 9Bh is
// "c"). Every other byte, the letters Ç ü é ... of 80h-9Fh among them, is
// returned as it is.
uint8_t cp437fold(uint8_t c);
// True when the caller's console writes code page 437 as UTF-8
// (MINDLOT_UTF8=1 in the environment), not as raw bytes.
bool osutf8();
// The code page 437 byte (80h-FFh) of one UTF-8 character, 0 when the code
// page lacks it or it is not one whole character.
uint8_t utf8cp437(const char* u);
// Valid UTF-8 in s, with a character or more past ASCII, put into code page
// 437 in place: each character as the code page's byte where it has one,
// '?' where not. Anything else (the code page's own bytes) is left as it
// is. Whether s was changed.
bool utf8tocp437(char* s);

// --- dir-posix.cc: directories, for the start-up check and mindlot setup ----
// No call here follows a symbolic link at the last component of a path.
enum : uint8_t {
  PATH_MISSING = 0,
  PATH_FILE = 1,
  PATH_DIR = 2,
  PATH_LINK = 3,
  PATH_OTHER = 4,  // a FIFO, a device or a socket
};
struct PathInfo {
  uint8_t kind;
  uint32_t mode;  // permission bits with setuid, setgid and sticky
  uint32_t uid, gid;
  long size;
  int64_t mtime;  // last changed, seconds of the system clock
};
// Looks at path itself; a missing path is kind PATH_MISSING. False, with
// *why (a few words), when it cannot be looked at.
bool osstat(const char* path, PathInfo* info, const char** why);
// The current directory's absolute path; false when it does not fit.
bool oscwd(char* out, size_t size);
// The directory of the running program; false when it cannot be told.
bool osselfdir(char* out, size_t size);
// Whether this process may create, replace and remove names in dir; *why
// when not (no permission, a read-only file system, no such directory).
bool osdirwritable(const char* dir, const char** why);
// Calls each with every name in dir but . and .., until it returns false;
// false when dir cannot be read (a link is not followed) or each stopped.
bool oslistdir(const char* dir, bool (*each)(const char* name, void* ctx), void* ctx,
               const char** why);
// Makes a new directory with exactly mode.
bool osmkdir(const char* path, uint32_t mode, const char** why);
bool oschmod(const char* path, uint32_t mode, const char** why);
bool oschgrp(const char* path, uint32_t gid, const char** why);
// The number of the group called name; false when there is none.
bool osgroup(const char* name, uint32_t* gid);
// This process's effective user.
uint32_t osuid();
// Whether this process, as its effective user and groups, may read path
// (and, with write, write it).
bool osmayopen(const char* path, bool write);
// Whether gid is this process's effective group or one of its others.
bool osingroup(uint32_t gid);
// The names of user uid and group gid; their numbers where they have none.
void osusername(uint32_t uid, char* out, size_t size);
void osgroupname(uint32_t gid, char* out, size_t size);
// Creates path for writing, exclusively (it must not exist, not even as a
// link) and with exactly mode: a handle, or -1 with *why.
int oscreatenew(const char* path, uint32_t mode, const char** why);
// Flushes everything written to the file system that holds dir to the disk.
bool ossyncfs(const char* dir, const char** why);

// --- spool-posix.cc: the league's spool beside the mailer's directories ---
// Opens path for appending, created with exactly mode when missing, never
// through a symbolic link: each write goes to the end of the file in one
// piece. A handle, or -1 with *why.
int osopenappend(const char* path, uint32_t mode, const char** why);
// This process's id, which the mailer's busy flags hold.
long osgetpid();
// Whether a process of that id is running (on this system).
bool osprocessalive(long pid);
