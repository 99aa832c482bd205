#include "updater/install_windows.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "test_server.hpp"

namespace corvel::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TempFolder;
using Args = std::vector<std::string>;

const std::vector<std::uint8_t> kMsi = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 1, 2, 3};
const auto kExe = bytes_of("MZ\x90 an installer");

// The Windows rules for splitting a command line after the program name (CommandLineToArgvW).
Args windows_argv(std::string_view line) {
  Args args;
  std::string current;
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_arg) args.push_back(std::exchange(current, {}));
      in_arg = false;
      ++i;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        current.append(n / 2, '\\');
        if (n % 2) current += '"', ++i;
      } else {
        current.append(n, '\\');
      }
    } else if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      current += c;
      ++i;
    }
  }
  if (in_arg) args.push_back(current);
  return args;
}

// The program-name token: up to the closing quote when quoted, else up to white space.
std::pair<std::string, std::string_view> program_token(std::string_view line) {
  if (line.starts_with('"')) {
    const auto end = line.find('"', 1);
    return {std::string(line.substr(1, end - 1)), line.substr(end + 1)};
  }
  const auto end = line.find_first_of(" \t");
  return {std::string(line.substr(0, end)), line.substr(end)};
}

// msiexec's reading: white space separates outside quotes, a doubled quote inside is one quote.
Args msiexec_tokens(std::string_view line) {
  Args tokens;
  std::string current;
  bool in_token = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && c == ' ') {
      if (in_token) tokens.push_back(std::exchange(current, {}));
      in_token = false;
    } else if (c == '"') {
      in_token = true;
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else {
      in_token = true;
      current += c;
    }
  }
  if (in_token) tokens.push_back(current);
  return tokens;
}

const Args kHostile = {
    "--hidden",
    "",
    " ",
    "a b",
    "\"",
    "a\"b",
    "\\",
    "a\\",
    "a\\\\",
    "\\\"",
    "a\\\\\"b",
    "\" /qn INSTALLDIR=\"C:\\evil",
    "\\\\server\\share\\",
    "tab\there",
    "new\nline",
    "\xc3\xbcnic\xc3\xb8"
    "de",
    "%PATH% ^&|<>",
    "\"\" \"\"",
    "/ARGS",
    "LAUNCHAPPARGS=x",
    "\\\\\"\"\\",
};

TEST(WindowsInstall, EveryArgumentSurvivesQuoting) {
  for (const auto& arg : kHostile) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(windows_argv(quote_windows_argument(arg)), Args{arg});
  }
  std::string joined;
  for (const auto& arg : kHostile) joined += quote_windows_argument(arg) + " ";
  EXPECT_EQ(windows_argv(joined), kHostile);
}

TEST(WindowsInstall, InstallerExeCommandLineCarriesTheRestartArguments) {
  const InstallerFile exe{InstallerKind::Exe,
                          "C:\\Users\\A B\\Temp\\corvel-update-1\\corvel-setup.exe"};
  for (const Args& args : {Args{}, Args{"--hidden"}, kHostile}) {
    auto line = install_command_line(exe, args);
    ASSERT_TRUE(line.has_value()) << line.error();
    auto [program, rest] = program_token(*line);
    EXPECT_EQ(program, exe.path.string());
    Args expected = {"/P", "/R"};
    if (!args.empty()) expected.push_back("/ARGS");
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(windows_argv(rest), expected);
  }
}

TEST(WindowsInstall, MsiCommandLineIsPassiveAndKeepsArgumentsInOneProperty) {
  const InstallerFile msi{InstallerKind::Msi, "C:\\Temp\\corvel-update-1\\corvel-setup.msi"};
  for (const Args& args : {Args{}, Args{"--hidden"}, kHostile}) {
    auto line = install_command_line(msi, args);
    ASSERT_TRUE(line.has_value()) << line.error();
    const auto tokens = msiexec_tokens(*line);
    ASSERT_EQ(tokens.size(), 5u) << *line;
    EXPECT_EQ(tokens[0], "msiexec.exe");
    EXPECT_EQ(tokens[1], "/i");
    EXPECT_EQ(tokens[2], msi.path.string());
    EXPECT_EQ(tokens[3], "/passive");
    ASSERT_TRUE(tokens[4].starts_with("LAUNCHAPPARGS="));
    EXPECT_EQ(windows_argv(tokens[4].substr(14)), args);
  }
}

TEST(WindowsInstall, RefusesWhatCannotBeCarriedSafely) {
  const std::pair<InstallerFile, Args> cases[] = {
      {{InstallerKind::Exe, ""}, {}},
      {{InstallerKind::Exe, "C:\\a\"b.exe"}, {}},
      {{InstallerKind::Msi, "C:\\dir\\"}, {}},
      {{InstallerKind::Msi, "C:\\a\nb.msi"}, {}},
      {{InstallerKind::Exe, "C:\\setup.exe"}, {std::string("a\0b", 3)}},  // NUL cuts the line
  };
  for (const auto& [file, args] : cases) {
    SCOPED_TRACE(file.path.string());
    EXPECT_FALSE(install_command_line(file, args).has_value());
  }
}

TEST(WindowsInstall, RecognisesPackagesByTheirFirstBytes) {
  const std::pair<std::vector<std::uint8_t>, std::optional<PackageKind>> cases[] = {
      {kMsi, PackageKind::Msi},
      {kExe, PackageKind::Exe},
      {bytes_of("PK\x03\x04rest"), PackageKind::Zip},
      {bytes_of("\x7f"
                "ELF"),
       std::nullopt},
      {bytes_of("M"), std::nullopt},
      {{0xD0, 0xCF, 0x11, 0xE0}, std::nullopt},  // a cut-off OLE signature
      {{}, std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(package_kind(bytes), kind);
}

// A zip archive made with libzip, returned as bytes.
std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  TempFolder dir;
  const auto path = dir.path() / "p.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, content] : files) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add");
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  auto text = testing::read_text(path);
  return {text.begin(), text.end()};
}

TEST(WindowsInstall, WritesTheInstallerFromAnyAcceptedPackage) {
  const std::string msi(kMsi.begin(), kMsi.end()), exe(kExe.begin(), kExe.end());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    InstallerKind kind;
    std::string content;
  };
  const Case cases[] = {
      {"msi", kMsi, InstallerKind::Msi, msi},
      {"exe", kExe, InstallerKind::Exe, exe},
      {"zip: first installer entry counts",
       make_zip({{"README.txt", "read me"}, {"sub/Setup.EXE", exe}, {"other.msi", msi}}),
       InstallerKind::Exe, exe},
      {"zip: a path in the entry name stays inside the folder",
       make_zip({{"../../evil/corvel.msi", msi}}), InstallerKind::Msi, msi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder base;
    auto folder = make_installer_folder(base.path());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    auto file = write_installer(c.package, *folder, 1 << 20);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->kind, c.kind);
    EXPECT_EQ(file->path.parent_path(), *folder);
    EXPECT_EQ(testing::read_text(file->path), c.content);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(base.path()), {}), 2);
  }
}

TEST(WindowsInstall, RefusesPackagesWithoutAnInstaller) {
  const std::string exe(kExe.begin(), kExe.end());
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"elf", bytes_of("\x7f"
                       "ELF")},
      {"empty", {}},
      {"zip without installer", make_zip({{"readme.txt", "x"}, {"setup.exe.txt", exe}})},
      {"zip whose first .exe is not an installer",
       make_zip({{"tool.exe", "plain text"}, {"setup.exe", exe}})},
      {"zip holding a zip", make_zip({{"inner.exe", "PK\x03\x04"}})},
      {"damaged zip", bytes_of("PK\x03\x04 not really a zip archive")},
      {"installer over the unpacked limit", make_zip({{"setup.exe", exe + std::string(100, 'x')}})},
  };
  for (const auto& [name, package] : cases) {
    SCOPED_TRACE(name);
    TempFolder folder;
    EXPECT_FALSE(write_installer(package, folder.path(), 64).has_value());
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
}

}  // namespace
}  // namespace corvel::updater
