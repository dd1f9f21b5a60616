// The standard world with the main interface, entered in this process: a public chat line that a
// script sends reaches the world server as its packet, a word typed into the chat input with
// Return inside one frame goes out whole, a word typed into the console that its key opened
// reads whole on the console's input line, and the world server's phrase messages read with the
// names of their enumeration and object values, also after a language change has rebuilt the
// phrase list, until the shutdown releases the phrase search.
// Expected bytes and texts come from chat_world_expected.py (the game server's own encoder and
// the standard content's records).
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/PhraseType.h"
#include "client/dev/console/GameConsole.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/script/ScriptSystem.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct ChatWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<ChatWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    static GameConsole* Console(ClientApp& a) { return a.m_GameConsole.get(); }
};

namespace {

using WorldAccess = ClientAppTestAccessT<ChatWorldTag>;

std::string Expected(const std::string& args)
{
    int status = -1;
    std::string out = test::RunCommand("python3 " + std::string(MRV_SOURCE_DIR) +
                                           "/client/app/tests/chat_world_expected.py " + args,
                                       &status);
    EXPECT_EQ(status, 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class StandardWorldChat : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_chat", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    int32_t Count(const std::string& line) const
    {
        int32_t n = 0;
        for (const std::string& l : game.LogLines()) n += l == line ? 1 : 0;
        return n;
    }
    // Phrase 4 built by the phrase list there now from the message bytes in hex.
    std::string Phrase4Text(const std::string& values) const
    {
        DefinitionManager* definitions = app->GetDefinitionManager();
        PhraseTypeList* phrases = definitions != nullptr ? definitions->Phrases() : nullptr;
        const std::shared_ptr<PhraseType> phrase = phrases != nullptr ? phrases->Get(4) : nullptr;
        if (!phrase) return std::string("<no phrase 4>");
        PacketT message(values.size() / 2);
        for (size_t i = 0; i < message.Size(); ++i) {
            message.Data()[i] = uint8_t(std::stoi(values.substr(2 * i, 2), nullptr, 16));
        }
        return phrase->BuildText(message);
    }
    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script;
};

std::string StandardWorldChat::s_dir, StandardWorldChat::s_script;

// A colour prefix and a short line: packet 73 carries colour 1, effect 0 and the coded "hi"; a
// second line sent at once goes out behind it (the first run did not hold the second).
TEST_F(StandardWorldChat, PublicChatFromAScriptReachesTheWorldServer)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::string first = Expected("chat red:hi");
    const std::string second = Expected("chat wave:ok");
    ASSERT_EQ(first.size() % 2, 0u);
    const std::string firstLine = "world recv 73 " + std::to_string(first.size() / 2) + " " + first;
    const std::string secondLine = "world recv 73 " + std::to_string(second.size() / 2) + " " + second;
    ScriptSystem* scripts = WorldAccess::Scripts(*app);
    test::RunWorldScript(scripts, m_assembled, "push_string \"red:hi\"\nop 291\nreturn\n");
    test::RunWorldScript(scripts, m_assembled, "push_string \"wave:ok\"\nop 291\nreturn\n");
    EXPECT_TRUE(FramesUntil([&] { return Count(firstLine) == 1 && Count(secondLine) == 1; }, 1500))
        << Dump() << "waiting runs " << scripts->WaitingRuns().size();
    EXPECT_TRUE(scripts->WaitingRuns().empty());
}

// A word typed into the focused chat input and Return, all inside one frame as a slow frame
// gets them: every record carries that frame's stamp, and the word still goes out whole as
// public chat (the Return does not overtake the characters typed before it).
TEST_F(StandardWorldChat, AWordAndReturnTypedInsideOneFrameGoOutWhole)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::string expected = Expected("chat hello");
    const std::string line = "world recv 73 " + std::to_string(expected.size() / 2) + " " + expected;
    // The main interface's load focuses the chat input.
    for (int i = 0; i < 30; ++i) Frame();
    ClientInput* input = app->GetInputStack();
    constexpr int kReturn = 36;
    struct Typed {
        int key;
        int character;
    };
    for (const Typed& t : {Typed{4, 'h'}, Typed{14, 'e'}, Typed{37, 'l'}, Typed{37, 'l'}, Typed{31, 'o'},
                           Typed{kReturn, 13}}) {
        input->OnKeyDown(t.key);
        input->OnChar(t.character);
        input->OnKeyUp(t.key);
    }
    EXPECT_TRUE(FramesUntil([&] { return Count(line) == 1; }, 600)) << line << "\n" << Dump();
}

// The keys as the window's view hands them on (macOS key codes; the grave-accent key 50 comes
// after the console key 7331), in the world: Option with the console key opens the console, and
// the word typed next reads whole on its input line, whether the key was let go after the frame
// that opened the console or, on a frame slower than the press, before it. Escape empties the
// line and the key closes the console again between the cases. The running client's case, which
// let go of both keys before the frame that opened the console, is DevToolsWorldProcess's.
TEST_F(StandardWorldChat, AWordTypedIntoTheConsoleOpenedInTheWorldReadsWhole)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    GameConsole* console = WorldAccess::Console(*app);
    ASSERT_NE(console, nullptr);
    ClientInput* input = app->GetInputStack();
    constexpr int kOption = 58, kGrave = 50, kEscape = 53;
    // The console key pressed with Option, held over heldFrames frames, then let go.
    auto consoleKey = [&](int heldFrames) {
        input->OnKeyDown(kOption);
        input->OnKeyDown(ClientInput::kConsoleKey);
        input->OnKeyDown(kGrave);
        input->OnChar('`');
        for (int i = 0; i < heldFrames; ++i) Frame();
        input->OnKeyUp(ClientInput::kConsoleKey);
        input->OnKeyUp(kGrave);
        input->OnKeyUp(kOption);
    };
    struct Typed {
        int key;
        char character;
    };
    for (const int heldFrames : {5, 0}) {
        SCOPED_TRACE(::testing::Message() << "held over " << heldFrames << " frames");
        ASSERT_FALSE(console->IsOpen());
        consoleKey(heldFrames);
        ASSERT_TRUE(FramesUntil([&] { return console->IsOpen(); }, 60)) << Dump();
        for (const Typed& t : {Typed{4, 'h'}, Typed{14, 'e'}, Typed{37, 'l'}, Typed{35, 'p'}}) {
            input->OnKeyDown(t.key);
            input->OnChar(t.character);
            Frame();
            input->OnKeyUp(t.key);
            Frame();
        }
        {
            auto lock = console->Lock();
            EXPECT_EQ(console->InputLine().Text(), "help");
        }
        input->OnKeyDown(kEscape);
        input->OnKeyUp(kEscape);
        consoleKey(5);
        ASSERT_TRUE(FramesUntil([&] { return !console->IsOpen(); }, 60)) << Dump();
        auto lock = console->Lock();
        EXPECT_EQ(console->InputLine().Text(), "");
    }
}

// The world server's private phrase messages (packet 86, chat type 18): a ground colour's name
// and an object's name in phrase 4, an unknown colour (the enumeration's default text) and an
// unknown object (its number), and phrase 2's object. Each reads so through the chat-history
// instruction and as the chat line shows it once a script has set it there.
TEST_F(StandardWorldChat, PhraseMessagesShowTheNamesOfTheirEnumerationAndObjectValues)
{
    struct Message {
        int32_t phrase;
        const char* values;
    };
    const Message messages[] = {{4, "00020004"}, {4, "00090063"}, {2, "000400000007"}};
    std::string chat;
    int32_t id = 0x61;
    for (const Message& m : messages) {
        chat += "chat 86 0 Ann " + std::to_string(id++) + " 0 " + std::to_string(m.phrase) + " " + m.values + "\n";
    }
    std::string script = s_script;
    const size_t wait = script.find("\nwait 60000");
    ASSERT_NE(wait, std::string::npos) << script;
    script.insert(wait + 1, chat);
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    const std::string chatLine = Expected("constant CHAT_LINE");
    ScriptSystem* scripts = WorldAccess::Scripts(*app);
    const auto count = [&] { return test::RunWorldScript(scripts, m_assembled, "push_int 18\nop 689\nreturn\n").ints; };
    ASSERT_TRUE(FramesUntil([&] { return count() == std::vector<int32_t>{3}; }, 1500)) << Dump();
    for (size_t i = 0; i < std::size(messages); ++i) {
        const Message& m = messages[i];
        SCOPED_TRACE(m.values);
        const std::string expected = Expected("phrase " + std::to_string(m.phrase) + " " + m.values);
        // Index 0 is the newest message: the record's fifth string is its text.
        const std::string index = std::to_string(std::size(messages) - 1 - i);
        const std::string message = "push_int 18\npush_int " + index + "\nop 35\n";
        const test::ScriptStacks read = test::RunWorldScript(scripts, m_assembled, message + "return\n");
        ASSERT_EQ(read.strings.size(), 6u);
        EXPECT_EQ(read.strings[4], expected);
        const test::ScriptStacks shown = test::RunWorldScript(
            scripts, m_assembled,
            message + "pop_string_discard\npush_int " + chatLine + "\nset_text\npush_int " + chatLine +
                "\nget_text\nreturn\n");
        ASSERT_FALSE(shown.strings.empty());
        EXPECT_EQ(shown.strings.back(), expected);
    }
    EXPECT_NE(Expected("phrase 4 00020004"), Expected("phrase 4 00020004 plain")) << "the names are not the numbers";
}

// The value texts hold the phrase search: once the shutdown has released it, the phrase list's
// texts are the plain numbers again, while the definitions are still there.
TEST_F(StandardWorldChat, ThePhraseTextsLetGoOfTheSearchTheShutdownReleases)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::string values = "00020004";
    const auto build = [&] { return Phrase4Text(values); };
    const std::string named = Expected("phrase 4 " + values);
    const std::string plain = Expected("phrase 4 " + values + " plain");
    ASSERT_TRUE(FramesUntil([&] { return build() == named; }, 600)) << build();
    std::string afterRelease = "<not built>";
    app->SetShutdownTraceForTesting([&](const std::string& event) {
        if (event == "stage 9") afterRelease = build();
    });
    app->Shutdown();
    EXPECT_EQ(afterRelease, plain);
}

// A language chosen at the login screen reloads the definitions: the phrase list is built anew,
// and its phrases read with the value names again once the new list is there.
TEST_F(StandardWorldChat, ThePhraseTextsComeBackWithTheListsALanguageChangeReloads)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::string values = "00020004";
    const auto build = [&] { return Phrase4Text(values); };
    const std::string named = Expected("phrase 4 " + values);
    ASSERT_TRUE(FramesUntil([&] { return build() == named; }, 600)) << build();
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    prefs->Language.SetValue(LanguageLevel(1), renderer, renderer.EffectBlocks());
    ASSERT_TRUE(FramesUntil([&] { return State() != kLoginScreen; }, 600)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return State() == kLoginScreen && app->GetDefinitionManager()->Phrases() != nullptr &&
                                         build() != "<no phrase 4>"; }))
        << Dump();
    ASSERT_TRUE(FramesUntil([&] { return build() == named; }, 60)) << build();
}

}  // namespace

}  // namespace mrv
