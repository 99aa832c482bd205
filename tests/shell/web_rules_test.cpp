// The small decisions the web view's signals rest on.
#include <gtest/gtest.h>

#include "platform/linux/download_tracker.hpp"
#include "platform/linux/web_policy.hpp"
#include "platform/linux/web_window.hpp"

namespace corvel::platform::linux_shell {
namespace {

TEST(NewWindowClicks, MiddleButtonCtrlOrShiftOnALinkAskForANewWindow) {
  struct Case {
    WebKitNavigationType type;
    unsigned button;
    unsigned modifiers;
    bool new_window;
  };
  const Case cases[] = {
      {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, 1, 0, false},
      {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, 2, 0, true},
      {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, 1, GDK_CONTROL_MASK, true},
      {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, 1, GDK_SHIFT_MASK, true},
      {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, 1, GDK_MOD2_MASK, false},  // num lock is no request
      // a script or form navigation, even with keys held, stays in the window
      {WEBKIT_NAVIGATION_TYPE_OTHER, 0, GDK_CONTROL_MASK, false},
      {WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, 1, GDK_SHIFT_MASK, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asks_for_new_window(c.type, c.button, c.modifiers), c.new_window)
        << c.type << " " << c.button << " " << c.modifiers;
  }
}

TEST(Downloads, AShortTransferIsNotComplete) {
  EXPECT_TRUE(transfer_complete(1000, 1000));
  EXPECT_TRUE(transfer_complete(1000, 0));   // no length announced
  EXPECT_TRUE(transfer_complete(1000, -1));  // unknown length
  EXPECT_FALSE(transfer_complete(1000, 1000000));
  EXPECT_FALSE(transfer_complete(0, 1));
}

TEST(RestoredPosition, KeptOnlyWhenTheTitleBarIsOnAScreen) {
  const std::vector<GdkRectangle> two_screens{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  struct Case {
    int x;
    int y;
    bool kept;
  };
  const Case cases[] = {
      {100, 100, true},    {2000, 500, true},  // on the second screen
      {-900, 100, true},    // mostly off the left edge, but a grip's width still shows
      {-1000, 100, false},  // the whole bar is left of every screen
      {4000, 100, false},   // a screen that is gone
      {100, 1070, false},   // below both
      {100, -40, false},    // above: the bar is off the top
  };
  for (const auto& c : cases) {
    EXPECT_EQ(title_bar_visible(c.x, c.y, 1000, two_screens), c.kept) << c.x << "," << c.y;
  }
  EXPECT_FALSE(title_bar_visible(0, 0, 1000, {}));
}

}  // namespace
}  // namespace corvel::platform::linux_shell
