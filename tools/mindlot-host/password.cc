// Users' passwords, kept only as hashes made by the system's crypt library
// (libxcrypt) with yescrypt and a random salt of its own making. The hash
// is the whole "$y$..." text crypt returns, which holds the method, the
// cost and the salt, so a check needs nothing but the hash; it goes in the
// user's line of ACCOUNT.DAT. The password itself is never written
// anywhere, shown or logged.
#include <crypt.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "hosttool.h"

namespace {

// Compares all of both texts whatever differs, so the time taken says
// nothing of where a guess went wrong.
bool sametext(const char* a, const char* b) {
  size_t na = strlen(a), nb = strlen(b);
  unsigned char diff = na != nb;
  for (size_t i = 0; i < na && i < nb; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// crypt_r into data, on a thread of its own at a lower priority. A hash
// costs tens of milliseconds of processor by design; when a crowd of
// callers log on at once, those hashes would otherwise hold the processors
// while new connections wait for their first byte. The nice value of a
// thread is its own on Linux, so the connection itself, and the door it
// becomes, keep theirs.
const char* backgroundcrypt(const char* password, const char* setting, crypt_data* data) {
  const char* out = nullptr;
  std::thread t([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    out = crypt_r(password, setting, data);
  });
  t.join();
  return out;
}

}  // namespace

bool validpassword(const std::string& password) {
  if (password.size() < PASSWORD_MIN || password.size() > PASSWORD_MAX) return false;
  for (char c : password)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool hashpassword(const std::string& password, std::string* hash) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) {
    failf("cannot make a salt for a password hash");
    return false;
  }
  auto data = std::make_unique<crypt_data>();  // large, and zeroed as crypt_r wants
  const char* out = backgroundcrypt(password.c_str(), setting, data.get());
  if (!out || out[0] != '$') {
    failf("cannot hash a password");
    return false;
  }
  *hash = out;
  explicit_bzero(data.get(), sizeof *data);
  return true;
}

bool checkpassword(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  auto data = std::make_unique<crypt_data>();
  const char* out = backgroundcrypt(password.c_str(), hash.c_str(), data.get());
  bool ok = out && out[0] == '$' && sametext(out, hash.c_str());
  explicit_bzero(data.get(), sizeof *data);
  return ok;
}

std::string randompassword() {
  // Letters and digits that cannot be taken for one another when read off
  // a screen.
  static const char kChars[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  unsigned char bytes[16];
  FILE* f = fopen("/dev/urandom", "rb");
  size_t got = f ? fread(bytes, 1, sizeof bytes, f) : 0;
  if (f) fclose(f);
  if (got != sizeof bytes) return "";
  std::string pw;
  for (unsigned char b : bytes) pw += kChars[b % (sizeof kChars - 1)];
  return pw;
}

bool newpassword(const Args& a, bool* chosen, std::string* password, std::string* hash, int* code) {
  *chosen = hasoption(a, "password");
  *password = *chosen ? option(a, "password", "") : randompassword();
  if (!validpassword(*password)) {
    failf("a password is %zu to %zu printable characters", PASSWORD_MIN, PASSWORD_MAX);
    *code = *chosen ? HOST_USAGE : HOST_FAILED;
    return false;
  }
  *code = HOST_FAILED;
  return hashpassword(*password, hash);
}
