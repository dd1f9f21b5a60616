// The option-menu instructions on the running client in the standard world: scripts run on the
// client's own script system over the option menu the client builds from the world under a
// right press given to its mouse, at a scenery box of tools/contentpack/world/world.py.
#include <gtest/gtest.h>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldSubjectsFixture.h"

namespace mrv {
namespace {

// A right press on the Pale crate at (3196, 3205) (world.py's SCENERY) opens the menu the frame
// builds. Script-driven (1384), 1553 gives 0 and three empty texts, and the snapshot read from
// its end (373) holds Cancel of kind 5 and ends with -1, '' and -1; as the built-in box, 1553 and
// 21 give 6 and three empty texts.
TEST_F(StandardWorldSubjects, TheMenuBuiltFromTheWorldUnderARightPress)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    // The box's screen position half its height (448) up.
    const Stacks at = Run("push_int " + std::to_string(3196 << 14 | 3205) + "\npush_int 256\nop 334\npush_int 224\nop 140\nreturn\n");
    ASSERT_EQ(at.ints.size(), 4u);
    ASSERT_EQ(at.ints[0], 1) << "the scenery subject is found";
    const int32_t x = at.ints[1], y = at.ints[2];
    ASSERT_GE(x, 0);
    ASSERT_LT(x, kWidth);
    ASSERT_GE(y, 0);
    ASSERT_LT(y, kHeight);

    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(Run("push_int 1\nop 1384\nreturn\n").ints.empty());
    ASSERT_TRUE(menu->IsScriptDriven());
    ASSERT_TRUE(RightPressAt(x, y)) << "at (" << x << ", " << y << ")";
    const Stacks primary = Run("op 1553\nreturn\n");
    EXPECT_EQ(primary.ints, std::vector<int32_t>{0}) << "script-driven";
    EXPECT_EQ(primary.strings, (std::vector<std::string>{"", "", ""}));
    // The snapshot from its end: every entry's kind and text, until a missing one.
    std::vector<std::string> texts;
    std::vector<int32_t> kinds;
    for (int32_t n = 0; n < 40; ++n) {
        const Stacks entry = Run("push_int -1\npush_int " + std::to_string(n) + "\nop 373\nreturn\n");
        ASSERT_EQ(entry.ints.size(), 2u);
        ASSERT_EQ(entry.strings.size(), 1u);
        if (entry.ints[0] == -1) {
            EXPECT_EQ(entry.strings[0], "");
            EXPECT_EQ(entry.ints[1], -1);
            break;
        }
        kinds.push_back(entry.ints[0]);
        texts.push_back(entry.strings[0]);
    }
    std::string listed;
    for (size_t i = 0; i < texts.size(); ++i) listed += "\n  " + std::to_string(kinds[i]) + " " + texts[i];
    // Cancel is always filed; its action has no subject kind, which reads 5.
    const auto cancel = std::find(texts.begin(), texts.end(), "Cancel");
    ASSERT_NE(cancel, texts.end()) << "entries:" << listed;
    EXPECT_EQ(kinds[size_t(cancel - texts.begin())], 5);
    const Stacks group = Run("push_int " + std::to_string(texts.size() + 1) + "\nop 952\nreturn\n");
    EXPECT_EQ(group.ints, std::vector<int32_t>{0}) << "a missing group";
    EXPECT_EQ(group.strings, std::vector<std::string>{""});
    // Leaving script-driven mode closes the menu; a right press then opens the built-in box.
    EXPECT_TRUE(Run("push_int 0\nop 1384\nreturn\n").ints.empty());
    EXPECT_FALSE(menu->IsScriptDriven());
    EXPECT_FALSE(menu->IsShown());
    ASSERT_TRUE(RightPressAt(x, y));
    ASSERT_TRUE(menu->IsOpen());
    EXPECT_EQ(Run("op 1553\nreturn\n").ints, std::vector<int32_t>{6});
    EXPECT_EQ(Run("op 21\nreturn\n").strings, (std::vector<std::string>{"", "", ""}));
}

// 1463 performs a player option on the player of a name: option 3 on "Wanderer" sends packet 41
// as its index (short) and the Control flag + 128: 00 07 80. Options 0 and 11, and a name that
// differs in case, send nothing.
TEST_F(StandardWorldServedPlayer, APlayerOptionByNameReachesTheServedPlayer)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_playerScript, s_playerDir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    const auto sentAny41 = [&] {
        for (const std::string& line : game.LogLines())
            if (line.rfind("world recv 41 ", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(Run("push_int 0\npush_string \"Wanderer\"\nop 1463\npush_int 11\npush_string \"Wanderer\"\nop 1463\n"
                    "push_int 3\npush_string \"wanderer\"\nop 1463\nreturn\n")
                    .ints.empty());
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_FALSE(sentAny41()) << Dump();
    EXPECT_TRUE(Run("push_int 3\npush_string \"Wanderer\"\nop 1463\nreturn\n").ints.empty());
    const std::string sent = "world recv 41 3 000780";
    EXPECT_TRUE(FramesUntil(
        [&] {
            const std::vector<std::string> lines = game.LogLines();
            return std::find(lines.begin(), lines.end(), sent) != lines.end();
        },
        300))
        << Dump();
}

}  // namespace
}  // namespace mrv
