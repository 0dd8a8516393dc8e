// The relay between the door on its pseudo-terminal and the caller: keys
// from the caller's descriptor to the pty master, the door's output from
// the master to the caller, until the door ends or the caller goes.
//
// Bytes out of the door pass unchanged.
//
// Two loops move the bytes, over one state (Relay) and the same rules;
// which one runs is chosen once, at the relay's start.
//
// The ring loop (io_uring, through liburing) sleeps in one io_uring_enter
// that also submits what the last wake queued, so a key costs the relay
// three system calls: the enter that wakes with the key, the write of the
// key to the master, and the enter that sends the last echo on and sleeps
// again (the door itself spends a poll, a read and a write). Its requests:
//
//   reading a descriptor   POLL_ADD(POLLIN) linked to READ, both carrying
//                          one tag; the poll posts nothing when it fires,
//                          so one completion, the READ's (or the poll's,
//                          should it fail or be cancelled), ends the pair.
//                          The poll goes first because a READ on a
//                          non-blocking terminal returns -EAGAIN at once on
//                          many kernels instead of waiting.
//   writing the caller     WRITE with RWF_NOWAIT and IOSQE_CQE_SKIP_SUCCESS,
//                          where the descriptor takes RWF_NOWAIT (a socket,
//                          a pipe): it never waits in the kernel, and it
//                          posts a completion only when it did not write
//                          all (a short count, -EAGAIN, an error), so a
//                          whole write wakes nothing and leaves no request
//                          behind. The enter that submitted it runs the
//                          deferred completions before it sleeps, so once
//                          it returns the write's outcome is known.
//   writing the master     a write(2): a terminal takes no RWF_NOWAIT, and
//                          a WRITE on one may wait in the kernel, unseen
//                          (so would the caller's, on a terminal).
//   room to write          POLL_ADD(POLLOUT), after a write that left bytes.
//
// Every completion carries its tag: the kind of request and a count, so a
// stale completion (a second one for a cancelled pair) matches nothing.
//
// The poll loop (ppoll over the three descriptors) is the fallback where
// no ring can be had: io_uring refused (kernel.io_uring_disabled, a seccomp
// filter in a container), a kernel before 5.18 (skipped completions,
// SUBMIT_ALL), or MINDLOT_RELAY=poll. It spends a wake, a read and a write
// each way per key. A ring that fails in use hands its state to the poll
// loop, which goes on from there.
#include <fcntl.h>
#include <liburing.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hosttool.h"
#include "platform/platform.h"

namespace {

// Keys wait in a buffer of RELAY_KEYS_MAX bytes and output in one of about
// RELAY_OUT_MAX: a full buffer stops the reading of its source (the door
// then waits in its terminal write, the caller's client in its TCP send),
// never the relay, so neither side can stop the other from being served.
constexpr size_t RELAY_KEYS_MAX = 4096, RELAY_OUT_MAX = 65536;
constexpr size_t RELAY_READ = 4096;  // one read's bytes, either way

// Sets or clears O_NONBLOCK; the flags before.
int setnonblock(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
  return flags;
}

// Writes what the descriptor takes now from the front of buf. False when
// the descriptor has failed for good.
bool writesome(int fd, std::string* buf) {
  if (buf->empty()) return true;
  ssize_t n = write(fd, buf->data(), buf->size());
  if (n > 0) {
    buf->erase(0, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// What either loop works on. Output the caller takes none of for
// ends.stall_ms is a caller who is gone.
struct Relay {
  RelayEnds* ends;
  int master;
  std::string keys, out;
  bool door_done;
  bool gone;
  long stalled_since;  // when out last moved, or was last empty
  // Whether the relay has waited for room for what it holds since then. A
  // relay kept from running (a busy machine) that has not yet offered the
  // caller what it holds tries once more before it calls the caller
  // stalled; one that has waited does not, since a socket reports room only
  // once a good part of its buffer is free, and a write into the little
  // that is would make a caller who takes nothing look like one who does,
  // for as long as the kernel's buffers (megabytes) take to fill.
  bool offered;
};

void startrelay(Relay& r, RelayEnds& ends, int master) {
  r.ends = &ends;
  r.master = master;
  r.keys = ends.ahead;
  r.out.clear();
  r.out.swap(ends.pending);
  r.door_done = false;
  r.gone = false;
  r.stalled_since = nowms();
  r.offered = false;
}

// The door's output, as the caller gets it, to out.
void fromdoor(Relay& r, const char* p, size_t n) {
  r.ends->tocaller(r.ends->ctx, p, n, &r.out);
}

// The caller's bytes: keys for the door, replies for the caller.
void fromcaller(Relay& r, const char* p, size_t n) {
  if (!r.ends->fromcaller(r.ends->ctx, p, n, &r.keys, &r.out)) r.gone = true;
}

// The door has ended and closed its terminal: what keys it had not taken
// go nowhere.
void doorended(Relay& r) {
  r.door_done = true;
  r.keys.clear();
}

// Bytes of out went to the caller: the stall is measured from now.
void outmoved(Relay& r) {
  r.stalled_since = nowms();
  r.offered = false;
}

// Whether the relay is over before its next wait: the host stops, the
// caller went, or the door ended with its output all out.
bool relayover(Relay& r) {
  if (relay_stop) r.gone = true;
  return r.gone || (r.door_done && r.out.empty());
}

// The stall limit, looked at before each wait; true when it ends the relay
// (r.gone and ends.stalled set). When true came from a write that moved
// bytes, the limit starts again and false is returned.
bool stalled(Relay& r) {
  long now = nowms();
  if (r.out.empty()) {
    r.stalled_since = now;
    r.offered = false;
  }
  if (now - r.stalled_since < r.ends->stall_ms) return false;
  size_t before = r.out.size();
  bool failed = !r.offered && !writesome(r.ends->out_fd, &r.out);
  if (!failed && r.out.size() < before) {
    r.stalled_since = now;
    return false;
  }
  r.gone = true;
  r.ends->stalled = !failed;  // takes no output: as good as gone
  return true;
}

// Milliseconds to the stall limit, never below 0.
long stallleft(const Relay& r) {
  long left = r.stalled_since + r.ends->stall_ms - nowms();
  return left > 0 ? left : 0;
}

// The poll loop: one ppoll over the non-blocking descriptors that sleeps
// until something can move, with a timeout only while output waits for
// the caller. What is read is written on at once, without a poll between.
// The stop signals are let through only during the ppoll, so one that
// comes between the test of relay_stop and the sleep still ends it at once.
void relaypoll(Relay& r, const sigset_t* waiting) {
  RelayEnds& ends = *r.ends;
  while (!relayover(r) && !stalled(r)) {
    short door_events =
        static_cast<short>((!r.door_done && r.out.size() < RELAY_OUT_MAX ? POLLIN : 0) |
                           (!r.door_done && !r.keys.empty() ? POLLOUT : 0));
    short in_events = r.keys.size() < RELAY_KEYS_MAX ? POLLIN : 0;
    short out_events = r.out.empty() ? 0 : POLLOUT;
    struct pollfd p[3] = {{door_events ? r.master : -1, door_events, 0},
                          {in_events ? ends.in_fd : -1, in_events, 0},
                          {out_events ? ends.out_fd : -1, out_events, 0}};
    struct timespec ts, *timeout = nullptr;
    if (!r.out.empty()) {
      long left = stallleft(r);
      ts = {left / 1000, (left % 1000) * 1000000L};
      timeout = &ts;
    }
    if (ppoll(p, 3, timeout, waiting) < 0) continue;  // a signal: relay_stop is looked at
    if (out_events) r.offered = true;
    // A key costs the relay one wake, its read and its write each way.
    if ((p[0].revents & POLLOUT) && !writesome(r.master, &r.keys)) r.keys.clear();
    if ((p[0].revents & (POLLHUP | POLLERR)) && !(door_events & POLLIN)) {
      r.keys.clear();  // the door is gone; what it still wrote is read once there is room
    } else if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[RELAY_READ];
      ssize_t n = read(r.master, buf, sizeof buf);
      if (n > 0) {
        bool queued = !r.out.empty();
        fromdoor(r, buf, static_cast<size_t>(n));
        size_t now_queued = r.out.size();
        if (!queued && now_queued > 0) {
          if (!writesome(ends.out_fd, &r.out)) r.gone = true;
          if (r.out.size() < now_queued) outmoved(r);
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        doorended(r);
      }
    }
    if (p[1].revents) {
      char buf[RELAY_READ];
      ssize_t n = read(ends.in_fd, buf, sizeof buf);
      if (n > 0) {
        bool waiting_keys = !r.keys.empty();
        fromcaller(r, buf, static_cast<size_t>(n));
        if (!r.gone && !waiting_keys && !r.door_done && !writesome(r.master, &r.keys))
          r.keys.clear();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        r.gone = true;
      }
    }
    if (p[2].revents) {
      size_t before = r.out.size();
      if (!writesome(ends.out_fd, &r.out)) r.gone = true;
      if (r.out.size() < before) outmoved(r);
    }
  }
}

// The ring's requests, the low bits of a tag; the count above them.
enum RingOp : uint64_t {
  OP_DOORREAD = 1,  // POLL_ADD + READ of the master
  OP_CALLERREAD,    // POLL_ADD + READ of the caller
  OP_DOORROOM,      // POLL_ADD(POLLOUT) of the master
  OP_CALLERROOM,    // POLL_ADD(POLLOUT) of the caller
  OP_CALLERWRITE,   // WRITE to the caller
  OP_OTHER,         // the probe, the cancels
  OP_BITS = 3,
};
constexpr int RING_ENTRIES = 16;            // at most 7 requests go in at once
constexpr int RING_EAGAIN_MAX = 8;          // reads in a row woken for nothing: the ring is no use
constexpr int64_t RING_FOREVER = 1L << 30;  // seconds: a wait with no limit of its own

// The ring and what its requests read into. It lives on the heap and is
// freed only once no request of it is left, since the kernel writes into
// the buffers until then.
struct Ring {
  io_uring ring;
  uint64_t count;               // the last tag's count
  uint64_t inflight[OP_OTHER];  // the tag of each kind's request in the kernel, 0 for none
  bool out_nowait;  // the caller's descriptor takes RWF_NOWAIT: its writes go in the ring
  size_t out_sent;  // bytes of out in the WRITE of this round, 0 for none
  int eagains;      // reads in a row that found nothing to read
  char doorbuf[RELAY_READ], callerbuf[RELAY_READ];
};

uint64_t tag(Ring& g, RingOp op) {
  return (++g.count << OP_BITS) | op;
}

io_uring_sqe* sqe(Ring& g) {
  io_uring_sqe* q = io_uring_get_sqe(&g.ring);
  if (!q) {
    // Cannot happen: the ring has room for every request a round makes.
    io_uring_submit(&g.ring);
    q = io_uring_get_sqe(&g.ring);
  }
  return q;
}

// Arms the read of fd into buf: a poll for input and, linked to it, the read.
void armread(Ring& g, RingOp op, int fd, char* buf) {
  uint64_t t = tag(g, op);
  io_uring_sqe* q = sqe(g);
  io_uring_prep_poll_add(q, fd, POLLIN);
  q->flags |= IOSQE_IO_LINK | IOSQE_CQE_SKIP_SUCCESS;
  io_uring_sqe_set_data64(q, t);
  q = sqe(g);
  io_uring_prep_read(q, fd, buf, RELAY_READ, static_cast<uint64_t>(-1));
  io_uring_sqe_set_data64(q, t);
  g.inflight[op] = t;
}

// Arms a wait for room to write fd.
void armroom(Ring& g, RingOp op, int fd) {
  uint64_t t = tag(g, op);
  io_uring_sqe* q = sqe(g);
  io_uring_prep_poll_add(q, fd, POLLOUT);
  io_uring_sqe_set_data64(q, t);
  g.inflight[op] = t;
}

// One submit-and-wait; false when the ring fails (the kernel took none of
// what was queued).
bool enter(Ring& g, long wait_ms, const sigset_t* waiting) {
  struct __kernel_timespec ts;
  ts.tv_sec = wait_ms < 0 ? RING_FOREVER : wait_ms / 1000;
  ts.tv_nsec = wait_ms < 0 ? 0 : (wait_ms % 1000) * 1000000L;
  io_uring_cqe* cqe;
  int ret = io_uring_submit_and_wait_timeout(&g.ring, &cqe, 1, &ts, const_cast<sigset_t*>(waiting));
  if (ret < 0 && ret != -ETIME && ret != -EINTR && ret != -EAGAIN && ret != -EBUSY) return false;
  return io_uring_sq_ready(&g.ring) == 0;
}

// Sets up the ring for the relay's descriptors; false when none can be
// had here. The probe, a WRITE of nothing to the caller with RWF_NOWAIT,
// tells whether the caller's writes can go in the ring.
bool startring(Ring& g, const RelayEnds& ends) {
  g.count = 0;
  memset(g.inflight, 0, sizeof g.inflight);
  g.out_sent = 0;
  g.eagains = 0;
  // Completions deferred to the enter that waits (6.1) spare the wakes of
  // task work; SUBMIT_ALL (5.18) makes every request queued go in, so a
  // write is never left behind unsubmitted.
  static const unsigned kSetups[] = {
      IORING_SETUP_SUBMIT_ALL | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
      IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN, IORING_SETUP_SUBMIT_ALL};
  int err = -EINVAL;
  for (unsigned flags : kSetups) {
    io_uring_params p;
    memset(&p, 0, sizeof p);
    p.flags = flags;
    err = io_uring_queue_init_params(RING_ENTRIES, &g.ring, &p);
    if (err != -EINVAL) break;
  }
  if (err < 0) return false;
  const unsigned kNeeds = IORING_FEAT_CQE_SKIP | IORING_FEAT_EXT_ARG | IORING_FEAT_NODROP;
  if ((g.ring.features & kNeeds) != kNeeds) {
    io_uring_queue_exit(&g.ring);
    return false;
  }
  // The ring's own descriptor registered (5.18) spares each enter its
  // look-up; without it the enter looks it up.
  io_uring_register_ring_fd(&g.ring);
  io_uring_sqe* q = sqe(g);
  io_uring_prep_write(q, ends.out_fd, "", 0, static_cast<uint64_t>(-1));
  q->rw_flags = RWF_NOWAIT;
  io_uring_sqe_set_data64(q, OP_OTHER);
  struct __kernel_timespec ts = {1, 0};
  io_uring_cqe* cqe = nullptr;
  io_uring_submit_and_wait_timeout(&g.ring, &cqe, 1, &ts, nullptr);
  g.out_nowait = false;
  if (io_uring_peek_cqe(&g.ring, &cqe) == 0) {
    g.out_nowait = cqe->res == 0;
    io_uring_cqe_seen(&g.ring, cqe);
    return true;
  }
  io_uring_queue_exit(&g.ring);  // the probe never came back
  return false;
}

// Takes the completions in the ring, and settles the caller's write of
// this round: whole when it posted nothing.
void reap(Ring& g, Relay& r) {
  bool out_cqe = false;
  int out_res = 0;
  io_uring_cqe* cqe;
  unsigned head, seen = 0;
  io_uring_for_each_cqe(&g.ring, head, cqe) {
    seen++;
    uint64_t t = io_uring_cqe_get_data64(cqe);
    RingOp op = static_cast<RingOp>(t & ((1u << OP_BITS) - 1));
    int res = cqe->res;
    if (op == OP_CALLERWRITE) {
      out_cqe = true;
      out_res = res;
      continue;
    }
    if (op >= OP_OTHER || g.inflight[op] != t) continue;  // a probe, a cancel or stale
    g.inflight[op] = 0;
    if (op == OP_DOORREAD || op == OP_CALLERREAD) {
      if (res == -EAGAIN) {
        g.eagains++;
        continue;
      }
      if (res == -EINTR || res == -ECANCELED) continue;
      g.eagains = 0;
      if (op == OP_DOORREAD) {
        if (res > 0)
          fromdoor(r, g.doorbuf, static_cast<size_t>(res));
        else
          doorended(r);  // 0 or -EIO: the door has closed its terminal
      } else {
        if (res > 0)
          fromcaller(r, g.callerbuf, static_cast<size_t>(res));
        else
          r.gone = true;  // hung up
      }
    }
  }
  io_uring_cq_advance(&g.ring, seen);
  if (g.out_sent == 0) return;
  // The write of this round: no completion means it wrote all.
  long n = out_cqe ? out_res : static_cast<long>(g.out_sent);
  if (n > 0) {
    r.out.erase(0, static_cast<size_t>(n));
    outmoved(r);
  }
  if (n < 0 && n != -EAGAIN && n != -EINTR)
    r.gone = true;
  else if (static_cast<size_t>(n > 0 ? n : 0) < g.out_sent)
    armroom(g, OP_CALLERROOM, r.ends->out_fd);
  g.out_sent = 0;
}

// Cancels what the ring still has in the kernel and takes the last
// completions; true once nothing is left, so the ring may go.
bool drainring(Ring& g, Relay& r, const sigset_t* waiting) {
  g.out_sent = 0;
  for (int round = 0; round < 50; round++) {
    bool left = false;
    for (uint64_t op = OP_DOORREAD; op < OP_OTHER; op++) {
      if (!g.inflight[op]) continue;
      left = true;
      if (round == 0) {
        io_uring_sqe* q = sqe(g);
        io_uring_prep_cancel64(q, g.inflight[op], 0);
        io_uring_sqe_set_data64(q, OP_OTHER);
      }
    }
    if (!left) return true;
    enter(g, 100, waiting);
    reap(g, r);
  }
  return false;
}

// The ring loop; false when the ring failed in use and the poll loop is to
// go on with r.
bool relayring(Ring& g, Relay& r, const sigset_t* waiting) {
  RelayEnds& ends = *r.ends;
  bool ok = true;
  while (!relayover(r) && !stalled(r)) {
    if (g.eagains > RING_EAGAIN_MAX) {
      ok = false;  // a kernel whose ring reads of a terminal never wait
      break;
    }
    // Keys go to the door as soon as they are read, or when it has room;
    // output to a caller who takes no RWF_NOWAIT (a terminal) goes the same
    // way. Both before the reads are armed, which they may make room for.
    if (!r.keys.empty() && !r.door_done && !g.inflight[OP_DOORROOM]) {
      if (!writesome(r.master, &r.keys))
        r.keys.clear();
      else if (!r.keys.empty())
        armroom(g, OP_DOORROOM, r.master);
    }
    bool room_armed = g.inflight[OP_CALLERROOM] != 0;
    if (!r.out.empty() && !room_armed && !g.out_nowait) {
      size_t before = r.out.size();
      if (!writesome(ends.out_fd, &r.out)) {
        r.gone = true;
        continue;
      }
      if (r.out.size() < before) outmoved(r);
      if (!r.out.empty()) armroom(g, OP_CALLERROOM, ends.out_fd);
    }
    if (!g.inflight[OP_DOORREAD] && !r.door_done && r.out.size() < RELAY_OUT_MAX)
      armread(g, OP_DOORREAD, r.master, g.doorbuf);
    if (!g.inflight[OP_CALLERREAD] && r.keys.size() < RELAY_KEYS_MAX)
      armread(g, OP_CALLERREAD, ends.in_fd, g.callerbuf);
    // Other output goes to the caller in the enter that sleeps next. Its
    // whole write posts nothing only while the door's read is armed: a
    // write that empties a full buffer (the door's read held back) or the
    // last of a door that has ended must wake the relay.
    if (!r.out.empty() && !room_armed && g.out_nowait) {
      io_uring_sqe* q = sqe(g);
      io_uring_prep_write(q, ends.out_fd, r.out.data(), static_cast<unsigned>(r.out.size()),
                          static_cast<uint64_t>(-1));
      q->rw_flags = RWF_NOWAIT;
      if (g.inflight[OP_DOORREAD]) q->flags |= IOSQE_CQE_SKIP_SUCCESS;
      io_uring_sqe_set_data64(q, tag(g, OP_CALLERWRITE));
      g.out_sent = r.out.size();
    }
    long wait_ms = -1;
    // A write that does not go whole wakes the enter at once; one that
    // does leaves nothing to time. Only output held back waits on the clock.
    if (!r.out.empty() && g.out_sent == 0) wait_ms = stallleft(r);
    if (!enter(g, wait_ms, waiting)) {
      ok = false;
      break;
    }
    if (room_armed) r.offered = true;
    reap(g, r);
  }
  return ok;
}

}  // namespace

int runrelayed(const Tree& t, int node, const std::string& door, bool utf8, int rows, int cols,
               RelayEnds& ends, bool* gone) {
  *gone = false;
  ends.ring = false;
  // The door's terminal starts raw, so keys typed before the door has set
  // it up are neither echoed nor changed by the line discipline.
  int master = -1;
  pid_t pid = ptyfork(static_cast<uint16_t>(rows), static_cast<uint16_t>(cols), true, &master);
  if (pid < 0) return -1;
  if (pid == 0) execdoor(t, node, door, utf8);
  sigset_t saved, waiting;
  holdstops(&saved, &waiting);
  setnonblock(master, true);
  int in_flags = setnonblock(ends.in_fd, true);
  int out_flags = setnonblock(ends.out_fd, true);

  Relay r;
  startrelay(r, ends, master);
  const char* how = getenv(RELAY_ENV);
  bool pollonly = how && strcmp(how, "poll") == 0;
  Ring* g = pollonly ? nullptr : new (std::nothrow) Ring;
  if (g && !startring(*g, ends)) {
    delete g;
    g = nullptr;
  }
  bool ringdone = g && relayring(*g, r, &waiting);
  if (g) {
    // Data a cancelled read still brought is taken; a ring that keeps a
    // request past the cancels is left to the process's end.
    if (drainring(*g, r, &waiting)) {
      io_uring_queue_exit(&g->ring);
      delete g;
    }
  }
  if (!ringdone) relaypoll(r, &waiting);
  ends.ring = ringdone;

  if (in_flags >= 0) fcntl(ends.in_fd, F_SETFL, in_flags);
  if (out_flags >= 0) fcntl(ends.out_fd, F_SETFL, out_flags);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  *gone = r.gone;
  if (*gone) {
    close(master);  // hangs the door up
    master = -1;
  }
  ends.pending.swap(r.out);
  int code = reapdoor(pid);
  if (master >= 0) close(master);
  return code;
}

bool relaykeysasis(void*, const char* p, size_t n, std::string* keys, std::string*) {
  keys->append(p, n);
  return true;
}

void relayoutasis(void*, const char* p, size_t n, std::string* out) {
  out->append(p, n);
}
