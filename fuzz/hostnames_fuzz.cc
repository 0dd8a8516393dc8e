// Fuzzes the host tool's readers of USER/NAME.DAT: after a user number
// (two bytes) and a name (a length byte and its bytes), the input is the
// file. The name's normal form is looked up, the number's name read, the
// users counted, and the name added. A name found is that record's name,
// normalised, in some letter case; an added user is found again under its
// number, and the records before it are left as they were.
#include <cstdlib>

#include "fuzzkit.h"
#include "hosttool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint16_t number = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  std::string given = in.take(in.byte() % 40);
  std::string file = in.take();
  HostTree& tree = fuzztree();
  tree.write("data/USER/NAME.DAT", file);
  tree.write("data/USER/ACCOUNT.DAT", "");
  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;

  std::string name;
  const char* why = nullptr;
  bool normal = normalname(given, &name, &why);
  if (!normal && !why) abort();  // a refusal says why
  if (normal && (name.empty() || name.size() > NAME_MAX_LEN || name.front() == ' ' ||
                 name.back() == ' ' || name.find("  ") != std::string::npos))
    abort();
  if (usernamefor(t, number).size() > NAME_MAX_LEN) abort();
  size_t users = usercount(t);
  uint16_t found = finduser(t, given);
  if (found != 0) {
    if (!normal || found > users) abort();
    std::string again;
    const char* w;
    if (!normalname(usernamefor(t, found), &again, &w) || !samename(again, name)) abort();
  }
  if (!normal) return 0;
  bool created = false;
  uint16_t added = adduser(t, name, Account(), &created);
  if (added == 0) return 0;  // a file holding all 65,535 users
  if (created) {
    std::string after = tree.read("data/USER/NAME.DAT");
    size_t reclen = after.size() > 25 && after[25] == '\r' ? 25 : 30;
    size_t kept = static_cast<size_t>(added - 1) * (reclen + 2);
    if (after.compare(0, kept, file, 0, kept) != 0) abort();
    if (finduser(t, name) != added) abort();
  } else if (added != found) {
    abort();
  }
  return 0;
}
