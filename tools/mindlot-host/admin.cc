// The sysop's commands on a running host: who, node, send, interrupt,
// passwd and unlock.
// They change NODE.DAB and the message files exactly as another node or the
// host would, under the same locks, so they can be used while doors run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hosttool.h"

namespace {

// Turns each sysop command into checked values and then reads or changes the host tree with them.
// The commands share one path: parseargs splits argv, treeargs deals with help and usage and opens
// the tree, and nodearg, userarg and readedit check the arguments before anything is written. Node
// records are changed only through changerecord, whose callback runs while the record is locked,
// and accounts through changeaccount or unlockaccount. Bad arguments end in HOST_USAGE, and a
// tree, record or file that cannot be had in HOST_FAILED.
const char kNodeHelp[] =
    "Usage: mindlot-host node DIR N [options]\n"
    "\n"
    "Shows node N's record in DIR/ctrl/NODE.DAB, after changing it when options\n"
    "are given (one locked read-modify-write, as a node makes it):\n"
    "  --status S   waiting, logon, newuser, inuse, hidden, offline, networking,\n"
    "               eventwaitall, eventrunning, eventwaitnode, or a number\n"
    "  --action A   what the user does: 0 to 255 (8 runs an external program)\n"
    "  --user U     the user on the node: a number or a name\n"
    "  --param P    the number that goes with the status or action\n"
    "  --rate R     connection rate in bps (0: local)\n"
    "  --errors E   the node's error count\n"
    "  --flag F     set flag F, or clear it with -F (repeatable): anonymous,\n"
    "               interrupt, usermsg, dontbug, nodemsg, l, a, u, r, e, d;\n"
    "               or a number (0x... for hexadecimal) for the whole flag word\n";

const char kSendHelp[] =
    "Usage: mindlot-host send DIR --node N TEXT\n"
    "       mindlot-host send DIR --user U TEXT\n"
    "\n"
    "Appends TEXT (and a line end) to the node's or the user's message file\n"
    "under DIR/data/MSGS/ and flags the node(s) where the receiver is on, so the\n"
    "door shows it before its next answer prompt. U is a user number or name.\n"
    "TEXT may hold Ctrl-A colour codes.\n";

const char kInterruptHelp[] =
    "Usage: mindlot-host interrupt DIR N\n"
    "\n"
    "Flags node N for interruption: the door running there ends at its next\n"
    "answer prompt, and its host then frees the node.\n";

const char kPasswdHelp[] =
    "Usage: mindlot-host passwd DIR USER [--password PW]\n"
    "\n"
    "Sets the password that user USER (a number or a name) gives when logging\n"
    "on over telnet: PW, or a new random one, shown once. Only its hash is kept,\n"
    "in DIR/data/USER/ACCOUNT.DAT. An account locked after too many wrong\n"
    "passwords is unlocked.\n";

const char kUnlockHelp[] =
    "Usage: mindlot-host unlock DIR --user U\n"
    "       mindlot-host unlock DIR --address ADDR\n"
    "\n"
    "Lifts the lock that wrong passwords put on user U (a number or a name) or\n"
    "on the address ADDR: their wrong passwords on record are forgotten. The\n"
    "password stays as it is.\n";

const char kWhoHelp[] =
    "Usage: mindlot-host who DIR\n"
    "\n"
    "Shows every node's record: status, user, action, rate and flags.\n";

// A name's position is its status value. showrecord and statusarg both use a literal 10 as the
// length, so a name added here needs both bounds raised.
const char* const kStatusNames[] = {"waiting",      "logon",        "newuser",    "inuse",
                                    "hidden",       "offline",      "networking", "eventwaitall",
                                    "eventrunning", "eventwaitnode"};

// The order here is the order in which showrecord prints the names. applyflag compares whole
// names, so the one-letter entries cannot match the start of a longer one.
const struct {
  const char* name;
  uint16_t bit;
} kFlagNames[] = {
    {"anonymous", NF_ANONYMOUS}, {"l", NF_LETTER_L},       {"interrupt", NF_INTERRUPT},
    {"usermsg", NF_USER_MSG},    {"dontbug", NF_DONT_BUG}, {"a", NF_LETTER_A},
    {"u", NF_LETTER_U},          {"r", NF_LETTER_R},       {"e", NF_LETTER_E},
    {"d", NF_LETTER_D},          {"nodemsg", NF_NODE_MSG},
};

void showrecord(const Tree& t, int n, const NodeRecord& r) {
  // The record may hold any byte, as --status takes numbers up to 255. Status 12 prints as "?"
  // followed by "status 12", and the bound keeps the index inside the table.
  const char* status = r.status < 10 ? kStatusNames[r.status] : "?";
  printf("Node %3d: %-13s status %u", n, status, r.status);
  if (r.user) printf("  user %u %s", r.user, usernamefor(t, r.user).c_str());
  printf("  action %u  param %u  rate %u  errors %u  flags 0x%04x", r.action, r.param, r.rate,
         r.errors, r.flags);
  // A set bit without a name in the table shows only in the hexadecimal word above.
  for (const auto& f : kFlagNames)
    if (r.flags & f.bit) printf(" %s", f.name);
  printf("\n");
}

// A node number argument of this tree.
bool nodearg(const Tree& t, const std::string& text, int* node) {
  long n;
  // The tree's own record count is the upper limit, so a node accepted here has a record and fits
  // an int.
  if (!numberarg(text, "the node number", 1, t.nodes, &n)) return false;
  *node = static_cast<int>(n);
  return true;
}

// A user given by number or by name.
bool userarg(const Tree& t, const std::string& text, uint16_t* user) {
  // A number as strtol reads one (white space, a sign, digits, nothing
  // after), whatever its size; any other text is a name.
  Scan c = scantext(text.c_str()), digits;
  c.spaces();
  // The copy is used up by the test for a number, while c stays before the sign so that the real
  // read below still sees it.
  digits = c;
  if (!digits.lit('-')) digits.lit('+');
  uint64_t any;
  // Only the form is tested here, so "70000" is refused as out of range instead of being looked up
  // as a name, while "42nd" goes on as a name.
  if (digits.digits(&any) > 0 && digits.done()) {
    int64_t n;
    // Zero passes and gives user 0 with a true result. cmdnode can so take the user off a record;
    // cmdsend, cmdpasswd and cmdunlock each test for 0 themselves.
    if (!c.number(0, 65535, &n, {0, 0, SIGN_ANY})) {
      failf("user number %s is out of range", text.c_str());
      return false;
    }
    *user = static_cast<uint16_t>(n);
    return true;
  }
  std::string name;
  const char* why;
  // finduser expects the normalised form, so the name has to go through here first.
  if (!normalname(text, &name, &why)) {
    failf("\"%s\": %s", text.c_str(), why);
    return false;
  }
  *user = finduser(t, name);
  if (*user == 0) failf("no user named \"%s\"", name.c_str());
  return *user != 0;
}

// Applies one --flag value to the flag word.
bool applyflag(const std::string& text, uint16_t* flags) {
  bool clear = !text.empty() && text[0] == '-';
  std::string name = clear ? text.substr(1) : text;
  for (const auto& f : kFlagNames) {
    // Names are tried before numbers, and only a name can be cleared with the minus: "-l" drops
    // NF_LETTER_L and leaves the other bits alone.
    if (name == f.name) {
      *flags =
          clear ? static_cast<uint16_t>(*flags & ~f.bit) : static_cast<uint16_t>(*flags | f.bit);
      return true;
    }
  }
  char* end = nullptr;
  // The whole text is read, minus included, so "-1" wraps to the largest unsigned long and fails
  // the range test. Base 0 takes 0x10 as 16 and 010 as 8.
  unsigned long v = strtoul(text.c_str(), &end, 0);
  // strtoul reads empty text as 0 with nothing left over, so without the first test an empty value
  // would clear the whole flag word.
  if (!text.empty() && *end == 0 && v <= 0xFFFF) {
    *flags = static_cast<uint16_t>(v);
    return true;
  }
  failf("unknown flag \"%s\"; run mindlot-host node --help", text.c_str());
  return false;
}

bool statusarg(const std::string& text, uint8_t* status) {
  // A name must match exactly, letter case included. Other text falls through to the number, which
  // can also set a status that has no name.
  for (uint8_t i = 0; i < 10; i++)
    if (text == kStatusNames[i]) {
      *status = i;
      return true;
    }
  long v;
  if (!numberarg(text, "--status", 0, 255, &v)) return false;
  *status = static_cast<uint8_t>(v);
  return true;
}

// The edits that one node command asks for, checked before the record is
// locked so that the lock is never held over a mistake.
struct NodeEdit {
  // Zero is a real value for these fields (--rate 0 is a local connection), so whether an option
  // was given is kept apart from its value.
  bool status_set = false, action_set = false, user_set = false;
  bool param_set = false, rate_set = false, errors_set = false;
  uint8_t status = 0, action = 0, errors = 0;
  uint16_t user = 0, param = 0, rate = 0;
  // Kept as text in the order given, because a named flag changes the word found in the record,
  // which is known only under the lock.
  std::vector<std::string> flags;
};

// Stops at the first bad option, after its message. A repeated option overwrites the earlier
// value, but --flag values add up.
bool readedit(const Tree& t, const Args& a, NodeEdit* e) {
  long v;
  for (const auto& o : a.options) {
    const std::string& k = o.first;
    if (k == "status") {
      if (!statusarg(o.second, &e->status)) return false;
      e->status_set = true;
    } else if (k == "action") {
      if (!numberarg(o.second, "--action", 0, 255, &v)) return false;
      e->action = static_cast<uint8_t>(v);
      e->action_set = true;
    } else if (k == "user") {
      if (!userarg(t, o.second, &e->user)) return false;
      e->user_set = true;
    } else if (k == "param" || k == "rate") {
      if (!numberarg(o.second, k == "param" ? "--param" : "--rate", 0, 65535, &v)) return false;
      (k == "param" ? e->param : e->rate) = static_cast<uint16_t>(v);
      (k == "param" ? e->param_set : e->rate_set) = true;
    } else if (k == "errors") {
      if (!numberarg(o.second, "--errors", 0, 255, &v)) return false;
      e->errors = static_cast<uint8_t>(v);
      e->errors_set = true;
    } else if (k == "flag") {
      // A trial on a throwaway word. Whether applyflag succeeds depends on the text alone, so what
      // passes here cannot fail later inside the locked change.
      uint16_t probe = 0;
      if (!applyflag(o.second, &probe)) return false;
      e->flags.push_back(o.second);
    } else {
      failf("unknown option --%s; run mindlot-host node --help", k.c_str());
      return false;
    }
  }
  return true;
}

// Opens the tree named by the first word; prints the help on a usage error.
bool treeargs(const Args& a, size_t words, const char* help, Tree* t, int* code) {
  // Tested before the word count, so --help works without a DIR and ends with HOST_OK.
  if (a.help) {
    fputs(help, stdout);
    *code = HOST_OK;
    return false;
  }
  if (!a.ok || a.words.size() < words) {
    fputs(help, stderr);
    *code = HOST_USAGE;
    return false;
  }
  *code = HOST_FAILED;
  // Callers read *code only when this returns false, so the HOST_FAILED just set stands for a tree
  // that did not open. words must be at least 1 for a.words[0] to exist.
  return opentree(a.words[0], t);
}

}  // namespace

int cmdwho(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code;
  if (!treeargs(a, 1, kWhoHelp, &t, &code)) return code;
  // Each record is read on its own and without the lock, so the list is not a snapshot of one
  // moment while doors run.
  for (int n = 1; n <= t.nodes; n++) {
    NodeRecord r;
    if (!readrecord(t, n, &r)) {
      failf("cannot read node %d's record", n);
      return HOST_FAILED;
    }
    showrecord(t, n, r);
  }
  return HOST_OK;
}

int cmdnode(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code, node;
  NodeEdit e;
  if (!treeargs(a, 2, kNodeHelp, &t, &code)) return code;
  if (!nodearg(t, a.words[1], &node) || !readedit(t, a, &e)) return HOST_USAGE;
  // Without options the change is skipped, and the command only shows the record.
  if (!a.options.empty() && !changerecord(t, node, [&](NodeRecord& r) {
        if (e.status_set) r.status = e.status;
        if (e.action_set) r.action = e.action;
        if (e.user_set) r.user = e.user;
        if (e.param_set) r.param = e.param;
        if (e.rate_set) r.rate = e.rate;
        if (e.errors_set) r.errors = e.errors;
        // The flags work on the record's present word, one after another: "--flag 0 --flag l"
        // leaves only NF_LETTER_L, while the reverse order leaves none.
        for (const auto& f : e.flags) applyflag(f, &r.flags);
        return true;
      }))
    return HOST_FAILED;
  NodeRecord r;
  // Read again after the lock is gone, so the line shows what is on file now, which may include
  // another process's later change.
  if (!readrecord(t, node, &r)) return HOST_FAILED;
  showrecord(t, node, r);
  return HOST_OK;
}

int cmdsend(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code;
  if (!treeargs(a, 2, kSendHelp, &t, &code)) return code;
  bool to_user = hasoption(a, "user");
  // Equal means both options or neither; exactly one receiver must be named.
  if (to_user == hasoption(a, "node")) {
    fputs(kSendHelp, stderr);
    return HOST_USAGE;
  }
  unsigned number;
  if (to_user) {
    uint16_t u;
    if (!userarg(t, option(a, "user", ""), &u) || u == 0) return HOST_USAGE;
    number = u;
  } else {
    int n;
    if (!nodearg(t, option(a, "node", ""), &n)) return HOST_USAGE;
    number = static_cast<unsigned>(n);
  }
  std::string text;
  // Word 0 is DIR. The rest are joined with single blanks, so an unquoted "Back at 9" arrives as
  // one text.
  for (size_t i = 1; i < a.words.size(); i++) text += (i > 1 ? " " : "") + a.words[i];
  if (text.empty() || text.back() != '\n') text += "\r\n";
  return postmessage(t, to_user, number, text) ? HOST_OK : HOST_FAILED;
}

int cmdinterrupt(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code, node;
  if (!treeargs(a, 2, kInterruptHelp, &t, &code)) return code;
  if (!nodearg(t, a.words[1], &node)) return HOST_USAGE;
  bool on = false;
  if (!changerecord(t, node, [&](NodeRecord& r) {
        // Tested under the same lock that sets the flag, so a node freed just before is not left
        // flagged for its next caller.
        on = r.status == STATUS_IN_USE || r.status == STATUS_HIDDEN;
        if (on) r.flags |= NF_INTERRUPT;
        return on;
      }))
    return HOST_FAILED;
  // Returning false from the change still counts as success for changerecord, so on is what tells
  // an idle node from an interrupted one.
  if (!on) {
    failf("node %d has no caller on it; nothing to interrupt", node);
    return HOST_FAILED;
  }
  return HOST_OK;
}

int cmdpasswd(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code;
  if (!treeargs(a, 2, kPasswdHelp, &t, &code)) return code;
  uint16_t user;
  if (!userarg(t, a.words[1], &user) || user == 0) return HOST_USAGE;
  // userarg does not look a number up, so without this test a password could be set for a number
  // that has no name.
  if (usernamefor(t, user).empty()) {
    failf("there is no user #%u", user);
    return HOST_USAGE;
  }
  bool chosen;
  std::string password, hash;
  if (!newpassword(a, &chosen, &password, &hash, &code)) return code;
  // A copy from before the change, since forgetfailures wipes the count that the message below
  // needs.
  Account before;
  getaccount(t, user, &before);
  if (!changeaccount(t, user, [&](Account& acc) {
        acc.hash = hash;
        forgetfailures(&acc);  // and a lockout after wrong passwords is lifted
        return true;
      }))
    return HOST_FAILED;
  if (accountlocked(before, static_cast<long long>(time(nullptr)), ACCOUNT_LOCK_MINUTES * 60))
    printf("The account was locked after %u wrong passwords; it is unlocked.\n",
           static_cast<unsigned>(before.failures));
  std::string name = usernamefor(t, user);
  if (chosen)
    printf("%s (user #%u) has a new password.\n", name.c_str(), user);
  else
    printf("%s (user #%u) logs on with the password %s\nIt is shown only this once.\n",
           name.c_str(), user, password.c_str());
  return HOST_OK;
}

int cmdunlock(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  Tree t;
  int code;
  if (!treeargs(a, 1, kUnlockHelp, &t, &code)) return code;
  bool by_user = hasoption(a, "user"), by_address = hasoption(a, "address");
  // treeargs checks only the least number of words; a stray extra word is refused here rather than
  // ignored.
  if (by_user == by_address || a.words.size() != 1) {
    fputs(kUnlockHelp, stderr);
    return HOST_USAGE;
  }
  if (by_address) {
    std::string addr = option(a, "address", "");
    // Below zero is a failure already reported, 0 means there was nothing to forget, and more is
    // the count that was dropped.
    long before = unlockpeer(t, addr);
    if (before < 0) return HOST_FAILED;
    if (before == 0)
      printf("No wrong passwords from %s are on record.\n", addr.c_str());
    else
      printf("Forgot the %ld wrong password%s on record from %s; the address is not locked out.\n",
             before, before == 1 ? "" : "s", addr.c_str());
    return HOST_OK;
  }
  uint16_t user;
  if (!userarg(t, option(a, "user", ""), &user) || user == 0) return HOST_USAGE;
  std::string name = usernamefor(t, user);
  if (name.empty()) {
    failf("there is no user #%u", user);
    return HOST_USAGE;
  }
  long before = unlockaccount(t, user);
  if (before < 0) return HOST_FAILED;
  if (before == 0)
    printf("No wrong passwords for %s (user #%u) are on record.\n", name.c_str(), user);
  else
    printf(
        "Forgot the %ld wrong password%s on record for %s (user #%u); the account is not "
        "locked.\n",
        before, before == 1 ? "" : "s", name.c_str(), user);
  return HOST_OK;
}
