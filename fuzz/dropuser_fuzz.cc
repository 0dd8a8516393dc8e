// Fuzzes the host's read-back of the drop file that decides who is paid:
// after a kind byte (XTRN.DAT, DOOR32.SYS or DOOR.SYS), the input is node
// 1's drop file, and the door left 1,024 credits in MODUSER.DAT. The
// node's next visit pays them to the user the file names and to nobody
// else, or sets them aside when it names none; the drop file the host
// writes itself reads back as the user it was written for.
#include <cstdlib>

#include "fuzzkit.h"
#include "hosttool.h"
#include "session/dropfile.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t pick = in.byte() % DROP_KIND_COUNT;
  std::string file = in.take();
  HostTree& tree = fuzztree();
  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;
  for (const DropFormat& f : DROP_FORMATS) tree.remove(std::string("node1/") + f.file);
  for (const char* n : {"MODUSER.DAT", "MODUSER.BAD"}) tree.remove(std::string("node1/") + n);
  tree.write(std::string("node1/") + dropformat(pick).file, file);
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n0 10\r\n");
  tree.write("node1/MODUSER.DAT", "1024");

  uint16_t user = dropuser(t, 1);
  std::string note;
  if (!settlecredits(t, 1, &note)) abort();  // nothing holds the accounts
  if (tree.exists("node1/MODUSER.DAT")) abort();
  std::vector<Account> accounts;
  size_t bad;
  if (!parseaccounts(tree.read("data/USER/ACCOUNT.DAT"), &accounts, &bad)) abort();
  for (size_t n = 1; n <= accounts.size() || n <= user; n++) {
    int32_t credits = n <= accounts.size() ? accounts[n - 1].credits : 0;
    if (credits != (n == user ? 1024 : 0)) abort();
  }
  if (user == 0 && tree.read("node1/MODUSER.BAD") != "1024") abort();

  // What the host writes reads back as its caller.
  Caller c;
  c.name = "Fuzz Caller";
  c.number = static_cast<uint16_t>(1 + (size % 65535));
  c.drop = pick;
  if (!writedrop(t, 1, c) || dropuser(t, 1) != c.number) abort();
  return 0;
}
