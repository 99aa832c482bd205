/*
 * Turns a downloaded update package into an installer file on disk and into the passive command
 * line that runs it. package_kind sorts the bytes by magic number. write_installer either writes
 * an MSI or executable as it is or, for a zip, has extract_zip_installer pull out the first .exe
 * or .msi entry through read_entry. It writes the result under a fixed name into a folder that
 * make_installer_folder created with a random name. install_command_line then quotes the installer
 * path and the restart arguments, each argument through quote_windows_argument, into the command
 * form for the installer's kind.
 */
#include "updater/install_windows.hpp"

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "updater/sodium_init.hpp"

namespace corvel::updater {
namespace {

using platform::fail;
using platform::Result;

// Prefixes that package_kind checks in the order MSI, executable, zip.
constexpr std::uint8_t kOleMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint8_t kMzMagic[] = {'M', 'Z'};
constexpr std::uint8_t kZipMagic[] = {'P', 'K', 3, 4};

// The size check comes first, so memcmp never reads past a package shorter than the magic number;
// an empty span matches nothing.
template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::uint8_t (&magic)[N]) {
  return bytes.size() >= N && std::memcmp(bytes.data(), magic, N) == 0;
}

// Only `name` is lowercased, so `suffix` must be given in lowercase: "SETUP.EXE" matches ".exe",
// but no name can match ".EXE".
bool ends_with_ci(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  auto tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// zip_discard closes the archive without writing anything back, which fits an archive opened
// read-only from memory.
struct ZipDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Classifies an unpacked zip entry. An MSI or an executable gives its installer kind. A nested zip
// gives nothing, and so do unrecognised bytes, which value_or maps to Zip, so the caller rejects
// both.
std::optional<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes) {
  switch (package_kind(bytes).value_or(PackageKind::Zip)) {
    case PackageKind::Msi:
      return InstallerKind::Msi;
    case PackageKind::Exe:
      return InstallerKind::Exe;
    case PackageKind::Zip:
      return std::nullopt;
  }
  return std::nullopt;
}

// Reads one entry fully into memory and refuses it before allocating when its declared size
// exceeds `limit`.
Result<std::vector<std::uint8_t>> read_entry(zip_t* archive, zip_uint64_t index,
                                             std::size_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return fail("update package: cannot read the zip entry");
  if (stat.size > limit) return fail("update package: the installer in the zip is too large");
  std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(archive, index, 0));
  if (!file) return fail("update package: cannot open the zip entry");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
  std::uint8_t extra;
  // The entry must yield exactly its declared size and then nothing more; a short read or any
  // extra byte means the stored size and the data disagree.
  if (zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()) ||
      zip_fread(file.get(), &extra, 1) != 0)
    return fail("update package: the zip entry is damaged");
  return bytes;
}

// True when `text` holds no double quote and no control character below 0x20, the characters that
// could end or break a plainly quoted path.
bool safe_for_quotes(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c == '"' || c < 0x20; });
}

// A Windows command line of the arguments, for the program the installer starts again.
std::string join_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    out += quote_windows_argument(arg);
  }
  return out;
}

// Returns 2 * `bytes` hex digits of fresh randomness. For 8 bytes the buffer holds 17 characters:
// sodium_bin2hex fills 16 digits and a terminating NUL, and pop_back drops the NUL.
std::string random_hex(std::size_t bytes) {
  ensure_sodium();
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), raw.data(), raw.size());
  out.pop_back();
  return out;
}

}  // namespace

// A span shorter than every prefix, or one matching none, gives nothing.
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kOleMagic)) return PackageKind::Msi;
  if (starts_with(bytes, kMzMagic)) return PackageKind::Exe;
  if (starts_with(bytes, kZipMagic)) return PackageKind::Zip;
  return std::nullopt;
}

Result<ZipInstaller> extract_zip_installer(std::span<const std::uint8_t> zip, std::size_t limit) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads `zip` in place without owning it (the 0 flag), so the span must outlive the
  // archive; the entry bytes are copied out before the archive is closed.
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  if (!source) return fail("update package: cannot read the zip archive");
  std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  // zip_open_from_source does not take over the source when it fails, so the source is freed here;
  // on success the archive owns it and ZipDeleter releases both.
  if (!archive) {
    zip_source_free(source);
    return fail("update package: not a readable zip archive");
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    // Entries are scanned in archive order and only the first with an .exe or .msi name is used; a
    // later matching entry is never tried, even when the first is rejected below.
    if (!name || !(ends_with_ci(name, ".exe") || ends_with_ci(name, ".msi"))) continue;
    auto bytes = read_entry(archive.get(), static_cast<zip_uint64_t>(i), limit);
    if (!bytes) return std::unexpected(bytes.error());
    auto kind = installer_kind(*bytes);
    if (!kind) return fail(std::string("update package: ") + name + " is not an installer");
    return ZipInstaller{*kind, name, std::move(*bytes)};
  }
  return fail("update package: the zip archive holds no .exe or .msi");
}

Result<std::filesystem::path> make_installer_folder(const std::filesystem::path& base) {
  // Up to 8 random names are tried before giving up.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto folder = base / ("corvel-update-" + random_hex(8));
    std::error_code error;
    // create_directory returns false without an error when the name already exists, which leads to
    // another attempt; any real error ends the search at once.
    if (std::filesystem::create_directory(folder, error)) return folder;
    if (error) return fail("cannot create a folder for the installer: " + error.message());
  }
  return fail("cannot create a folder for the installer: every name was taken");
}

Result<InstallerFile> write_installer(std::span<const std::uint8_t> package,
                                      const std::filesystem::path& folder,
                                      std::size_t unpacked_limit) {
  auto kind = package_kind(package);
  if (!kind) return fail("update package: not an MSI, an installer executable or a zip archive");
  std::optional<ZipInstaller> unpacked;
  std::span<const std::uint8_t> bytes = package;
  // A Zip kind falls into Exe here only for the moment; below it is overwritten with the kind
  // found inside the archive.
  InstallerKind installer = *kind == PackageKind::Msi ? InstallerKind::Msi : InstallerKind::Exe;
  if (*kind == PackageKind::Zip) {
    auto found = extract_zip_installer(package, unpacked_limit);
    if (!found) return std::unexpected(found.error());
    unpacked = std::move(*found);
    // `bytes` now points into `unpacked`, which stays alive until the write below has finished.
    bytes = unpacked->bytes;
    installer = unpacked->kind;
  }
  // The file name depends only on the kind, never on the entry name from the zip.
  auto path = folder / (installer == InstallerKind::Msi ? "corvel-setup.msi" : "corvel-setup.exe");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close flushes, so checking the stream after it catches a failure of the open, the write or the
  // final flush.
  if (!out) {
    std::error_code ignored;  // the write already failed; a leftover partial file is harmless
    std::filesystem::remove(path, ignored);
    return fail("cannot write the installer to " + path.string());
  }
  return InstallerFile{installer, path};
}

std::string quote_windows_argument(std::string_view argument) {
  // A non-empty argument with no space, tab, newline, vertical tab or quote is returned bare; an
  // empty argument becomes a pair of quotes so that it still counts as one argument.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  // A run of backslashes is counted rather than written, since how many to write depends on the
  // character that ends the run. Example: a, one backslash, a quote, b comes out as a quote, a,
  // three backslashes, a quote, b and a closing quote.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // A trailing run is doubled because the closing quote would otherwise be read as escaped: an
  // argument ending in one backslash ends in two before the quote.
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

Result<std::string> install_command_line(const InstallerFile& installer,
                                         const std::vector<std::string>& restart_args) {
  const std::string path = installer.path.string();
  if (path.empty() || !safe_for_quotes(path) || path.ends_with('\\'))
    return fail("installer path cannot be quoted safely: " + path);
  // A NUL would end the command line early and silently drop what follows.
  for (const auto& arg : restart_args)
    if (arg.find('\0') != std::string::npos)
      return fail("a restart argument holds a NUL character and cannot be passed on");
  // Each argument is quoted separately, then the pieces are joined with single spaces.
  const std::string args = join_arguments(restart_args);
  if (installer.kind == InstallerKind::Exe)
    return "\"" + path + "\" /P /R" + (args.empty() ? "" : " /ARGS " + args);
  // msiexec reads a doubled quote inside a quoted property value as one literal quote.
  std::string value;
  // Example: the arguments --min and a b join to --min "a b", which becomes --min ""a b"" inside
  // the quoted property, so the quotes reach the restarted program's command line intact.
  for (char c : args) value += c == '"' ? std::string("\"\"") : std::string(1, c);
  return "msiexec.exe /i \"" + path + "\" /passive LAUNCHAPPARGS=\"" + value + "\"";
}

}  // namespace corvel::updater
