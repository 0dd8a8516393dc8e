// The accounts of a host tree in a few words, for tests that link the host
// tool's library: ACCOUNT.DAT read in whichever format it is in and shown
// as lines of "CREDITS LEVEL [HASH]", each ending in CR LF; "unreadable"
// when it does not read.
#pragma once

#include <string>
#include <vector>

#include "hosttool.h"
#include "kit/hosttree.h"

inline std::string accountlines(const HostTree& tree) {
  std::string file = tree.exists("data/USER/ACCOUNT.DAT") ? tree.read("data/USER/ACCOUNT.DAT") : "";
  std::vector<Account> accounts;
  size_t bad = 0;
  if (!parseaccounts(file, &accounts, &bad)) return "unreadable";
  return formatoldaccounts(accounts);
}
