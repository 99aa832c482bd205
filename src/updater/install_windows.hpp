// Windows install decisions, kept as plain functions so they are tested on every platform: which
// installer a package holds, where it is written, and the passive command line that runs it.
//
// Installer contract (the Windows installer build honours it):
// - MSI:  msiexec.exe /i "<file>" /passive LAUNCHAPPARGS="<arguments>"
//         The package starts the program when it has finished, with LAUNCHAPPARGS as its command
//         line (a Windows command line: the arguments quoted for CommandLineToArgvW).
// - EXE:  "<file>" /P /R /ARGS <argument> ...
//         /P passive (progress only, no questions), /R start the program again when finished,
//         every argument after /ARGS passed to it, each quoted for CommandLineToArgvW.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::updater {

enum class PackageKind { Msi, Exe, Zip };
enum class InstallerKind { Msi, Exe };

// By magic number: OLE compound file (MSI), "MZ" (executable), "PK\3\4" (zip).
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> bytes);

struct ZipInstaller {
  InstallerKind kind;
  std::string entry_name;
  std::vector<std::uint8_t> bytes;
};

// The first entry whose name ends in ".exe" or ".msi" (any case); it must be an installer (MSI
// or executable by its magic number) and at most `limit` bytes unpacked.
platform::Result<ZipInstaller> extract_zip_installer(std::span<const std::uint8_t> zip,
                                                     std::size_t limit);

// A new, empty folder under `base` with a random name, created exclusively.
platform::Result<std::filesystem::path> make_installer_folder(const std::filesystem::path& base);

struct InstallerFile {
  InstallerKind kind;
  std::filesystem::path path;
};

// Takes the installer out of the package and writes it into `folder` under a fixed name
// ("corvel-setup.msi" or "corvel-setup.exe"); a name inside a zip never becomes a path.
platform::Result<InstallerFile> write_installer(std::span<const std::uint8_t> package,
                                                const std::filesystem::path& folder,
                                                std::size_t unpacked_limit);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// The passive command line for the installer (see the contract above). `restart_args` are the
// running process's arguments without the program path. Fails on an empty path or one that holds
// a double quote or a control character, or ends in a backslash: msiexec and an installer's first
// argument are not unquoted by the usual rules, so such a path could not be carried safely.
// Also fails when an argument holds a NUL, which no Windows command line can carry.
platform::Result<std::string> install_command_line(const InstallerFile& installer,
                                                   const std::vector<std::string>& restart_args);

}  // namespace corvel::updater
