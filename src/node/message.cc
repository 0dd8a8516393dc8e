// Messages between nodes and to users: the message files under MSGS\ in the
// host's data directory, the flags in NODE.DAB that announce them, the check
// the game makes before every answer, and the Ctrl-P node-message dialogue.
//
// The protocol between nodes. A message file holds the texts appended so
// far, byte for byte, with nothing between them:
//   MSGS\nnnn.MSG   for user nnnn (at least four digits), on whatever node
//   MSGS\Nnnn.MSG   for node nnn (at least three digits)
// A writer opens the file write-only, created if missing, every write at the
// end, appends its text in one write and closes it; only then does it set
// the announcing flag (NF_USER_MSG on every node where that user is on,
// NF_NODE_MSG on that node), and only on a node that has a user on it. A
// reader shows the whole file, empties it and clears the flag of its own
// node. nopen opens both kinds of access exclusively and retries while
// another node holds the file, so a reader keeps every writer out from its
// read to its truncation and no text can be appended between them and lost.
//
// When the flag is cleared decides what happens to a text that arrives at
// that moment:
//   node messages: the flag is cleared before the file is opened; a text
//     appended after that is either read now or sets the flag again and is
//     read at the next check;
//   user messages: the flag is cleared while the file is still held, between
//     its read and its truncation, so a writer waiting for the file appends
//     afterwards, finds the flag clear and sets it again.
//
// Every flag change is a locked read-modify-write of the one record (see
// nodefile.cc), decided on an unlocked read. When a read fails its message
// has been shown and the change is given up: the record buffer then holds
// no record and must not be written back over the node's entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host.h"
#include "node/node.h"
#include "platform/platform.h"
#include "session/log.h"
#include "term/input.h"
#include "term/output.h"

uint8_t last_msg_node;

void nodereset() {
  last_msg_node = 0;
  endnames();
}

void msgname(char* name, size_t size, bool to_user, unsigned number) {
  if (to_user)
    snprintf(name, size, "%4.4u.MSG", number);
  else
    snprintf(name, size, "N%3.3u.MSG", number);
}

namespace {

constexpr uint16_t MSG_TEXT_MAX = 70;  // one typed line of a node message

enum : uint8_t { CHANGE_SET, CHANGE_CLEAR };

void msgpath(char* path, size_t size, bool to_user, unsigned number) {
  char name[16];
  msgname(name, sizeof name, to_user, number);
  snprintf(path, size, "%s%s\\%s", session.data_dir, MSG_DIR, name);
}

void userpath(char* path, size_t size, uint16_t number) {
  msgpath(path, size, true, number);
}

void nodepath(char* path, size_t size, uint8_t node) {
  msgpath(path, size, false, node);
}

bool hasuser(const NodeRecord& r) {
  return r.status == STATUS_IN_USE || r.status == STATUS_HIDDEN;
}

// Sets or clears flag in node's record under its lock; nothing is written
// when the locked read fails.
void changeflag(uint8_t node, uint16_t flag, uint8_t change) {
  NodeRecord r;
  if (!readnode(node, &r, true)) return;
  if (change == CHANGE_SET)
    r.flags = static_cast<uint16_t>(r.flags | flag);
  else
    r.flags = static_cast<uint16_t>(r.flags & ~flag);
  writenode(node, r);
}

// The messages of one kind of file: the user messages go through the output
// engine with a bell, the node messages straight to standard output.
struct MsgTexts {
  void (*say)(const char* fmt, ...);
  const char* open_read;
  const char* no_memory;
  const char* short_read;
  const char* open_append;
  const char* short_write;
};

const MsgTexts kUserTexts = {
    printcoded,
    "\aError opening %s for read/write access\r\n",
    "\aError allocating %lu bytes of memory for %s\r\n",
    "\aError reading %lu bytes from %s\r\n",
    "\aError opening/creating %s for creat/append access\r\n",
    "\aError writing %lu bytes to %s\r\n",
};

const MsgTexts kNodeTexts = {
    printplain,
    "Couldn't open %s for read/write\r\n",
    "Couldn't allocate %lu bytes for %s\r\n",
    "Couldn't read %lu bytes from %s\r\n",
    "Couldn't open %s for append\r\n",
    "Error writing %lu bytes to %s\r\n",
};

// Opens the message file and reads all of it, keeping the file held in f
// so that no other node can append until emptyfile. Returns the text (to be
// freed), or nullptr when nothing waits or, after the message, when it could
// not be read; the file is then left as it was.
char* takefile(const char* path, const MsgTexts& t, FileHandle& f) {
  if (filesize(path) < 1) return nullptr;
  f.h = nopen(path, NOPEN_RDWR);
  if (!f.ok()) {
    t.say(t.open_read, ShownPath(path).text);
    return nullptr;
  }
  FileText ft = readfile(f.h);
  if (!ft.text) {
    f.close();
    t.say(t.no_memory, ft.size, ShownPath(path).text);
    return nullptr;
  }
  if (ft.got != ft.length) {
    f.close();
    free(ft.text);
    t.say(t.short_read, static_cast<unsigned long>(ft.length), ShownPath(path).text);
    return nullptr;
  }
  return ft.text;
}

// A text from takefile, freed on every path out: also when a screen-full
// pause in the middle of it ends the program the way tests end it, by
// unwinding.
using TakenText = std::unique_ptr<char, decltype(&free)>;

void emptyfile(FileHandle& f) {
  ostruncate(f.h, 0);
  f.close();
}

// Appends text to the message file; false (after the message) when it could
// not be opened or not all of it was written, and then none of it is there.
bool appendfile(const char* path, const char* text, const MsgTexts& t) {
  FileHandle f(nopen(path, NOPEN_WRITE | OPEN_CREATE | OPEN_APPEND | OPEN_OWN));
  if (!f.ok()) {
    t.say(t.open_append, ShownPath(path).text);
    return false;
  }
  // All of the text or none of it: a full disk must not leave a part of
  // a message for the receiver to read as a whole one.
  size_t n = strlen(text);
  if (!osappend(f.h, text, n)) {
    f.close();
    t.say(t.short_write, static_cast<unsigned long>(n), ShownPath(path).text);
    return false;
  }
  return true;
}

bool mayreceive(const NodeRecord& r) {
  bool sysop = issysop();
  bool active = r.status == STATUS_IN_USE || (sysop && r.status == STATUS_HIDDEN);
  return active && (sysop || !(r.flags & NF_DONT_BUG));
}

// Reads the message line after "Message: "; false for an empty line.
bool asktext(char* text) {
  putcoded("\x01_\x01y\x01hMessage: ");
  return editline(text, MSG_TEXT_MAX, IN_FIELD) != 0;
}

void formatmsg(char* msg, size_t size, const char* whom, const char* sender, const char* text) {
  snprintf(msg, size,
           "\a\x01_\x01w\x01hNode %2d: \x01g%s\x01n\x01g sent %s a message:\r\n"
           "\x01w\x01h\x01"
           "4%s\x01n\r\n",
           session.node_num, sender, whom, text);
}

}  // namespace

void syncnode() {
  if (!hasnodefile()) return;  // a host of another kind sends no messages
  NodeRecord r;
  if (!readnode(session.node_num, &r, false)) return;  // no flags to act on
  if (r.flags & NF_USER_MSG) showusermsgs(session.user_number);
  if (r.flags & NF_NODE_MSG) shownodemsgs();
  if (r.flags & NF_INTERRUPT) {
    logending(END_INTERRUPTED);
    osexit(0);
  }
}

void showusermsgs(uint16_t number) {
  char path[160];
  userpath(path, sizeof path, number);
  FileHandle f;
  TakenText text(takefile(path, kUserTexts, f), free);
  if (!text) return;
  // The flag is cleared while the file is still held: a writer waiting for
  // it appends afterwards and then finds the flag clear and sets it again.
  NodeRecord own;
  bool own_ok = readnode(session.node_num, &own, false);
  if (own_ok && (own.flags & NF_USER_MSG)) changeflag(session.node_num, NF_USER_MSG, CHANGE_CLEAR);
  emptyfile(f);
  if (own_ok && (own.action == 0 || own.action == 10)) emitchar('\n');
  foldforeign(text.get());
  putcoded(text.get());
}

void shownodemsgs() {
  changeflag(session.node_num, NF_NODE_MSG, CHANGE_CLEAR);
  char path[160];
  nodepath(path, sizeof path, session.node_num);
  FileHandle f;
  TakenText text(takefile(path, kNodeTexts, f), free);
  if (!text) return;
  emptyfile(f);
  foldforeign(text.get());
  putcoded(text.get());
}

void postusermsg(uint16_t number, const char* text) {
  char path[160];
  userpath(path, sizeof path, number);
  if (!appendfile(path, text, kUserTexts)) return;
  NodeList list;
  readnodelist(&list);
  for (unsigned n = 1; n <= session.node_count; n++) {
    uint8_t node = static_cast<uint8_t>(n);
    const NodeRecord* r = listednode(&list, node);
    if (r && r->user == number && hasuser(*r) && !(r->flags & NF_USER_MSG))
      changeflag(node, NF_USER_MSG, CHANGE_SET);
  }
}

void postnodemsg(uint8_t node, const char* text) {
  char path[160];
  nodepath(path, sizeof path, node);
  if (!appendfile(path, text, kNodeTexts)) return;
  NodeRecord r;
  if (!readnode(node, &r, false)) return;
  if (hasuser(r) && !(r.flags & NF_NODE_MSG)) changeflag(node, NF_NODE_MSG, CHANGE_SET);
}

void sendnodemsg() {
  NodeRecord own;
  // Without the own record the sender's anonymity is unknown: nothing is
  // sent rather than a name the caller may have asked to hide.
  if (!readnode(session.node_num, &own, false)) return;
  const char* sender = (own.flags & NF_ANONYMOUS) ? "UNKNOWN USER" : session.user_name;
  kbd.wrap_carry[0] = 0;
  if (last_msg_node) {
    NodeRecord r;
    if (!readnode(last_msg_node, &r, false) || r.status != STATUS_IN_USE) last_msg_node = 0;
  }
  if (listnodes(false) == 0) return;
  // Ctrl-C at a screen pause in the list ends the list, not the dialogue:
  // with the abort left standing the prompt below would not be written
  // while its answer is awaited.
  kbd.aborted = 0;
  printcoded(
      "\r\n\x01n\x01gNumber of node to send message to, \x01w\x01h"
      "A\x01n\x01gll, or \x01w\x01hQ\x01n\x01guit [%u]: \x01w\x01h",
      static_cast<unsigned>(last_msg_node));
  char keys[] = "QA";
  uint16_t answer = askkeys(keys, session.node_count);
  char text[MSG_TEXT_MAX + 1];
  char msg[256];
  if (answer == 'A') {
    if (!asktext(text)) return;
    formatmsg(msg, sizeof msg, "all nodes", sender, text);
    NodeList list;
    readnodelist(&list);
    for (unsigned n = 1; n <= session.node_count; n++) {
      uint8_t node = static_cast<uint8_t>(n);
      if (node == session.node_num) continue;
      const NodeRecord* r = listednode(&list, node);
      if (r && mayreceive(*r)) postnodemsg(node, msg);
    }
    return;
  }
  if (answer != 0 && !(answer & 0x8000)) return;  // Q
  if (answer & 0x8000) last_msg_node = static_cast<uint8_t>(answer & 0x7FFF);
  uint8_t target = last_msg_node;
  NodeRecord r;
  if (!readnode(target, &r, false)) return;
  if (r.status != STATUS_IN_USE && !issysop()) {
    printcoded("\r\n\x01_\x01w\x01hNode %d is not in use.\r\n", target);
    return;
  }
  if (target == session.node_num) {
    putcoded("\r\nThere's no need to send a message to yourself.\r\n");
    return;
  }
  if ((r.flags & NF_DONT_BUG) && !issysop()) {
    char name[NAME_MAX_LEN + 1];
    printcoded("\r\n\x01r\x01h\x01iDon't bug %s.\x01n\r\n",
               (r.flags & NF_ANONYMOUS) ? "UNKNOWN USER"
                                        : foreignname(username(r.user), name, sizeof name));
    return;
  }
  if (!asktext(text)) return;
  formatmsg(msg, sizeof msg, "you", sender, text);
  postnodemsg(target, msg);
}
