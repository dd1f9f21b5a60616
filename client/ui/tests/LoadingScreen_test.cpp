// The loading screen's state: values, mode, drawing while visible, and its finished splash.
#include <gtest/gtest.h>

#include "client/ui/LoadingScreen.h"

namespace mrv {
namespace {

// The constructor, the setters, Draw and Close run in turn on one screen object, so later
// expectations rest on earlier calls. The owner is only an address to compare.
TEST(LoadingScreen, ValuesModeAndDrawsUntilClosed) {
    int owner = 0;
    LoadingScreen screen(&owner);
    EXPECT_EQ(screen.Owner(), &owner);
    EXPECT_EQ(screen.GetStatus(), LoadingScreen::kStatusNone);
    EXPECT_TRUE(screen.IsSplashFinished());
    EXPECT_FALSE(screen.ShowsSplash());
    screen.SetStatus(LoadingScreen::kStatusClientOutOfDate);
    screen.SetProgress(6.0f);
    screen.SetTimeValue(2.5f);
    screen.SetMode(3, 4);
    // Reads back kStatusClientOutOfDate as the number 3.
    EXPECT_EQ(screen.GetStatus(), 3);
    EXPECT_EQ(screen.GetProgress(), 6.0f);
    EXPECT_EQ(screen.GetTimeValue(), 2.5f);
    EXPECT_EQ(screen.GetMode(), 3);
    EXPECT_EQ(screen.GetModeArgument(), 4);
    screen.Draw();
    screen.Draw();
    EXPECT_EQ(screen.DrawCount(), 2u);
    screen.Close();
    EXPECT_FALSE(screen.IsVisible());
    // A draw after Close isn't counted: two visible draws give 2 and this third call leaves it
    // there.
    screen.Draw();
    EXPECT_EQ(screen.DrawCount(), 2u);
}

}  // namespace
}  // namespace mrv
