// mindlot-host init: a complete host tree, with the door's pack copied in.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "hosttool.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Builds a new host tree in two phases. The options, sysop name, password, target directory and
// door pack are all settled before anything is created, so a mistake there leaves the disk as it
// was. Then the directories are made, the user and account records are built side by side in
// memory, and the pack and data files are written, with the node file last. Each step that fails
// ends the run with a nonzero-style result code from the tool's own set, and nothing already
// created is removed.
const char kHelp[] =
    "Usage: mindlot-host init DIR [--nodes N] [--pack DIR] [--sysop NAME] [--password PW]\n"
    "\n"
    "Creates a host tree in DIR: ctrl/NODE.DAB with N waiting nodes (1 to 255,\n"
    "default 4), data/USER/NAME.DAT and ACCOUNT.DAT with a few users (user 1 is\n"
    "the sysop), data/MSGS/, one directory per node, and door/ with the door's\n"
    "MINDLOT.CFG and question files copied from the pack.\n"
    "\n"
    "  --nodes N     number of nodes\n"
    "  --pack DIR    the door pack to copy (default: door/ beside this program,\n"
    "                else ../share/games/mindlot from it)\n"
    "  --sysop NAME  the sysop's user name (default Sysop)\n"
    "  --password PW the sysop's password for logging on over telnet (default:\n"
    "                a random one, shown once); only its hash is kept\n";

// The users a new tree starts with: the sysop first.
const char* const kUsers[] = {nullptr, "Guest", "Ada Lovelace", "Alan Turing"};

// Every file and directory of the tree gets its mode from the platform
// layer (FILE_MODE, DIR_MODE; ACCOUNT.DAT its owner's alone), never from
// the umask of whoever runs init: under umask 000 a tree of 0666 files and
// 0777 directories would let any local user replace the accounts.
bool writefile(const std::string& path, const std::string& bytes) {
  // OPEN_TRUNC lets a repeated run replace what an earlier, unfinished one left. A short write
  // counts as failure, just as a failed open does.
  FileHandle f(openown(path, OPEN_WRITE | SHARE_DENY_ALL | OPEN_CREATE | OPEN_TRUNC));
  if (f.ok() && oswrite(f.h, bytes.data(), bytes.size()) == static_cast<long>(bytes.size()))
    return true;
  failf("cannot write %s: %s", path.c_str(), oserrortext(oserror()));
  return false;
}

// Returns the first place that holds MINDLOT.CFG, or an empty string once the failure has been
// reported. A given directory is the sole candidate: if it has no pack, the defaults are not tried
// in its stead.
std::string findpack(const std::string& given) {
  std::vector<std::string> places;
  if (!given.empty())
    places.push_back(given);
  else {
    places.push_back(selfdir() + "/door");
    places.push_back(selfdir() + "/../" MINDLOT_PACK_DIR);
  }
  for (const auto& p : places)
    if (fs::exists(p + "/MINDLOT.CFG")) return p;
  std::string list;
  for (const auto& p : places) list += "\n  " + p;
  failf("no door pack (MINDLOT.CFG and QUE/) found in:%s", list.c_str());
  return "";
}

}  // namespace

int cmdinit(int argc, char** argv) {
  Args a = parseargs(argc, argv, {});
  if (a.help) {
    fputs(kHelp, stdout);
    return HOST_OK;
  }
  long nodes = 4;
  if (!a.ok || a.words.size() != 1 ||
      !numberarg(option(a, "nodes", "4"), "--nodes", 1, 255, &nodes)) {
    fputs(kHelp, stderr);
    return HOST_USAGE;
  }
  std::string sysop;
  const char* why;
  if (!normalname(option(a, "sysop", "Sysop"), &sysop, &why)) {
    failf("--sysop: %s", why);
    return HOST_USAGE;
  }
  // Tells whether the password came from the caller; if not, it has to be printed at the end,
  // since the tree keeps just the hash.
  bool chosen;
  std::string password, hash;
  int code;
  if (!newpassword(a, &chosen, &password, &hash, &code)) return code;
  Tree t;
  t.root = a.words[0];
  t.nodes = static_cast<int>(nodes);
  if (fs::exists(nodepath(t))) {
    failf("%s is a host tree already", t.root.c_str());
    return HOST_FAILED;
  }
  std::string pack = findpack(option(a, "pack", ""));
  if (pack.empty()) return HOST_FAILED;

  std::vector<std::string> dirs;
  for (const char* d : {"ctrl", "data/USER", "data/MSGS", "door"}) dirs.push_back(t.root + "/" + d);
  for (int n = 1; n <= t.nodes; n++) dirs.push_back(nodedir(t, n));
  for (const std::string& d : dirs) {
    if (!osmkdirs(d.c_str(), DIR_MODE)) {
      failf("cannot create %s: %s", d.c_str(), oserrortext(oserror()));
      return HOST_FAILED;
    }
  }
  // Both lists grow in one loop because position is the user number: record 1 of each is the
  // sysop, record 2 Guest.
  std::string names;
  std::vector<Account> accounts;
  for (const char* u : kUsers) {
    char rec[NAME_RECORD_MAX];
    // The call fills rec and gives the record's length, both before append copies from it.
    names.append(rec, namerecord(u ? u : sysop.c_str(), NAME_MAX_LEN, rec));
    Account acc;
    if (!u) {
      acc.level = SYSOP_LEVEL;
      acc.hash = hash;
    }
    accounts.push_back(acc);
  }
  // The chain stops at the first failure, so a failed copy or write leaves no node file and init
  // can be run on the directory again.
  if (!copytree(pack, doordir(t)) || !writefile(datapath(t, "USER/NAME.DAT"), names) ||
      !writeaccounts(t, accounts) ||
      // NODE.DAB last: its presence is what makes the directory a host tree.
      !writefile(nodepath(t), std::string(static_cast<size_t>(t.nodes) * NODE_RECORD_SIZE, '\0')))
    return HOST_FAILED;
  printf("Host tree %s: %d node%s, door pack from %s\n", t.root.c_str(), t.nodes,
         t.nodes == 1 ? "" : "s", pack.c_str());
  if (!chosen)
    printf("The sysop %s logs on with the password %s\nIt is shown only this once.\n",
           sysop.c_str(), password.c_str());
  return HOST_OK;
}
