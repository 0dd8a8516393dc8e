// Ed25519 signatures for the league's files, made and checked by
// libsodium. Only the league needs them, so nothing links libsodium: the
// first use opens it by its soname (MINDLOT_SODIUM_LIB) and calls it
// through pointers, and a door without a league never loads it. The
// header gives the functions' types and the sizes, which are fixed by the
// algorithm: a 32-byte public key, a 64-byte secret key (the seed and the
// public key), a 64-byte signature.
#include <dlfcn.h>
#include <sodium.h>

#include <cstdio>

#include "platform/platform.h"

static_assert(crypto_sign_PUBLICKEYBYTES == SIGN_PUBLIC_SIZE);
static_assert(crypto_sign_SECRETKEYBYTES == SIGN_SECRET_SIZE);
static_assert(crypto_sign_BYTES == SIGN_SIZE);

namespace {

struct SodiumCalls {
  bool tried;
  decltype(&sodium_init) init;
  decltype(&crypto_sign_keypair) keypair;
  decltype(&crypto_sign_detached) sign;
  decltype(&crypto_sign_verify_detached) verify;
  char why[200];  // why it could not be loaded, for the message
};
SodiumCalls sodium;

template <typename F>
bool take(void* lib, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(lib, name));
  return *f != nullptr;
}

bool sodiumload() {
  if (sodium.tried) return sodium.verify != nullptr;
  sodium.tried = true;
  void* lib = dlopen(MINDLOT_SODIUM_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib || !take(lib, "sodium_init", &sodium.init) ||
      !take(lib, "crypto_sign_keypair", &sodium.keypair) ||
      !take(lib, "crypto_sign_detached", &sodium.sign) ||
      !take(lib, "crypto_sign_verify_detached", &sodium.verify)) {
    const char* e = dlerror();
    snprintf(sodium.why, sizeof sodium.why, "%s cannot be loaded: %s", MINDLOT_SODIUM_LIB,
             e ? e : "a function is missing");
    sodium.verify = nullptr;
    return false;
  }
  // 0: made ready now, 1: ready before; -1 only when it has no source of
  // randomness.
  if (sodium.init() < 0) {
    snprintf(sodium.why, sizeof sodium.why, "%s cannot start", MINDLOT_SODIUM_LIB);
    sodium.verify = nullptr;
    return false;
  }
  return true;
}

}  // namespace

bool ossignkeys(uint8_t* pk, uint8_t* sk) {
  return sodiumload() && sodium.keypair(pk, sk) == 0;
}

bool ossign(uint8_t* sig, const void* p, size_t n, const uint8_t* sk) {
  return sodiumload() &&
         sodium.sign(sig, nullptr, static_cast<const unsigned char*>(p), n, sk) == 0;
}

bool osverify(const uint8_t* sig, const void* p, size_t n, const uint8_t* pk) {
  return sodiumload() && sodium.verify(sig, static_cast<const unsigned char*>(p), n, pk) == 0;
}

const char* ossignproblem() {
  sodiumload();
  return sodium.why;
}
