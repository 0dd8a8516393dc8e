// The node status display: one coloured line per node from its NODE.DAB
// record, and the list of the active nodes behind the Ctrl-U hot key and
// the node-message dialogue, which also picks the dialogue's default node.
#include "host/host.h"
#include "node/node.h"
#include "term/input.h"
#include "term/output.h"

namespace {

enum : uint8_t {
  ATTR_NODE = 0x0F,   // "Node n: "
  ATTR_TEXT = 0x02,   // status, action, rate and letters
  ATTR_NAME = 0x0A,   // the user's name and "New user"
  ATTR_ERROR = 0x8C,  // the error count
};

// Indexed directly by the record's action code, 0 to 15, so the order of the entries matters. The
// null at 8 holds that code's place and sends it on to the switch in action, because its text
// depends on param.
const char* const kActions[] = {
    "at main menu",
    "reading messages",
    "reading mail",
    "sending mail",
    "reading text files",
    "reading sent mail",
    "posting message",
    "posting auto-message",
    nullptr,  // 8: external program
    "changing defaults",
    "at transfer menu",
    "downloading",
    "uploading",
    "transferring bidirectional",
    "listing files",
    "logging on",
};

// A speed of 0 stands for a local session and prints the first text as it is. The second is a
// format and needs exactly one unsigned conversion for the speed.
void rate(uint16_t bps, const char* local, const char* remote) {
  if (bps == 0)
    putcoded(local);
  else
    printcoded(remote, static_cast<unsigned>(bps));
}

const char* programname(uint16_t param) {
  // Program numbers count from 1, so param 1 gives index 0. The cast keeps the result in 16 bits,
  // so 0 would become 65535 rather than a negative index. A number past the list, or a null or
  // empty name, falls back to the general wording.
  unsigned i = static_cast<uint16_t>(param - 1);
  if (i < session.program_count && session.program_names && session.program_names[i] &&
      session.program_names[i][0])
    return session.program_names[i];
  return "external program";
}

void action(const NodeRecord& r) {
  // The bound is tested before the entry is read. Code 8 and those from 16 up get past this and
  // are worded by the switch.
  if (r.action < sizeof kActions / sizeof kActions[0] && kActions[r.action]) {
    putcoded(kActions[r.action]);
    return;
  }
  switch (r.action) {
    case ACTION_EXTERNAL:
      if (r.param == 0)
        putcoded("at external program menu");
      else
        printcoded("running %s", programname(r.param));
      break;
    case 16:
      printcoded("in local chat with %s", session.sysop_name);
      break;
    case 17:
      if (r.param == 0) {
        putcoded("in multinode global chat channel");
        break;
      }
      // The low byte is the channel and bits 8 to 12 only decide the star: 0x0105 prints channel 5
      // followed by '*'.
      printcoded("in multinode chat channel %d", r.param & 0xFF);
      if (r.param & 0x1F00) emitchar('*');
      break;
    case 18:
      printcoded("chatting with %s", session.chat_name);
      break;
    case 19:
      putcoded("in chat section");
      break;
    case 20:
      putcoded("performing sysop activities");
      break;
    case 21:
      putcoded("transferring QWK packet");
      break;
    case 22:
      printcoded("in private chat with node %u", static_cast<unsigned>(r.param));
      break;
    case 23:
      printcoded("paging node %u for private chat", static_cast<unsigned>(r.param));
      break;
    case 24:
      printcoded("retrieving from device #%d", r.param);
      break;
    default:
      // A code with no wording shows as its bare number, so the line still tells something.
      printcoded("%d", r.action);
      break;
  }
}

// The end of a download, param minutes after midnight, on a 12-hour clock
// on which 12:xx counts as am.
void eta(uint16_t param) {
  unsigned h = param / 60u, m = param % 60u;
  const char* suffix = h <= 12 ? "am" : "pm";
  // For example, 815 gives h 13 and m 35, shown as 01:35 pm; 5 gives h 0, shown as 12:05 am.
  unsigned hour = h == 0 ? 12 : h <= 12 ? h : h - 12;
  printcoded(" ETA %02d:%02d %s", static_cast<int>(hour), static_cast<int>(m), suffix);
}

void user(const NodeRecord& r) {
  setattr(ATTR_NAME);
  char name[NAME_MAX_LEN + 1];
  // The sysop sees the name even of an anonymous user; the 'A' in shownode's square brackets then
  // tells that the flag is set.
  putcoded((r.flags & NF_ANONYMOUS) && !issysop()
               ? "UNKNOWN USER"
               : foreignname(username(r.user), name, sizeof name));
  setattr(ATTR_TEXT);
  emitchar(' ');
  action(r);
  rate(r.rate, " locally", " at %ubps");
  // Param is a time of day only for this action; for others it is a program, channel or node
  // number.
  if (r.action == ACTION_DOWNLOAD) eta(r.param);
}

void status(const NodeRecord& r) {
  switch (r.status) {
    case STATUS_WAITING:
      putcoded("Waiting for call");
      break;
    case STATUS_AT_LOGON:
      putcoded("At logon prompt");
      break;
    case STATUS_NEW_USER:
      setattr(ATTR_NAME);
      putcoded("New user");
      setattr(ATTR_TEXT);
      putcoded(" applying for access ");
      rate(r.rate, "Locally", "at %ubps");
      break;
    case STATUS_HIDDEN:
      // Other callers get the same words as for STATUS_WAITING, so this text must stay equal to
      // that one.
      if (!issysop()) {
        putcoded("Waiting for call");
        break;
      }
      user(r);
      break;
    case STATUS_IN_USE:
      user(r);
      break;
    case STATUS_OFFLINE:
      putcoded("Offline");
      break;
    case STATUS_NETWORKING:
      putcoded("Networking");
      break;
    case STATUS_EVENT_WAIT_ALL:
      putcoded("Waiting for all nodes to become inactive");
      break;
    case STATUS_EVENT_RUNNING:
      putcoded("Running external event");
      break;
    case STATUS_EVENT_WAIT_NODE:
      printcoded("Waiting for node %d to finish external event", r.param);
      break;
    // An unknown status adds no text; shownode still prints the flags and ends the line.
    default:
      break;
  }
}

void letter(bool on, char c) {
  if (on) emitchar(static_cast<uint8_t>(c));
}

}  // namespace

void shownode(uint8_t node, const NodeRecord& r) {
  setattr(ATTR_NODE);
  printcoded("Node %2d: ", node);
  setattr(ATTR_TEXT);
  status(r);
  uint16_t f = r.flags;
  // This mask must name the same flags as the letters below, or a lone flag would give empty
  // brackets or none. Flags 0x0810 print (MP): a node message and NF_DONT_BUG.
  if (f & (NF_NODE_MSG | NF_LETTER_A | NF_DONT_BUG | NF_USER_MSG | NF_LETTER_L)) {
    putcoded(" (");
    letter(f & NF_LETTER_A, 'A');
    letter(f & NF_LETTER_L, 'L');
    letter(f & (NF_USER_MSG | NF_NODE_MSG), 'M');
    letter(f & NF_DONT_BUG, 'P');
    emitchar(')');
  }
  bool hidden = r.status == STATUS_HIDDEN;
  // Only the sysop gets this group. Its 'Q' comes from the status, not from a flag, so hidden is
  // tested beside the mask and a hidden node with no flags shows [Q].
  if (issysop() && ((f & (NF_LETTER_D | NF_LETTER_E | NF_LETTER_R | NF_LETTER_U | NF_INTERRUPT |
                          NF_ANONYMOUS)) ||
                    hidden)) {
    putcoded(" [");
    letter(f & NF_ANONYMOUS, 'A');
    letter(f & NF_INTERRUPT, 'I');
    letter(f & NF_LETTER_R, 'R');
    letter(f & NF_LETTER_U, 'U');
    letter(hidden, 'Q');
    letter(f & NF_LETTER_E, 'E');
    letter(f & NF_LETTER_D, 'D');
    emitchar(']');
  }
  if (issysop() && r.errors) {
    setattr(ATTR_ERROR);
    printcoded(" %d error%s", r.errors, r.errors > 1 ? "s" : "");
  }
  emitchar('\n');
}

int listnodes(bool include_self) {
  emitchar('\n');
  int count = 0;
  NodeList list;
  readnodelist(&list);
  NameListScope names;
  uint32_t pauses = out.pauses;
  // The counter is wider than a node number: with 255 nodes an 8-bit one would wrap to 0 and the
  // loop would not end.
  for (unsigned n = 1; n <= session.node_count && !kbd.aborted; n++) {
    uint8_t node = static_cast<uint8_t>(n);
    // The rest of the list is as the nodes are after a screen-full pause:
    // a node that ended meanwhile is neither shown nor offered.
    if (out.pauses != pauses) {
      // Taking the new count here makes one pause cause one reread; without it each later node
      // would read the file again.
      pauses = out.pauses;
      readnodelist(&list);
      forgetnames();
    }
    // A record that cannot be read has had its message; its buffer holds
    // no node, so it is neither shown nor offered.
    const NodeRecord* rp = listednode(&list, node);
    if (!rp) continue;
    const NodeRecord& r = *rp;
    // This node is shown whatever its status, but it is neither counted nor made the default for
    // messages.
    if (node == session.node_num) {
      if (include_self) shownode(node, r);
      continue;
    }
    // The same rule as in status: a hidden node is listed and counted for the sysop alone, so its
    // presence does not leak through the count or the default node.
    if (r.status == STATUS_IN_USE || (issysop() && r.status == STATUS_HIDDEN)) {
      shownode(node, r);
      // A node chosen earlier is kept; otherwise the lowest-numbered one listed becomes the
      // default.
      if (last_msg_node == 0) last_msg_node = node;
      count++;
    }
  }
  if (count == 0) putcoded("\x01nNo other active nodes.\r\n");
  return count;
}
