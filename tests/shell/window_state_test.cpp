/*
 * Checks the file format for saved window geometry. format_window_states writes only the kinds
 * enabled in the settings, parse_window_states keeps each well-formed entry and drops malformed
 * ones on their own, and restorable gives back one label's geometry filtered by the settings.
 * load_window_states and save_window_states add file handling: a missing or unreadable file reads
 * as empty, and a save replaces the old file through a temporary file.
 */
#include "platform/linux/window_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.hpp"

namespace corvel::platform::linux_shell {
namespace {

// Builds a placed geometry and leaves the flags at their defaults.
WindowGeometry placed(int width, int height, int x, int y) {
  WindowGeometry geometry;
  geometry.width = width;
  geometry.height = height;
  geometry.x = x;
  geometry.y = y;
  return geometry;
}

// Compares field by field, including the optional position and the three flags.
void expect_same(const WindowGeometry& a, const WindowGeometry& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.maximized, b.maximized);
  EXPECT_EQ(a.decorated, b.decorated);
  EXPECT_EQ(a.fullscreen, b.fullscreen);
}

// Covers both shapes of entry: a maximized, undecorated window with a negative x, and an unplaced
// fullscreen window without a position. Default settings keep every kind.
TEST(WindowState, EveryKindSurvivesTheFile) {
  WindowGeometry maximized = placed(1000, 700, -20, 40);
  maximized.maximized = true;
  maximized.decorated = false;
  WindowGeometry unplaced;
  unplaced.width = 900;
  unplaced.height = 600;
  unplaced.fullscreen = true;
  const WindowStates states{{"main", maximized}, {"other", unplaced}};

  const auto read = parse_window_states(format_window_states(states, WindowStateSettings{}));

  ASSERT_EQ(read.size(), 2u);
  expect_same(read.at("main"), maximized);
  expect_same(read.at("other"), unplaced);
}

TEST(WindowState, KindsNotKeptAreNeitherWrittenNorRestored) {
  WindowGeometry geometry = placed(1000, 700, 10, 20);
  geometry.maximized = true;
  WindowStateSettings kinds;
  kinds.position = false;
  kinds.maximized = false;

  // With position and maximized off, the written entry has no x and the maximized flag reads back
  // false.
  const auto written = parse_window_states(format_window_states({{"main", geometry}}, kinds));
  EXPECT_FALSE(written.at("main").x.has_value());
  EXPECT_FALSE(written.at("main").maximized);

  // A file written with every kind still gives back only the kinds asked for.
  const auto restored = restorable({{"main", geometry}}, "main", kinds);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->width, 1000);
  EXPECT_FALSE(restored->x.has_value());
  EXPECT_FALSE(restored->maximized);
  // Labels are matched case-sensitively, so "Main" finds nothing.
  EXPECT_FALSE(restorable({{"main", geometry}}, "Main", kinds).has_value());
}

TEST(WindowState, FilesThatAreNotOursGiveNoEntry) {
  // Each entry fails on its own rule: a non-object, a missing width, a width that is a string,
  // zero, negative, fractional or too large for an int, an x without a y, a null y, and flags that
  // are not booleans.
  const char* cases[] = {
      "",
      "not json",
      "[1, 2]",
      R"({"main": "big"})",
      R"({"main": {"height": 700}})",
      R"({"main": {"width": "1000", "height": 700}})",
      R"({"main": {"width": 0, "height": 700}})",
      R"({"main": {"width": -5, "height": 700}})",
      R"({"main": {"width": 1000.5, "height": 700}})",
      R"({"main": {"width": 99999999999, "height": 700}})",
      R"({"main": {"width": 1000, "height": 700, "x": 5}})",
      R"({"main": {"width": 1000, "height": 700, "x": 5, "y": null}})",
      R"({"main": {"width": 1000, "height": 700, "maximized": "yes"}})",
      R"({"main": {"width": 1000, "height": 700, "fullscreen": 1}})",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_window_states(text).contains("main")) << text;
  }
}

TEST(WindowState, OneBadEntryDoesNotCostTheOthers) {
  // An unknown field such as "extra" is ignored, but a bad field drops the whole entry.
  const auto read = parse_window_states(
      R"({"broken": {"width": "x"}, "main": {"width": 1000, "height": 700, "extra": [1]}})");
  EXPECT_FALSE(read.contains("broken"));
  ASSERT_TRUE(read.contains("main"));
  EXPECT_EQ(read.at("main").width, 1000);
}

TEST(WindowState, SavedFileLoadsBackAndReplacesTheOldOne) {
  testing::TempFolder folder;
  const auto file = folder.path() / ".window-state.json";
  // A file in the old format must read as empty instead of failing the load.
  std::ofstream(file) << "garbage from an older build";
  EXPECT_TRUE(load_window_states(file).empty());

  ASSERT_TRUE(save_window_states(file, {{"main", placed(1100, 750, 3, 4)}}, WindowStateSettings{}));
  const auto read = load_window_states(file);
  ASSERT_TRUE(read.contains("main"));
  expect_same(read.at("main"), placed(1100, 750, 3, 4));
  // Nothing is left beside it (the temporary file was renamed into place).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A missing file is simply empty. Saving into a folder that does not exist fails, because save
// does not create the folder.
TEST(WindowState, MissingFileIsEmptyAndAnUnwritableOneFails) {
  testing::TempFolder folder;
  EXPECT_TRUE(load_window_states(folder.path() / "absent.json").empty());
  EXPECT_FALSE(save_window_states(folder.path() / "no-such-folder" / "state.json",
                                  {{"main", placed(900, 600, 0, 0)}}, WindowStateSettings{}));
}

}  // namespace
}  // namespace corvel::platform::linux_shell
