// Fuzzes the host's readers of ACCOUNT.DAT and MODUSER.DAT: any bytes are
// read as accounts or refused, what is read is written back so that it
// reads the same again, and a MODUSER.DAT number is never outside what
// the door can write.
#include <cstdlib>
#include <string>

#include "hosttool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  std::vector<Account> accounts, again;
  size_t bad = 0;
  if (parseaccounts(file, &accounts, &bad)) {
    std::string out = formataccounts(accounts);
    if (!parseaccounts(out, &again, &bad) || formataccounts(again) != out) abort();
  } else if (bad == 0) {
    abort();  // a refusal names the line
  }
  int32_t credits = -1;
  if (parsemoduser(file, &credits) && (credits < 0 || credits > MAX_DOOR_CREDITS)) abort();
  return 0;
}
