// The command registry, masking, command-line parsing and dispatch with its messages.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"

namespace mrv {
namespace {

std::vector<std::string> Names(Console& console) {
    std::vector<std::string> names;
    for (const ConsoleCommand& c : console.Registry().Commands()) names.push_back(c.name);
    return names;
}

// Runs one line as typed at the prompt (or as a pasted or script line) through the queue.
void RunLine(Console& console, const std::string& text, const char* source = "", int line = -1) {
    console.QueueLine(text.c_str(), source, line);
    console.Update();
}

TEST(ConsoleRegistry, ASecondRegistrationReplacesTheHandlerInPlace) {
    Console console(ViewSetup(800, 600, 1.0f));
    Recorder first, second, other;
    console.RegisterCommand("b", first.Handler());
    console.RegisterCommand("a", other.Handler());
    console.RegisterCommand("c", other.Handler());
    console.RegisterCommand("b", second.Handler());
    EXPECT_EQ(Names(console), (std::vector<std::string>{"a", "b", "c"}));
    RunLine(console, "b x");
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, (std::vector<std::string>{"x"}));
}

TEST(ConsoleRegistry, NamesSortByteWiseWithAPrefixFirst) {
    Console console(ViewSetup(800, 600, 1.0f));
    for (const char* name : {"abc", "\xe9t", "a", "B", "ab", "_", "a0"}) console.RegisterCommand(name, nullptr);
    // By unsigned byte: 'B' 0x42, '_' 0x5f, 'a' 0x61 (a, a0, ab, abc), 0xe9 last.
    EXPECT_EQ(Names(console), (std::vector<std::string>{"B", "_", "a", "a0", "ab", "abc", "\xe9t"}));
}

TEST(ConsoleRegistry, MaskedListKeepsOneEntryAndTheShortestNameUntilCleared) {
    Console console(ViewSetup(800, 600, 1.0f));
    EXPECT_EQ(console.Registry().ShortestMaskedName(), INT_MAX);
    console.RegisterCommand("login", nullptr, 1);
    EXPECT_EQ(console.Registry().ShortestMaskedName(), 5);
    console.RegisterCommand("dl", nullptr, 1);
    console.RegisterCommand("dl", nullptr, 2);
    ASSERT_EQ(console.Registry().Masked().size(), 2u);
    EXPECT_EQ(console.Registry().Masked()[0].name, "dl");
    EXPECT_EQ(console.Registry().Masked()[0].visibleArgs, 2);
    // Ordinary again, and a longer masked name: the shortest stays 2.
    console.RegisterCommand("dl", nullptr, -1);
    console.RegisterCommand("password", nullptr, 0);
    EXPECT_EQ(console.Registry().ShortestMaskedName(), 2);
    EXPECT_EQ(console.Registry().Masked().size(), 3u);

    console.SetServerHook([](const std::string&, bool, bool) {});
    console.Registry().Clear();
    EXPECT_TRUE(console.Registry().Commands().empty());
    EXPECT_TRUE(console.Registry().Masked().empty());
    EXPECT_EQ(console.Registry().ShortestMaskedName(), INT_MAX);
    EXPECT_FALSE(console.Registry().Hook());
}

TEST(ConsoleMasking, ArgumentsAfterTheVisibleOnesBecomeStars) {
    Console console(ViewSetup(800, 600, 1.0f));
    console.RegisterCommand("dl", nullptr, 1);
    console.RegisterCommand("pw", nullptr, 0);
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"dl alice secret", "dl alice ******"},
        {"dl alice se cr\tet", "dl alice ** **\t**"},
        {"dl alice", "dl alice"},     // only the visible argument
        {"dl alice ", "dl alice "},   // nothing after the separator
        {"dl", "dl"},
        {"pw a bc", "pw * **"},
        {"pw", "pw"},
        {"dlx alice secret", "dlx alice secret"},  // another command
        {"d", "d"},                                // shorter than every masked name
    };
    for (const Case& c : cases) {
        std::string out;
        console.MaskForDisplay(out, c.text);
        EXPECT_EQ(out, c.shown) << c.text;
    }
}

TEST(ConsoleParsing, CommandLinesSplitIntoNameAndArguments) {
    struct Case {
        std::string text;
        bool ok;
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"say \"hello world\" x", true, "say", {"hello world", "x"}},
        {"say 'a b'c", true, "say", {"a b", "c"}},
        {"say \"open rest of line", true, "say", {"\"open rest of line"}},
        {"say x \"", true, "say", {"x", "\""}},
        {"say ab\"cd ef", true, "say", {"ab\"cd", "ef"}},
        {"  say \t a\tb  ", true, "say", {"a", "b"}},
        {"say", true, "say", {}},
        {"", true, "", {}},
        {std::string(127, 'n') + " x", true, std::string(127, 'n'), {"x"}},
        {std::string(128, 'n') + " x", false, "", {}},
    };
    for (const Case& c : cases) {
        std::string name, rest = "left over";
        std::vector<std::string> args;
        EXPECT_EQ(Console::ParseCommandLine(c.text.c_str(), name, rest, args), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
        EXPECT_EQ(rest, "");
    }
}

TEST(ConsoleDispatch, UnknownCommandsAndEmptyHandlersAreReportedInTheLanguage) {
    // The texts as the client shows them, per language index.
    struct Case {
        int32_t language;
        const char* error;
        const char* unknown;
    } cases[] = {
        {0, "There was an error executing the command.", "Unknown developer command: "},
        {1, "Es gab einen Fehler beim Ausf\xc3\xbchren des Befehls.", "Unbekannter Befehl: "},
        {2, "Une erreur s'est produite lors de l'ex\xc3\xa9" "cution de la commande.", "Commande inconnue : "},
        {3, "Houve um erro quando o comando foi executado.", "Comando desconhecido: "},
        {6, "Se produjo un error al ejecutar el comando.", "Comando desconocido: "},
    };
    for (const Case& c : cases) {
        Console console(ViewSetup(800, 600, 1.0f, c.language));
        console.RegisterCommand("empty", nullptr);
        RunLine(console, "xyz");
        RunLine(console, "xyz", "Clipboard", 3);
        RunLine(console, "empty a");
        RunLine(console, std::string(128, 'n'));
        const std::string unknown = c.unknown;
        EXPECT_EQ(Texts(console, Error),
                  (std::vector<std::string>{unknown + "xyz", "Clipboard(3): " + unknown + "xyz",
                                            std::string(c.error) + "empty", c.error}))
            << c.language;
        EXPECT_EQ(Texts(console, Echo), (std::vector<std::string>{"xyz", "xyz", "empty a", std::string(128, 'n')}));
    }
}

TEST(ConsoleDispatch, UnregisteredLinesGoToTheServerHookWithoutAMessage) {
    Console console(ViewSetup(800, 600, 1.0f));
    std::vector<std::string> hooked;
    console.SetServerHook([&](const std::string& text, bool dispatch, bool completion) {
        hooked.push_back(text + (dispatch ? " D" : " -") + (completion ? "C" : "-"));
    });
    RunLine(console, "  tele 1 2  ");
    console.Dispatch("tele 3", true, nullptr, -1);
    EXPECT_EQ(hooked, (std::vector<std::string>{"tele 1 2 --", "tele 3 D-"}));
    EXPECT_TRUE(Texts(console, Error).empty());
}

TEST(ConsoleDispatch, ScriptWordsOnlyCountAsWholeWords) {
    Console console(ViewSetup(800, 600, 1.0f));
    RunLine(console, "pauses");
    RunLine(console, "include");
    EXPECT_EQ(console.PauseUntil(), 0u);
    EXPECT_EQ(Texts(console, Error), (std::vector<std::string>{"Unknown developer command: pauses",
                                                               "Unknown developer command: include"}));
}

TEST(ConsoleDispatch, ALineOver256BytesIsNotRunButKeptInEchoAndHistory) {
    Console console(ViewSetup(800, 600, 1.0f));
    Recorder say;
    console.RegisterCommand("say", say.Handler());
    const std::string fits = "say " + std::string(252, 'a');  // 256 bytes
    const std::string tooLong = "say " + std::string(296, 'b');  // 300 bytes
    RunLine(console, fits);
    RunLine(console, tooLong, "Clipboard", 2);
    ASSERT_EQ(say.calls.size(), 1u);
    EXPECT_EQ(say.calls[0], std::string(252, 'a'));
    EXPECT_EQ(Texts(console, Echo), (std::vector<std::string>{fits, tooLong}));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{fits, tooLong}));
    EXPECT_EQ(Texts(console, Error),
              (std::vector<std::string>{"Clipboard(2): Command line of 300 bytes not run: at most 256 bytes are accepted."}));
}

TEST(ConsoleDispatch, MaskedCommandsEchoMaskedAndKeepTheHistoryInClear) {
    Console console(ViewSetup(800, 600, 1.0f));
    Recorder dl;
    console.RegisterCommand("dl", dl.Handler(), 1);
    RunLine(console, "dl alice secret");
    EXPECT_EQ(Texts(console, Echo), (std::vector<std::string>{"dl alice ******"}));
    EXPECT_EQ(dl.calls, (std::vector<std::string>{"alice|secret"}));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"dl alice secret"}));
}

TEST(ConsoleDispatch, HistoryMovesARepeatedLineToTheNewestPlace) {
    Console console(ViewSetup(800, 600, 1.0f));
    console.RegisterCommand("x", [](const std::vector<std::string>&) {});
    for (const char* line : {"x 1", "x 2", "x 1", "x 3"}) RunLine(console, line);
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"x 2", "x 1", "x 3"}));
    EXPECT_TRUE(console.HistoryDirty());
}

TEST(ConsoleDispatch, AQueuedLineLeavesTheTypedInputLineAsItWas) {
    Console console(ViewSetup(800, 600, 1.0f));
    Recorder say;
    console.RegisterCommand("say", say.Handler());
    {
        auto lock = console.Lock();
        console.InputLine().SetText("half typed");
        console.InputLine().m_cursor = 4;
        console.InputLine().m_selectionAnchor = 2;
        console.InputLine().m_selecting = 1;
    }
    RunLine(console, "say hi");
    EXPECT_EQ(say.calls, (std::vector<std::string>{"hi"}));
    auto lock = console.Lock();
    EXPECT_EQ(console.InputLine().Text(), "half typed");
    EXPECT_EQ(console.InputLine().Cursor(), 4);
    EXPECT_EQ(console.InputLine().SelectionAnchor(), 2);
    EXPECT_TRUE(console.InputLine().Selecting());
}

}  // namespace
}  // namespace mrv
