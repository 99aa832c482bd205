// libsodium must be initialised once before use; every entry point of this library calls this.
#pragma once

namespace corvel::updater {
void ensure_sodium();
}  // namespace corvel::updater
