/*
 * Unit tests for the download hooks: picking a file name from the page's proposal or the URL,
 * numbering that name until it is free in the Downloads folder, reserving the path when a download
 * starts, and showing a notice when it ends. The name and unique-path tests call the helpers
 * directly, using a TempFolder to hold the existing files. The request and finish tests go through
 * an AppFixture, whose shell supplies the Downloads folder and records the notices it shows.
 */
#include <gtest/gtest.h>

#include "lib/webview/downloads.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

namespace fs = std::filesystem;

// A proposed path with a usable last component wins. Otherwise the last URL path segment is used
// as written, still percent-encoded and without its query or fragment. A URL with no segment, a
// data or blob URL, or a proposal ending in a separator falls back to "download". Backslashes and
// drive prefixes count as separators too, so only the final component survives, and "." or ".."
// alone is refused.
TEST(DownloadName, ProposalThenUrlSegmentThenFallback) {
  struct Case {
    std::string url;
    fs::path proposed;
    std::string name;
  };
  // The embedded-NUL case is built with an explicit length, so the bytes after the NUL reach the
  // function; only the last component, "x", comes back.
  const std::vector<Case> cases = {
      {"https://corvel.example/f/report.pdf", "/tmp/elsewhere/Quarterly.pdf", "Quarterly.pdf"},
      {"https://corvel.example/f/report.pdf", "", "report.pdf"},
      {"https://corvel.example/f/my%20file.pdf?x=1#y", "", "my%20file.pdf"},
      {"https://corvel.example/f/", "", "download"},
      {"https://corvel.example", "", "download"},
      {"data:application/pdf;base64,AAAA", "", "download"},
      {"blob:https://corvel.example/1234", "", "download"},
      {"https://corvel.example/f/", "/some/folder/", "download"},
      // Nothing climbs out of the Downloads folder.
      {"https://x.test/", "../../etc/passwd", "passwd"},
      {"https://x.test/", "..", "download"},
      {"https://x.test/", ".", "download"},
      {"https://x.test/", "a\\b\\..\\evil.exe", "evil.exe"},
      {"https://x.test/", "C:evil.exe", "evil.exe"},
      {"https://x.test/", "C:\\Windows\\evil.exe", "evil.exe"},
      {"https://x.test/", "dir\\", "download"},
      {"https://x.test/%2e%2e", "", "download"},  // the parser reads %2e%2e as ".."
      {"https://x.test/a/..%2F..%2Fb", "", "..%2F..%2Fb"},
      {"https://x.test/", std::string("safe\0/../x", 10), "x"},
      {"https://x.test/", ".profile", ".profile"},
  };
  // The proposal is printed on failure because several cases share the same URL.
  for (const auto& c : cases)
    EXPECT_EQ(webview::choose_download_name(c.url, c.proposed), c.name) << c.proposed;
}

// A free name comes back unchanged. Otherwise " (n)" goes before the last extension only, counting
// from 2. A name with no extension, including a dotfile, gets the suffix at its end. An existing
// numbered file on its own does not block the plain name.
TEST(UniqueDownloadPath, NumbersTheStemAndKeepsTheLastExtension) {
  struct Case {
    std::vector<std::string> existing;
    std::string name;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {{}, "report.pdf", "report.pdf"},
      {{"report.pdf"}, "report.pdf", "report (2).pdf"},
      {{"report.pdf", "report (2).pdf"}, "report.pdf", "report (3).pdf"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (2).gz"},
      {{"README"}, "README", "README (2)"},
      {{".profile"}, ".profile", ".profile (2)"},
      {{"report (2).pdf"}, "report.pdf", "report.pdf"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so files touched for one case cannot affect the next.
    TempFolder folder;
    for (const auto& name : c.existing) folder.touch(name);
    EXPECT_EQ(webview::unique_download_path(folder.path(), c.name), folder.path() / c.chosen)
        << c.name;
  }
}

// Numbering stops at 999. With a.txt and (2) through (998) taken the answer is (999), and once
// that is taken too the result is nullopt rather than an existing path.
TEST(UniqueDownloadPath, AllNamesTakenCancelsInsteadOfReplacing) {
  TempFolder folder;
  folder.touch("a.txt");
  // Creates 997 files, (2) through (998).
  for (int n = 2; n <= 998; ++n) folder.touch("a (" + std::to_string(n) + ").txt");
  EXPECT_EQ(webview::unique_download_path(folder.path(), "a.txt"), folder.path() / "a (999).txt");
  folder.touch("a (999).txt");
  EXPECT_EQ(webview::unique_download_path(folder.path(), "a.txt"), std::nullopt);
}

// A request reserves its path by creating it, so the second request sees (2) as taken. The folder
// in the proposal, /elsewhere, is ignored and only its file name is used.
TEST(DownloadRequested, ReservesAFreshFileInTheDownloadsFolder) {
  AppFixture f;
  TempFolder downloads;
  f.shell.downloads_folder = downloads.path();
  // The content is 15 bytes, which the last check uses to show the user's file was not
  // overwritten.
  downloads.touch("report.pdf", "the user's file");

  auto first = webview::on_download_requested(f.app, "https://corvel.example/report.pdf",
                                              "/elsewhere/report.pdf");
  auto second = webview::on_download_requested(f.app, "https://corvel.example/report.pdf", "");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, downloads.path() / "report (2).pdf");
  EXPECT_EQ(*second, downloads.path() / "report (3).pdf");  // the reservation counts as taken
  // The reservation is an empty file; nothing is written into it at this stage.
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_EQ(fs::file_size(*first), 0u);
  EXPECT_EQ(fs::file_size(downloads.path() / "report.pdf"), 15u);
}

// The fixture's shell has no Downloads folder set here, so the request is cancelled without any
// notice.
TEST(DownloadRequested, NoDownloadsFolderCancelsSilently) {
  AppFixture f;
  EXPECT_EQ(webview::on_download_requested(f.app, "https://corvel.example/a.pdf", "a.pdf"),
            std::nullopt);
  EXPECT_TRUE(f.shell.notices().shown().empty());
}

// Success names the file only when the path has a file name; no path, or a path ending in a
// separator, gives the generic body. Failure ignores the path.
TEST(DownloadFinished, OneNoticePerOutcome) {
  struct Case {
    std::optional<fs::path> path;
    bool success;
    std::string title, body;
  };
  const std::vector<Case> cases = {
      {"/home/u/Downloads/report (2).pdf", true, "Downloaded",
       "report (2).pdf is in your Downloads folder."},
      {std::nullopt, true, "Downloaded", "It's in your Downloads folder."},
      {"/home/u/Downloads/", true, "Downloaded", "It's in your Downloads folder."},
      {"/home/u/Downloads/report.pdf", false, "Download failed", "Try again."},
      {std::nullopt, false, "Download failed", "Try again."},
      {"/d/bad\xff.bin", true, "Downloaded", "bad\xef\xbf\xbd.bin is in your Downloads folder."},
  };
  // A fresh fixture per case keeps the notice count at one. The last case checks that a byte that
  // is not valid UTF-8 shows up as the replacement character.
  for (const auto& c : cases) {
    AppFixture f;
    webview::on_download_finished(f.app, c.path, c.success);
    ASSERT_EQ(f.shell.notices().shown().size(), 1u);
    EXPECT_EQ(f.shell.notices().shown()[0].title, c.title);
    EXPECT_EQ(f.shell.notices().shown()[0].body, c.body);
  }
}

}  // namespace
}  // namespace corvel::testing
