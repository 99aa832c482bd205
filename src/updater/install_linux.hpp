// Linux install: the package is the new executable, swapped in for the running one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/ports.hpp"

namespace corvel::updater {

// The running executable's path: the program that starts when it is run again, also after an
// update has replaced it.
platform::Result<std::filesystem::path> running_executable();

// Replaces `target` with `executable` atomically: writes a temporary file in the same folder,
// makes it executable (755), flushes it to disk and renames it over `target`. Refuses bytes that
// are not an ELF file, so a wrongly published package cannot leave a program that will not start.
// On any failure `target` is untouched and the temporary file is removed.
platform::Status replace_executable(std::span<const std::uint8_t> executable,
                                    const std::filesystem::path& target);

}  // namespace corvel::updater
