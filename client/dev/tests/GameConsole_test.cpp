// The game console: the version and welcome lines on the first opening only, and printed lines
// kept with their message types and written to the process log.
#include <gtest/gtest.h>

#include <string>

#include "client/dev/console/GameConsole.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

TEST(GameConsole, FirstOpeningPrintsTheVersionOnce) {
    GameConsole console(nullptr);
    EXPECT_FALSE(console.IsOpen());
    console.Toggle();
    EXPECT_TRUE(console.IsOpen());
    ASSERT_EQ(console.CopyOutput().size(), 2u);
    EXPECT_EQ(console.CopyOutput()[0].type, 2);
    EXPECT_EQ(console.CopyOutput()[0].text, "Client Version: 921-4");
    EXPECT_EQ(console.CopyOutput()[1].type, 1);
    EXPECT_EQ(console.CopyOutput()[1].text,
              "This is the developer console. To close, press the ALT-`, ALT-² or ALT-§ keys on your keyboard.");
    console.Toggle();
    EXPECT_FALSE(console.IsOpen());
    console.Toggle();
    console.Toggle();
    EXPECT_EQ(console.CopyOutput().size(), 2u);
}

TEST(GameConsole, PrintedLinesGoToTheProcessLog) {
    Logger::Instance().SetOutputEnabled(true);
    GameConsole console(nullptr);
    ::testing::internal::CaptureStderr();
    console.Printf(3, "%s %d", "warning", 7);
    const std::string longText(2000, 'x');
    console.Printf(2, "%s", longText.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    EXPECT_NE(err.find("Console(3): warning 7"), std::string::npos) << err;
    ASSERT_EQ(console.CopyOutput().size(), 2u);
    EXPECT_EQ(console.CopyOutput()[0].text, "warning 7");
    EXPECT_EQ(console.CopyOutput()[1].text, longText);  // not cut at the first buffer's size
}

}  // namespace
}  // namespace mrv
