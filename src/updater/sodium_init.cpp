#include "updater/sodium_init.hpp"

#include <sodium.h>

#include <cstdlib>

namespace corvel::updater {

void ensure_sodium() {
  // sodium_init is thread-safe and idempotent; it fails only when no source of randomness
  // exists, and then no key could be made or checked safely.
  if (sodium_init() < 0) std::abort();
}

}  // namespace corvel::updater
