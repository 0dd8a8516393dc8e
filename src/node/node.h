// Node coordination: the host's node status file NODE.DAB and its records,
// the display of who is on the other nodes, and the messages between nodes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int NODE_RECORD_SIZE = 15;    // bytes per record, and per lock
constexpr int NODE_READ_TRIES = 100;    // attempts readnode makes
constexpr unsigned NODE_RETRY_MS = 10;  // the longest wait between two of them

enum : uint8_t {
  STATUS_WAITING = 0,
  STATUS_AT_LOGON = 1,
  STATUS_NEW_USER = 2,
  STATUS_IN_USE = 3,
  STATUS_HIDDEN = 4,
  STATUS_OFFLINE = 5,
  STATUS_NETWORKING = 6,
  STATUS_EVENT_WAIT_ALL = 7,
  STATUS_EVENT_RUNNING = 8,
  STATUS_EVENT_WAIT_NODE = 9,
};

enum : uint16_t {
  NF_ANONYMOUS = 0x0001,
  NF_LETTER_L = 0x0002,
  NF_INTERRUPT = 0x0004,
  NF_USER_MSG = 0x0008,
  NF_DONT_BUG = 0x0010,
  NF_LETTER_A = 0x0020,
  NF_LETTER_U = 0x0040,
  NF_LETTER_R = 0x0080,
  NF_LETTER_E = 0x0100,
  NF_LETTER_D = 0x0200,
  NF_NODE_MSG = 0x0800,
};

// Actions of a node in use that the door and the host tool name.
constexpr uint8_t ACTION_EXTERNAL = 8;   // param: the program's number, from 1
constexpr uint8_t ACTION_DOWNLOAD = 11;  // param: the minutes the transfer takes

// One node's record, as it lies in NODE.DAB: 15 bytes, little-endian, packed.
struct NodeRecord {
  uint8_t status;
  uint8_t errors;
  uint8_t action;
  uint16_t user;
  uint16_t rate;
  uint16_t flags;
  uint16_t param;
  uint8_t extra[4];
};

// --- nodefile.cc ------------------------------------------------------------

// The record's 15 file bytes, and back.
void packnode(const NodeRecord& r, uint8_t bytes[NODE_RECORD_SIZE]);
void unpacknode(const uint8_t bytes[NODE_RECORD_SIZE], NodeRecord* r);
// Reads node's record from the handle, locked when lock is set. Returns
// true when the record was read (and, with lock, is now held).
bool readnodefrom(int handle, uint8_t node, NodeRecord* r, bool lock);
// Writes the record and releases its lock; true when all 15 bytes went.
bool writenodeto(int handle, uint8_t node, const NodeRecord& r);
// The same on NODE.DAB of this session, with the door's messages.
bool readnode(uint8_t node, NodeRecord* r, bool lock);
void writenode(uint8_t node, const NodeRecord& r);

// Every node's record as one unlocked read of NODE.DAB found them.
struct NodeList {
  NodeRecord rec[255];  // rec[n - 1] is node n's
  unsigned found;       // whole records the read found: nodes 1 to found
};
// Reads nodes 1 to session.node_count in one read of NODE.DAB, no locks.
void readnodelist(NodeList* list);
// Node node's record from the list; one the read did not reach is read
// alone now, as readnode does (its message in its place when that fails,
// and then nullptr).
const NodeRecord* listednode(NodeList* list, uint8_t node);

// --- status.cc --------------------------------------------------------------

// node's status line from its record, ended by a line feed.
void shownode(uint8_t node, const NodeRecord& r);
// The active other nodes (and this one with include_self); the count shown.
int listnodes(bool include_self);

// --- message.cc -------------------------------------------------------------

// The directory of the message files under the host's data directory, and
// the name of the file of user number (to_user) or of a node: 0001.MSG or
// N001.MSG, at least four or three digits.
constexpr const char* MSG_DIR = "MSGS";
void msgname(char* name, size_t size, bool to_user, unsigned number);

// The node the node-message dialogue offers; 0 when none.
extern uint8_t last_msg_node;
void nodereset();

// Shows waiting messages; ends the door when the node is to be interrupted.
void syncnode();
void showusermsgs(uint16_t number);
void shownodemsgs();
void postusermsg(uint16_t number, const char* text);
void postnodemsg(uint8_t node, const char* text);
// The node-message dialogue of the Ctrl-P hot key.
void sendnodemsg();
