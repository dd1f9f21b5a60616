// The standard login screen and world session with the real client frame loop in this process, on
// the real render device in a 1280 x 720 window, against the loopback web, content and game
// servers: the world server's address packet read back by the login record's address
// instructions of a script run on the client's script system; on a first start, keys typed into
// the client's input while the GPU test run measures the machine land in the login fields; and a
// world server that goes away brings the login screen back with the outcome on its status line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GpuTestRunner.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/app/tests/StoredAutoSetup.h"
#include "client/login/LoginModule.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/InputFieldComponent.h"

namespace mrv {

namespace {

// The login screen of tools/contentpack/standard/interfaces.py: its interface (LOGIN_INTERFACE)
// and the files of the name and password fields and of the status text.
constexpr int32_t kLoginInterface = 21;
constexpr size_t kNameField = 2, kPasswordField = 3, kStatusText = 5;
// macOS key codes as the window's view hands them on.
constexpr int kKeyA = 0, kKeyD = 2, kKeyP = 35, kKeyW = 13, kReturn = 36;

class StandardLoginFlow : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standard_login_flow", s_dir, s_script)); }
    void TearDown() override { TearDownClient(); }

    // The component of the login screen's file, when the login screen is the root.
    std::shared_ptr<Component> LoginComponent(size_t file) const
    {
        const InterfaceManager* interfaces = Access::Interfaces(*app);
        const std::shared_ptr<Interface> root = interfaces ? interfaces->RootInterface() : nullptr;
        if (!root || root->id != kLoginInterface || root->slots.size() <= file) return nullptr;
        return root->slots[file].component;
    }
    std::string FieldText(size_t file) const
    {
        auto* field = dynamic_cast<InputFieldComponent*>(LoginComponent(file).get());
        return field ? field->GetText() : "(no field)";
    }
    std::string StatusText() const
    {
        auto* text = dynamic_cast<TextData*>(LoginComponent(kStatusText).get());
        return text ? text->textStyle.text : "(no status text)";
    }
    bool Focused(size_t file) const
    {
        const std::shared_ptr<Component> field = LoginComponent(file);
        return field && Access::Interfaces(*app)->KeyboardFocus() ==
                            std::dynamic_pointer_cast<IKeyboardFocus>(field);
    }
    // Keys and their characters as a player types them, one frame after each.
    void Type(std::initializer_list<std::pair<int, int>> keys)
    {
        ClientInput* input = app->GetInputStack();
        for (const auto& [key, character] : keys) {
            input->OnKeyDown(key);
            input->OnChar(character);
            input->OnKeyUp(key);
            Frame();
        }
    }

    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script;
};

std::string StandardLoginFlow::s_dir, StandardLoginFlow::s_script;

// The world server sends the address packet (99) once the world is entered; the address
// instructions (437, and 1078, its second opcode) of a script on the client's own script system
// read it in dotted form, the value's low byte first: bytes 01 00 00 7F read as the big-endian
// value 0x0100007F show as "127.0.0.1".
TEST_F(StandardLoginFlow, TheWorldServersAddressPacketIsTheAddressTheScriptsShow)
{
    ASSERT_NO_FATAL_FAILURE(SetUpClient());
    std::string script = s_script;
    const std::string after = "packet 130\n";
    const size_t at = script.find(after);
    ASSERT_NE(at, std::string::npos) << script;
    script.insert(at + after.size(), "packet 99 0100007F\n");
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    ScriptSystem* scripts = Access::Scripts(*app);
    // Before any login there is no record: the empty text.
    EXPECT_EQ(test::RunWorldScript(scripts, m_assembled, "op 437\nop 1078\nreturn\n").strings,
              (std::vector<std::string>{"", ""}));
    ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld; })) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return test::GameServerProcess::Count(game.LogLines(), "world sent 99 4") == 1; }))
        << Dump();
    // The packet is read within a few ticks of its sending.
    test::ScriptStacks shown;
    EXPECT_TRUE(FramesUntil(
        [&] {
            shown = test::RunWorldScript(scripts, m_assembled, "op 437\nop 1078\nreturn\n");
            return shown.strings == std::vector<std::string>{"127.0.0.1", "127.0.0.1"};
        },
        200))
        << Dump() << (shown.strings.empty() ? "(no text)" : "'" + shown.strings[0] + "'");
}

// The world login reply's content flag is the definitions' option flag: a free world (0) shows a
// members object (the standard iron key) with the object list's option texts (no first, "Drop"
// fifth), a members world (1) with its own ("Turn" first, the record's "Drop" fifth). The key is read on the login screen first, so
// the free world's texts come from a record the reply's change decoded again.
struct ContentFlagCase {
    const char* flag;
    std::vector<std::string> options;
};
void PrintTo(const ContentFlagCase& c, std::ostream* os) { *os << "content byte " << c.flag; }
class StandardLoginContentFlag : public StandardLoginFlow, public ::testing::WithParamInterface<ContentFlagCase> {};

TEST_P(StandardLoginContentFlag, TheWorldsContentFlagDecidesTheOptionTextsOfAMembersObject)
{
    const std::string options = "push_int 11\npush_int 1\nop 1200\npush_int 11\npush_int 5\nop 1200\nreturn\n";
    ASSERT_NO_FATAL_FAILURE(SetUpClient());
    // The reply record's content byte follows its 24-bit value (fffffe).
    std::string script = s_script;
    const size_t at = script.find("fffffe00");
    ASSERT_NE(at, std::string::npos) << script;
    ASSERT_EQ(script.find("fffffe00", at + 1), std::string::npos) << script;
    script.replace(at + 6, 2, GetParam().flag);
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    ScriptSystem* scripts = Access::Scripts(*app);
    test::ScriptStacks shown;
    const auto showsOptions = [&](const std::vector<std::string>& expected) {
        return FramesUntil(
            [&] {
                shown = test::RunWorldScript(scripts, m_assembled, options);
                return shown.strings == expected;
            },
            2000);
    };
    EXPECT_TRUE(showsOptions({"Turn", "Drop"})) << "on the login screen: " << ::testing::PrintToString(shown.strings);
    ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
    ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld; })) << Dump();
    EXPECT_TRUE(showsOptions(GetParam().options)) << "in the world: " << ::testing::PrintToString(shown.strings);
}

INSTANTIATE_TEST_SUITE_P(Worlds, StandardLoginContentFlag,
                         ::testing::Values(ContentFlagCase{"00", {"", "Drop"}}, ContentFlagCase{"01", {"Turn", "Drop"}}),
                         [](const ::testing::TestParamInfo<ContentFlagCase>& info) {
                             return std::string(info.param.flag[1] == '0' ? "Free" : "Members");
                         });

// A first start (no auto-setup mark in the store): the login screen starts the GPU test run and
// the name field has the keyboard focus from the start, so a name typed while the run measures
// the machine lands in it, Return moves on to the password field as the name field's hook says,
// and the password typed next lands there. The run then ends as usual and the typed texts stay.
TEST_F(StandardLoginFlow, KeysTypedWhileTheFirstStartMeasuresTheMachineLandInTheLoginFields)
{
    ASSERT_NO_FATAL_FAILURE(SetUpClient(false));
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    GpuTestRunner* runner = app->GetGpuTestRunner();
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return runner->State() == GpuTestRunner::kRunning; }, 600))
        << "the login screen's load hook starts the run; state " << runner->State();

    Type({{kKeyA, 'a'}, {kKeyD, 'd'}, {kKeyA, 'a'}});
    EXPECT_TRUE(FramesUntil([&] { return FieldText(kNameField) == "ada"; }, 60)) << FieldText(kNameField);
    Type({{kReturn, 13}});
    EXPECT_TRUE(FramesUntil([&] { return Focused(kPasswordField); }, 60)) << "Return in the name field";
    Type({{kKeyP, 'p'}, {kKeyW, 'w'}});
    EXPECT_TRUE(FramesUntil([&] { return FieldText(kPasswordField) == "pw"; }, 60)) << FieldText(kPasswordField);
    EXPECT_EQ(runner->State(), GpuTestRunner::kRunning) << "all of it typed while the run measured the machine";

    // Frames of a quarter second each until the run has ended, then until the login screen's
    // mark of it is in the store.
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        app->RunFrame(0.25f);
        ended = runner->State() == GpuTestRunner::kIdle && runner->TestCount() == 0;
    }
    EXPECT_TRUE(ended) << "state " << runner->State();
    const char* home = ::getenv("HOME");
    ASSERT_NE(home, nullptr);
    bool marked = false;
    for (int i = 0; i < 60 && !marked; ++i) {
        for (int k = 0; k < 10; ++k) Frame();
        marked = test::StoredAutoSetupMark(home) == "1\n";
    }
    EXPECT_TRUE(marked) << test::StoredAutoSetupMark(home);
    EXPECT_EQ(FieldText(kNameField), "ada");
    EXPECT_EQ(FieldText(kPasswordField), "pw");
    EXPECT_TRUE(Focused(kPasswordField)) << "the run's end leaves the focus where the player put it";
}

// In the world, the world server goes away: the client tries its re-logins against the address
// that now refuses, gives up with the time-out code -5 and brings the login screen back, whose
// status line then says so as it says a refusal's code.
TEST_F(StandardLoginFlow, AWorldServerThatGoesAwayLeavesItsCodeOnTheLoginScreensStatusLine)
{
    ASSERT_NO_FATAL_FAILURE(SetUpClient());
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    game.Stop();
    ASSERT_TRUE(FramesUntil([&] { return State() == kLoginScreen; }, 6000)) << Dump();
    EXPECT_EQ(app->GetLoginModule()->GetWorldReplyCode(), -5);
    EXPECT_TRUE(FramesUntil([&] { return StatusText() == "Login failed (code -5)"; }, 600)) << StatusText();
}

}  // namespace
}  // namespace mrv
