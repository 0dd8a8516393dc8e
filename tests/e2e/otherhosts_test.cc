// The door under hosts of the other kinds: started with a DOOR32.SYS or a
// DOOR.SYS (named on the command line or found in the node directory), on
// standard input and output or on the caller's socket handed over by the
// host, with no NODE.DAB, no user files and no MODUSER.DAT; and what such a
// host's sysop sees when a drop file or MINDLOT.INI is wrong.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "platform/platform.h"
#include "session/sysdrop.h"

namespace {

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// A host of another kind: the door directory with one question (answer 1,
// a bonus of 1), a node directory, and nothing of the XTRN.DAT kind.
struct OtherHost : HostTree {
  OtherHost() : HostTree(1) {
    config(1, 10, 1, 1);
    std::error_code ec;
    std::filesystem::remove_all(path("ctrl"), ec);
    std::filesystem::remove_all(path("data"), ec);
  }
  // Writes the drop file of kind for d into node1/ under name; its path.
  std::string drop(uint8_t kind, const SysDrop& d, const std::string& name) {
    char text[4096];
    size_t n = formatsysdrop(kind, d, text, sizeof text);
    write("node1/" + name, std::string(text, n));
    return nodedir(1) + name;
  }
};

SysDrop dropfor(const char* alias = "Countess") {
  SysDrop d;
  snprintf(d.real_name, sizeof d.real_name, "Ada Lovelace");
  snprintf(d.alias, sizeof d.alias, "%s", alias);
  d.user_number = 7;
  d.security_level = 20;
  d.minutes_left = 30;
  d.seconds_left = 1800;
  d.node = 1;
  return d;
}

// The value after label on the screen.
long number(const std::string& screen, const std::string& label) {
  size_t at = screen.find(label);
  return at == std::string::npos ? -1 : std::stol(screen.substr(at + label.size()));
}

// From the instructions prompt to the door's closing pause: ten right
// answers and the right bonus answer, the bonus as a point on the score.
// Returns the final score, or -1.
long perfectgame(Terminal& t, const std::string& name) {
  if (!t.waitfor("Will you be needing instructions (y/N) ?")) return -1;
  t.type("n");
  if (!answer(t, 1, 10)) return -1;
  EXPECT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  long total = number(t.text(), "Total Score : ");
  t.type("\r");
  EXPECT_TRUE(t.waitfor(name + " you got all 10 questions correct!")) << t.text();
  EXPECT_TRUE(t.waitfor("add 1 point to your score if you answer it correctly!!")) << t.text();
  if (!answer(t, 11, 11)) return -1;
  std::string won = "Damn you're good, 1 point added for a score of " + std::to_string(total + 1);
  EXPECT_TRUE(t.waitfor(won)) << t.text();
  EXPECT_TRUE(t.waitfor("Mindlot Expert : " + name)) << t.text();
  EXPECT_EQ(number(t.text(), "Highscore         : "), total + 1) << t.text();
  return total + 1;
}

TEST(OtherHosts, AWholeGameFromDoor32OnStandardIO) {
  OtherHost host;
  // Comm type 2 with handle -1: a host that runs the door on standard I/O.
  SysDrop d = dropfor();
  d.comm_type = COMM_TELNET;
  d.comm_handle = -1;
  std::string drop = host.drop(DROP_DOOR32, d, "door32.sys");
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, drop}, host.doordir()));
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.type("y");
  ASSERT_TRUE(t.waitfor("add 1 to 1 points to your score")) << t.text();
  EXPECT_FALSE(has(t.text(), "credits"));
  t.type("\r");
  ASSERT_TRUE(waitcount(t, "uit: ", 1)) << t.text();
  // No node file: the node keys answer in one line, the prompt comes back.
  t.type("\x15");
  ASSERT_TRUE(t.waitfor("This host does not share node information.")) << t.text();
  ASSERT_TRUE(waitcount(t, "uit: ", 2)) << t.text();
  t.type("\x10");
  ASSERT_TRUE(waitcount(t, "This host does not share node information.", 2)) << t.text();
  // The rest of the game: the prompt shown again after each hot key.
  t.type("1");
  ASSERT_TRUE(answer(t, 4, 12));  // questions 2 to 10, after the hot keys' two prompts
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  ASSERT_TRUE(t.waitfor("Countess you got all 10 questions correct!")) << t.text();
  ASSERT_TRUE(answer(t, 13, 13));
  ASSERT_TRUE(t.waitfor("Damn you're good, 1 point added")) << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  EXPECT_EQ(t.wait(), 0) << t.text();
  EXPECT_TRUE(has(host.read("door/MINDLOT.DAT"), "Countess\r\n"));
  EXPECT_FALSE(host.exists("node1/MODUSER.DAT"));
  EXPECT_FALSE(host.exists("ctrl"));
}

TEST(OtherHosts, Door32OnATerminalPagesAtItsLength) {
  OtherHost host;
  std::string drop = host.drop(DROP_DOOR32, dropfor(), "DOOR32.SYS");
  Terminal t(12, 80);  // shorter than the title box
  ASSERT_TRUE(t.start({MINDLOT_BIN, drop}, host.doordir()));
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  EXPECT_FALSE(has(t.raw, "instructions"));
  t.type("\r");
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.hangup();  // these hosts' callers are watched for a hang-up
  EXPECT_EQ(t.wait(), 0);
}

TEST(OtherHosts, DoorSysOfBothLengthsFromTheNodeDirectory) {
  for (int lines : {DOORSYS_LINES, DOORSYS_SHORT_LINES}) {
    OtherHost host;
    SysDrop d = dropfor();
    d.lines = lines;
    d.emulation = 1;
    host.drop(DROP_DOORSYS, d, "DOOR.SYS");
    Terminal t;
    ASSERT_TRUE(t.start({MINDLOT_BIN, host.nodedir(1)}, host.doordir()));
    // The older form has no alias: the caller is known by the name.
    std::string name = lines == DOORSYS_LINES ? "Countess" : "Ada Lovelace";
    long score = perfectgame(t, name);
    ASSERT_GE(score, 0) << lines << " lines\n" << t.text();
    t.type("\r");
    EXPECT_EQ(t.wait(), 0) << t.text();
    EXPECT_EQ(host.read("door/MINDLOT.DAT").substr(0, name.size() + 2), name + "\r\n");
    EXPECT_FALSE(host.exists("node1/MODUSER.DAT"));
  }
}

TEST(OtherHosts, CreditsPaidWhereTheSettingsSaySo) {
  OtherHost host;
  host.write("door/MINDLOT.INI", "# this host reads MODUSER.DAT\r\nCredits = yes\r\n");
  std::string drop = host.drop(DROP_DOOR32, dropfor(), "DOOR32.SYS");
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, drop}, host.doordir()));
  ASSERT_TRUE(t.waitfor("instructions")) << t.text();
  t.type("n");
  ASSERT_TRUE(answer(t, 1, 10));
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  ASSERT_TRUE(t.waitfor("add 1K credits to your account if you answer it correctly!!"));
  ASSERT_TRUE(answer(t, 11, 11));
  ASSERT_TRUE(t.waitfor("Damn you're good, 1K credits added to your account!")) << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  EXPECT_EQ(t.wait(), 0) << t.text();
  EXPECT_EQ(host.read("node1/MODUSER.DAT"), "1024");
}

// A connected pair on 127.0.0.1: the caller's end made by connect, the
// host's end (inherited by the door, not closed on exec) in *door_fd.
bool socketpair(const std::function<bool(int port)>& connect, int* door_fd) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len) != 0 ||
      !connect(ntohs(sin.sin_port))) {
    if (l >= 0) close(l);
    return false;
  }
  *door_fd = accept(l, nullptr, nullptr);
  close(l);
  return *door_fd >= 0;
}

// A caller that answers no telnet negotiation at all: its socket, or -1.
int silentcaller(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The door on the caller's socket, started by a host that gives its
// terminal nothing: everything the caller sees comes over the socket.
struct SocketDoor {
  OtherHost host;
  TelnetCaller caller;
  Terminal console;  // the door's standard I/O, which it must not use
  int silent = -1;   // the socket of a silent caller in caller's place
  explicit SocketDoor(int rows = 24, bool naws = true) : caller(rows, 80, naws) {}
  ~SocketDoor() {
    if (silent >= 0) close(silent);
  }
  bool start(Question q = Question(), const std::vector<std::string>& env = {},
             bool silent_caller = false) {
    host.question(1, q);
    int fd = -1;
    auto connect = [&](int port) {
      if (!silent_caller) return caller.connect(port);
      silent = silentcaller(port);
      return silent >= 0;
    };
    if (!socketpair(connect, &fd)) return false;
    SysDrop d = dropfor();
    d.comm_type = COMM_TELNET;
    d.comm_handle = fd;
    std::string drop = host.drop(DROP_DOOR32, d, "DOOR32.SYS");
    bool ok = console.start({MINDLOT_BIN, drop}, host.doordir(), env);
    close(fd);
    return ok;
  }
};

TEST(OtherHosts, AWholeGameOnTheCallersSocket) {
  SocketDoor door;
  Question q;
  q.text = "Is \xff a blank?";  // code page 437's no-break space: an IAC byte
  ASSERT_TRUE(door.start(q));
  TelnetCaller& c = door.caller;
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  // The door offers to echo, and the key goes through as a key.
  bool will_echo = false;
  for (auto [cmd, opt] : c.heard) will_echo |= cmd == TELNET_WILL && opt == TELNET_TELOPT_ECHO;
  EXPECT_TRUE(will_echo);
  c.sendraw("\xff\xf1");  // NOP, before the first key
  c.type("n");
  ASSERT_TRUE(c.waitcount("uit: ", 1)) << c.screen.text();
  // Doubled on the way out, one byte on the caller's screen.
  EXPECT_TRUE(has(c.screen.text(), "Is \u00a0 a blank?")) << c.screen.text();
  // Mid-game: an option the door does not do, an AYT and a window-size
  // report are consumed, and none of them answers the question.
  c.sendraw(std::string("\xff\xfd\x18\xff\xf6\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 14));
  EXPECT_EQ(c.waitcount("uit: ", 2, 300), false) << "a telnet command was taken as an answer";
  c.type("1");
  ASSERT_TRUE(answer(c, 2, 10));
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.sendraw(std::string("\r\0", 2));  // Enter as a telnet client sends it
  ASSERT_TRUE(answer(c, 11, 11));
  ASSERT_TRUE(c.waitfor("Damn you're good, 1 point added")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r\n");
  EXPECT_EQ(door.console.wait(), 0) << c.screen.text();
  EXPECT_TRUE(c.waitclosed());
  // Nothing went to the door's own standard output.
  EXPECT_FALSE(has(door.console.raw, "Mindlot")) << door.console.raw;
  EXPECT_TRUE(has(door.host.read("door/MINDLOT.DAT"), "Countess\r\n"));
}

TEST(OtherHosts, UTF8OnTheSocketSendsTheNoBreakSpaceAsUTF8) {
  SocketDoor door;
  Question q;
  q.text = "Is \xff a blank?";
  ASSERT_TRUE(door.start(q, {"MINDLOT_UTF8=1"}));
  TelnetCaller& c = door.caller;
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  c.type("n");
  ASSERT_TRUE(c.waitcount("uit: ", 1)) << c.screen.text();
  // The telnet layer has taken its own bytes out: what is left is UTF-8.
  EXPECT_TRUE(has(c.screen.raw, "Is \xc2\xa0 a blank?")) << c.screen.text();
  c.close();
  EXPECT_EQ(door.console.wait(5000), 0);
}

TEST(OtherHosts, AHangUpOnTheSocketEndsTheDoor) {
  SocketDoor door;
  ASSERT_TRUE(door.start());
  TelnetCaller& c = door.caller;
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  c.type("n");
  ASSERT_TRUE(c.waitcount("uit: ", 1)) << c.screen.text();
  c.close();
  EXPECT_EQ(door.console.wait(5000), 0);
  EXPECT_FALSE(door.host.exists("door/MINDLOT.DAT"));
}

// DOOR32.SYS has no screen length: on the socket the caller's window size
// pages the output, as a terminal's size does on standard output; a client
// that refuses to tell gets the usual 24 lines.
TEST(OtherHosts, TheCallersWindowSizePagesTheSocket) {
  {
    SocketDoor door(12);  // shorter than the title box
    ASSERT_TRUE(door.start());
    TelnetCaller& c = door.caller;
    ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
    EXPECT_FALSE(has(c.screen.raw, "instructions"));
    c.type("\r");
    ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
    c.close();
    EXPECT_EQ(door.console.wait(5000), 0);
  }
  {
    // A window made smaller later: the pause comes at its foot.
    SocketDoor door;
    ASSERT_TRUE(door.start());
    TelnetCaller& c = door.caller;
    ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
    c.sendraw(std::string("\xff\xfa\x1f\x00\x50\x00\x06\xff\xf0", 9));  // 80 x 6
    c.type("y");
    ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
    // The instructions start on a clear screen: five lines, then the pause.
    std::string shown =
        c.screen.raw.substr(c.screen.raw.find("\x1b[2J", c.screen.raw.find("(y/N) ?")));
    shown = shown.substr(0, shown.find("Press"));
    EXPECT_EQ(occurrences(shown, "\n"), 5u) << shown;
    EXPECT_FALSE(has(shown, "of course!!")) << shown;
    c.close();
    EXPECT_EQ(door.console.wait(5000), 0);
  }
  {
    SocketDoor door(12, false);
    ASSERT_TRUE(door.start());
    TelnetCaller& c = door.caller;
    ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
    EXPECT_FALSE(has(c.screen.raw, "Press ENTER")) << c.screen.text();
    c.close();
    EXPECT_EQ(door.console.wait(5000), 0);
  }
}

// Until the caller agrees to binary, a CR that no LF follows goes out as
// CR NUL; CR LF stays as it is. A caller that agrees gets neither NUL.
TEST(OtherHosts, ABareCROnTheSocketIsCRNulUnlessBinary) {
  SocketDoor door;
  ASSERT_TRUE(door.start(Question(), {}, true));
  std::string raw;
  long end = nowms() + 10000;
  while (!has(raw, "instructions (y/N) ?") && nowms() < end) {
    struct pollfd p = {door.silent, POLLIN, 0};
    char buf[4096];
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(door.silent, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ASSERT_TRUE(has(raw, "instructions (y/N) ?")) << raw;
  size_t bare = 0, pairs = 0;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] != '\r') continue;
    if (i + 1 < raw.size() && raw[i + 1] == '\0') pairs++;
    if (i + 1 == raw.size() || (raw[i + 1] != '\0' && raw[i + 1] != '\n')) bare++;
  }
  EXPECT_EQ(bare, 0u) << raw;
  EXPECT_GT(pairs, 0u) << raw;
  EXPECT_TRUE(has(raw, "\r\n")) << raw;
  close(door.silent);
  door.silent = -1;
  EXPECT_EQ(door.console.wait(5000), 0);

  SocketDoor binary;
  ASSERT_TRUE(binary.start());
  ASSERT_TRUE(binary.caller.waitfor("Will you be needing instructions (y/N) ?"));
  EXPECT_FALSE(has(binary.caller.screen.raw, std::string("\r\0", 2)));
  EXPECT_TRUE(has(binary.caller.screen.raw, "\r\n"));
  binary.caller.close();
  EXPECT_EQ(binary.console.wait(5000), 0);
}

TEST(OtherHosts, XtrnDatNamedByItsPathIsTheHostsOwnKind) {
  HostTree tree(2);
  tree.drop(Drop());
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1) + "XTRN.DAT"}, tree.doordir()));
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.type("\x15");  // the node list of a host with NODE.DAB
  ASSERT_TRUE(t.waitfor("No other active nodes.")) << t.text();
  EXPECT_FALSE(has(t.text(), "does not share node information"));
  t.type("n");
  ASSERT_TRUE(waitcount(t, "uit: ", 1)) << t.text();
  t.type("q");
  EXPECT_EQ(t.wait(), 255);
}

TEST(OtherHosts, StartUpFaultsNameTheFileAndLine) {
  const struct {
    const char* what;
    const char* file;  // written into node1/ ...
    std::function<std::string()> text;
    const char* ini;  // ... and MINDLOT.INI
    bool by_dir;      // the door gets the node directory, else the file
    std::string says;
  } kCases[] = {
      {"a short DOOR32.SYS", "DOOR32.SYS", [] { return std::string("2\r\n-1\r\n38400\r\n"); },
       nullptr, false, "DOOR32.SYS ends before line 4; the host must write all 11 lines"},
      {"a serial port", "DOOR32.SYS",
       [] {
         SysDrop d = dropfor();
         d.comm_type = COMM_SERIAL;
         char t[1024];
         return std::string(t, formatsysdrop(DROP_DOOR32, d, t, sizeof t));
       },
       nullptr, true,
       "DOOR32.SYS line 1: comm type 1 is a serial port; Mindlot talks to the caller on standard "
       "input and output"},
      {"a bad graphics line", "door.sys",
       [] {
         char t[4096];
         std::string s(t, formatsysdrop(DROP_DOORSYS, dropfor(), t, sizeof t));
         size_t at = s.find("\r\nGR\r\n");
         return s.replace(at, 6, "\r\nRIP\r\n");
       },
       nullptr, true, "DOOR.SYS line 20: not the graphics mode (GR, NG or 7E)"},
      {"a file of another name", "CHAIN.TXT", [] { return std::string("1\r\n"); }, nullptr, false,
       "CHAIN.TXT is not a drop file Mindlot reads: DOOR32.SYS, DOOR.SYS or XTRN.DAT"},
      {"an unknown setting", "DOOR32.SYS",
       [] {
         char t[1024];
         return std::string(t, formatsysdrop(DROP_DOOR32, dropfor(), t, sizeof t));
       },
       "sysop_level = 100\r\ncolour = blue\r\n", false,
       "MINDLOT.INI line 2: unknown setting \"colour\""},
  };
  for (const auto& c : kCases) {
    OtherHost host;
    host.write(std::string("node1/") + c.file, c.text());
    if (c.ini) host.write("door/MINDLOT.INI", c.ini);
    Terminal t(24, 200);
    std::string arg = c.by_dir ? host.nodedir(1) : host.nodedir(1) + c.file;
    ASSERT_TRUE(t.start({MINDLOT_BIN, arg}, host.doordir()));
    EXPECT_EQ(t.wait(), 1) << c.what;
    EXPECT_TRUE(has(t.text(), c.says)) << c.what << ":\n" << t.text();
    EXPECT_FALSE(has(t.text(), "instructions")) << c.what;
  }
}

// A handle on DOOR32.SYS line 2 that is a socket but not a caller's
// connection: the door would wait on it for keys that never come (UDP,
// an AF_UNIX datagram pair) or end in silence (a listening socket).
TEST(OtherHosts, ASocketThatIsNoConnectionIsRefused) {
  auto udp = [] { return socket(AF_INET, SOCK_DGRAM, 0); };
  auto unixgram = [] {
    int sv[2];
    return ::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) == 0 ? sv[0] : -1;
  };
  auto listening = [] {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && listen(l, 1) == 0 ? l
                                                                                            : -1;
  };
  auto unconnected = [] { return socket(AF_INET, SOCK_STREAM, 0); };
  const struct {
    const char* what;
    std::function<int()> make;
    const char* says;
  } kCases[] = {
      {"UDP", udp, "a datagram socket, not a connection"},
      {"an AF_UNIX datagram pair", unixgram, "a datagram socket, not a connection"},
      {"a listening socket", listening, "a listening socket, not a connection"},
      {"a stream socket never connected", unconnected, "a socket connected to nobody"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OtherHost host;
    int fd = c.make();
    ASSERT_GE(fd, 0);
    SysDrop d = dropfor();
    d.comm_type = COMM_TELNET;
    d.comm_handle = fd;
    std::string drop = host.drop(DROP_DOOR32, d, "DOOR32.SYS");
    Terminal t(24, 200);
    ASSERT_TRUE(t.start({MINDLOT_BIN, drop}, host.doordir()));
    EXPECT_EQ(t.wait(), 1);
    close(fd);
    std::string want = "Drop file " + drop + " line 2: handle " + std::to_string(fd) + " is " +
                       c.says + "; comm type 2 needs the caller's telnet connection";
    EXPECT_TRUE(has(t.text(), want)) << t.text();
  }
}

// A host that failed to write its drop file: the path it gave is what
// cannot be opened, not a node directory of that name.
TEST(OtherHosts, AMissingDropFileIsNamedAsGiven) {
  for (const char* name : {"door32.sys", "DOOR.SYS", "xtrn.dat"}) {
    OtherHost host;
    Terminal t(24, 200);
    std::string path = host.nodedir(1) + name;
    ASSERT_TRUE(t.start({MINDLOT_BIN, path}, host.doordir()));
    EXPECT_EQ(t.wait(), 1) << name;
    EXPECT_TRUE(has(t.raw, "Can't open " + path + "\r")) << name << ":\n" << t.raw;
  }
}

}  // namespace
