// NODE.DAB: one 15-byte record per node, shared by the host and the doors
// on every node.
//
// The protocol between nodes. Every process keeps NODE.DAB open deny-none,
// so all of them can read and write it at any time. A change to a record is
// a read-modify-write under a byte-range lock on exactly that record's 15
// bytes: lock, read, change, write, unlock. A process never holds two record
// locks at once and never holds one while it waits for a caller. A read
// that leads to no change takes no lock. Whether a change is due is decided
// on an unlocked read; the locked read that follows is the one written back,
// so bits changed by another node in between are kept.
//
// The locks are open-file-description locks (see the platform layer): they
// belong to the handle, as DOS locks did, so closing some other descriptor
// of the file never drops them, and they conflict with classic POSIX record
// locks that another program of the host may take on the same bytes. Unlike
// DOS they do not keep a reader out; an unlocked read may see a record that
// is being written, which is only ever used to decide whether to lock.
//
// A failed locked read gives up after NODE_READ_TRIES attempts, and at once
// when the file ends before the record's last byte: a record that is not
// there is missing, not held by another node. If the lock was taken by an
// attempt whose read then failed, it is released before giving up, so a
// failure never leaves a record locked. The attempts
// are spaced by a wait that grows from 1 ms to NODE_RETRY_MS, so together
// they span about a second. The host of old spent a DOS call and a timer
// tick on each attempt; here a lock attempt takes microseconds, and a
// hundred of them back to back would give up while a record's holder has
// merely been put off the processor for a moment.
//
// A reader of many records (the node list, a message to all nodes) takes
// them from one read of the whole file, unlocked, as each of them would
// have been read alone; records beyond what that read found are read one
// by one as above, so a short file still gets its message, at once.
#include "host/host.h"
#include "node/node.h"
#include "platform/platform.h"
#include "term/output.h"

void packnode(const NodeRecord& r, uint8_t b[NODE_RECORD_SIZE]) {
  b[0] = r.status;
  b[1] = r.errors;
  b[2] = r.action;
  b[3] = static_cast<uint8_t>(r.user);
  b[4] = static_cast<uint8_t>(r.user >> 8);
  b[5] = static_cast<uint8_t>(r.rate);
  b[6] = static_cast<uint8_t>(r.rate >> 8);
  b[7] = static_cast<uint8_t>(r.flags);
  b[8] = static_cast<uint8_t>(r.flags >> 8);
  b[9] = static_cast<uint8_t>(r.param);
  b[10] = static_cast<uint8_t>(r.param >> 8);
  for (int i = 0; i < 4; i++) b[11 + i] = r.extra[i];
}

void unpacknode(const uint8_t b[NODE_RECORD_SIZE], NodeRecord* r) {
  r->status = b[0];
  r->errors = b[1];
  r->action = b[2];
  r->user = static_cast<uint16_t>(b[3] | b[4] << 8);
  r->rate = static_cast<uint16_t>(b[5] | b[6] << 8);
  r->flags = static_cast<uint16_t>(b[7] | b[8] << 8);
  r->param = static_cast<uint16_t>(b[9] | b[10] << 8);
  for (int i = 0; i < 4; i++) r->extra[i] = b[11 + i];
}

// Milliseconds before attempt n (from 1) of a locked read: 1, 2, 4, 8,
// then NODE_RETRY_MS.
static unsigned retrywait(int n) {
  unsigned ms = n < 5 ? 1u << (n - 1) : NODE_RETRY_MS;
  return ms < NODE_RETRY_MS ? ms : NODE_RETRY_MS;
}

static long nodeoffset(uint8_t node) {
  return static_cast<long>(static_cast<uint8_t>(node - 1)) * NODE_RECORD_SIZE;
}

bool readnodefrom(int handle, uint8_t node, NodeRecord* r, bool lock) {
  long off = nodeoffset(node);
  bool locked = false;
  for (int tries = 0; tries < NODE_READ_TRIES; tries++) {
    if (tries > 0) sleepms(retrywait(tries));
    if (lock && !locked) {
      if (!oslock(handle, off, NODE_RECORD_SIZE)) continue;
      locked = true;
    }
    uint8_t b[NODE_RECORD_SIZE];
    long got = osreadat(handle, off, b, sizeof b);
    if (got == NODE_RECORD_SIZE) {
      unpacknode(b, r);
      return true;
    }
    // A read comes short only at the end of the file (the door never
    // resizes it, and a record written meanwhile is read whole or as it
    // was): the record is missing, which no wait mends.
    if (got >= 0) break;
  }
  if (locked) osunlock(handle, off, NODE_RECORD_SIZE);
  return false;
}

bool writenodeto(int handle, uint8_t node, const NodeRecord& r) {
  long off = nodeoffset(node);
  uint8_t b[NODE_RECORD_SIZE];
  packnode(r, b);
  osseek(handle, off);
  long n = oswrite(handle, b, sizeof b);
  osunlock(handle, off, NODE_RECORD_SIZE);  // released whether or not it was written
  return n == NODE_RECORD_SIZE;
}

bool readnode(uint8_t node, NodeRecord* r, bool lock) {
  if (readnodefrom(session.node_handle, node, r, lock)) return true;
  printcoded("\aError unlocking and reading NODE.DAB\r\n");
  return false;
}

void readnodelist(NodeList* list) {
  uint8_t b[255 * NODE_RECORD_SIZE];
  long got = osreadat(session.node_handle, 0, b, size_t{session.node_count} * NODE_RECORD_SIZE);
  list->found = got > 0 ? static_cast<unsigned>(got) / NODE_RECORD_SIZE : 0;
  for (unsigned n = 1; n <= list->found; n++)
    unpacknode(b + (n - 1) * NODE_RECORD_SIZE, &list->rec[n - 1]);
}

const NodeRecord* listednode(NodeList* list, uint8_t node) {
  if (node == 0) return nullptr;
  if (node <= list->found) return &list->rec[node - 1];
  return readnode(node, &list->rec[node - 1], false) ? &list->rec[node - 1] : nullptr;
}

void writenode(uint8_t node, const NodeRecord& r) {
  if (!writenodeto(session.node_handle, node, r))
    printcoded("\aError writing NODE.DAB for node %u\r\n", static_cast<unsigned>(node));
}
