// Tab completion without a server hook and with the server's replies: the line, the popup's
// "Matches" list and its text line, accepting and activating candidates, and the helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dev/tests/ConsoleDrawSupport.h"

namespace mrv {
namespace {

// Drives a real console through its key handler and its tick. Tab only records a request, which
// the next Update carries out: without a server hook from the registered commands alone, with one
// by asking the hook and waiting for ShowCompletionReply. The tests play the server by calling
// that method themselves, then compare the input line, the popup and its list. The fixture
// supplies an open console with a font, and the helpers test at the end needs none.
constexpr int kReturn = 36, kTab = 48, kEscape = 53;

class ConsoleCompletionTest : public ConsoleDrawFixture {
protected:
    void Register(std::initializer_list<std::string> names) {
        for (const std::string& name : names) m_console->RegisterCommand(name.c_str(), [](const std::vector<std::string>&) {});
    }
    // Puts text in the line without key events. The cursor is written after SetText so that it
    // overrides the position SetText leaves; a negative value means the end of the text.
    void Input(const std::string& text, int cursor = -1) {
        m_console->InputLine().Clear();
        m_console->InputLine().SetText(text);
        m_console->InputLine().m_cursor = cursor < 0 ? int(text.size()) : cursor;
    }
    // The key press and the tick belong together: after OnKeyDown alone the request is still
    // pending and the line unchanged.
    void Tab() {
        EXPECT_TRUE(m_console->OnKeyDown(kTab));
        m_console->Update();
    }
    std::string Text() { return m_console->InputLine().Text(); }
    // Gives an empty vector when there is no list as well as when it has no rows, so tests for a
    // closed popup ask MatchesList or CompletionMenu instead.
    std::vector<std::string> Listed() {
        const std::shared_ptr<DebugList> list = m_console->MatchesList();
        return list ? list->Items() : std::vector<std::string>{};
    }
    std::string Info() {
        const std::shared_ptr<DebugText> info = m_console->MatchInfo();
        return info ? info->Label() : std::string("<none>");
    }
};

TEST_F(ConsoleCompletionTest, LocalCandidatesExtendTheLineAndListInOrder) {
    // Registered out of order, so the sorted list below cannot come from registration order.
    // "dismiss" agrees with "disp" for three characters only and must stay out.
    Register({"displayfpssmall", "displayfps", "displayfpsfull", "dismiss", "other"});
    Input("disp");
    Tab();
    // The three matches share "displayfps", which is itself a command; the line grows to those 10
    // characters and the popup still opens, as longer names remain.
    EXPECT_EQ(Text(), "displayfps");
    EXPECT_EQ(m_console->InputLine().Cursor(), 10);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"displayfps", "displayfpsfull", "displayfpssmall"}));
    EXPECT_EQ(m_console->CompletionShown(), 1);
    ASSERT_TRUE(m_console->CompletionMenu());
    EXPECT_TRUE(m_console->CompletionMenu()->HasKeyboardFocus());
    // Escape closes the popup and keeps the line.
    EXPECT_TRUE(m_console->OnKeyDown(kEscape));
    EXPECT_FALSE(m_console->CompletionMenu());
    EXPECT_FALSE(m_console->MatchesList());
    EXPECT_EQ(Text(), "displayfps");
}

TEST_F(ConsoleCompletionTest, OneCandidateOrACursorPastTheNameAndLongCommonPrefixes) {
    // The two names agree in exactly 50 bytes, which is already too long to extend the line; the
    // 49-byte pair below is still counted in full.
    const std::string longA = std::string(50, 'q') + "a", longB = std::string(50, 'q') + "b";
    Register({"uniquecommand", "displayfps", longA, longB});
    struct Case {
        std::string input;
        int cursor;
        std::string text;
        bool popup;
    } cases[] = {
        {"uniq some args", 2, "uniquecommand", false},  // the arguments go, no space
        {"disp x", 6, "disp x", false},                 // cursor after the first word
        {"qqq", 3, "qqq", true},                        // 50 agreeing bytes do not extend
        {"zzz", 3, "zzz", false},                       // nothing matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Closes the popup the case before may have left: "qqq" opens one, and "zzz" after it
        // expects none.
        m_console->CloseCompletion();
        Input(c.input, c.cursor);
        Tab();
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(bool(m_console->CompletionMenu()), c.popup);
    }
    EXPECT_EQ(m_console->CommonPrefixLength({std::string(49, 'x') + "1", std::string(49, 'x') + "2"}), 49u);
    // The shortest name bounds the result: "abc" and "abd" agree in 2 bytes, and "ab" has no third
    // to compare.
    EXPECT_EQ(m_console->CommonPrefixLength({"abc", "abd", "ab"}), 2u);
    // The comparison is by exact byte, so "A" and "a" already differ at the first position.
    EXPECT_EQ(m_console->CommonPrefixLength({"Abc", "abc"}), 0u);
}

// A tick with a completion request completes and leaves the queue to the next tick.
TEST_F(ConsoleCompletionTest, ATickThatCompletesRunsNoQueuedLine) {
    std::vector<std::string> ran;
    for (const char* name : {"displayfps", "other"}) {
        // The name is captured by value, since the loop variable is gone when the handler runs;
        // the vector is captured by reference and outlives both ticks.
        m_console->RegisterCommand(name, [&ran, name](const std::vector<std::string>&) { ran.push_back(name); });
    }
    // An empty source and line -1 are what Return queues for a typed line too.
    m_console->QueueLine("other", "", -1);
    Input("disp");
    Tab();
    EXPECT_EQ(Text(), "displayfps");
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(m_console->CopyQueue().size(), 1u);
    m_console->Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
    EXPECT_TRUE(m_console->CopyQueue().empty());
    EXPECT_EQ(Text(), "displayfps") << "the queued line ran aside the user's input line";
}

TEST_F(ConsoleCompletionTest, WithAHookTabAsksTheServerAndRepliesFillThePopup) {
    std::vector<std::string> asked;
    m_console->SetServerHook([&](const std::string& text, bool dispatch, bool completion) {
        // Folds both flags into the text, so one comparison checks them: "se c" means a completion
        // request that is not a dispatch.
        asked.push_back(text + (dispatch ? " d" : "") + (completion ? " c" : ""));
    });
    Register({"setlocal"});
    Input("se");
    Tab();
    EXPECT_EQ(asked, (std::vector<std::string>{"se c"}));
    EXPECT_EQ(Text(), "se");  // nothing until the reply
    EXPECT_EQ(m_console->CompletionShown(), 1);

    // Names with descriptions: the selected one's text shows; the local name merges in.
    m_console->ShowCompletionReply(nullptr, 2, {"send: sends a thing", "seek: finds:it", "sel:"});
    // Each reply is split at its first colon only, so "seek: finds:it" lists "seek" and keeps
    // "finds:it" as its text, and "sel:" lists "sel" with no text. The rows are sorted, with the
    // local name among them.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"seek", "sel", "send", "setlocal"}));
    EXPECT_EQ(Info(), "finds:it");
    const std::shared_ptr<DebugList> list = m_console->MatchesList();
    ASSERT_TRUE(list);
    // Two steps down go from "seek" over "sel" to "send". The event is then handed to the console
    // directly, which makes it show the text of the new row.
    list->OnKeyDown(DebugList::kKeyDown);
    list->OnKeyDown(DebugList::kKeyDown);
    m_console->OnMatchesEvent(DebugWidgetEvent{list, DebugWidgetEvent::ValueChanged}, true);
    EXPECT_EQ(Info(), "sends a thing");

    // Argument completion: the counts, coloured.
    Input("set ");
    m_console->ShowCompletionReply("set ", 120, {"set alpha", "set beta", "set gamma"});
    // The first figure is the total given with the reply, 120, and the second the number of
    // candidates in it, 3.
    EXPECT_EQ(Info(), "<col=ffff80>120</col> matches, <col=ff8080>3 sent");
    EXPECT_EQ(Text(), "set ");

    // Return on a candidate with a space adds none; activating one adds one.
    Input("set ");
    m_console->ShowCompletionReply("set ", 2, {"set x y", "set z"});
    EXPECT_TRUE(m_console->OnKeyDown(kReturn));
    EXPECT_EQ(Text(), "set x y");
    EXPECT_FALSE(m_console->CompletionMenu());
    // The line is set again because Return has just changed it to "set x y".
    Input("set ");
    m_console->ShowCompletionReply("set ", 2, {"set x y", "set z"});
    m_console->OnMatchesEvent(DebugWidgetEvent{m_console->MatchesList(), DebugWidgetEvent::Activated}, false);
    EXPECT_EQ(Text(), "set x y ");
    EXPECT_EQ(m_console->CompletionShown(), 0);
    EXPECT_FALSE(m_console->CompletionMenu());

    // An empty reply closes the popup, or completes the one local match with a space.
    Input("set ");
    // Opens a popup first, so that its absence after the empty reply shows it was closed.
    m_console->ShowCompletionReply("set ", 2, {"set x y", "set z"});
    Input("zz");
    m_console->ShowCompletionReply(nullptr, 0, {});
    EXPECT_FALSE(m_console->CompletionMenu());
    EXPECT_EQ(Text(), "zz");
    // Only "setlocal" starts with "setl", so the empty reply falls back to it; "zz" above had no
    // local match and stayed.
    Input("setl");
    m_console->ShowCompletionReply(nullptr, 0, {});
    EXPECT_EQ(Text(), "setlocal ");
}

TEST(ConsoleCompletionHelpers, MarkupTrimmingMergingAndTheDescriptionHash) {
    // Text without a "<" keeps even its outer spaces. Otherwise everything from the "<" on goes,
    // and then the spaces and tabs at both ends.
    const std::pair<std::string, std::string> trims[] = {
        {"  plain  ", "  plain  "}, {" name <col=ff0000>x</col>", "name"}, {"\tab\t<b>", "ab"}, {"<only>", ""}};
    for (const auto& [in, out] : trims) {
        std::string text = in;
        Console::TrimAtMarkup(text);
        EXPECT_EQ(text, out) << in;
    }
    std::vector<std::string> candidates = {"set  alpha", "show x"};
    // "show" takes the place of "show x", whose first word it equals, while "sit down" is new and
    // goes in at its sorted place. The double space in "set  alpha" survives.
    Console::MergeCompletionCandidate(candidates, "show");
    Console::MergeCompletionCandidate(candidates, "sit down");
    EXPECT_EQ(candidates, (std::vector<std::string>{"set  alpha", "show", "sit down"}));
    // These are the 32-bit FNV-1 values, where the multiplication comes before the XOR; FNV-1a,
    // with the order reversed, gives others.
    EXPECT_EQ(Fnv1Hash{}("a"), 0x050C5D7Eu);
    EXPECT_EQ(Fnv1Hash{}("foobar"), 0x31F0B262u);
}

}  // namespace
}  // namespace mrv
