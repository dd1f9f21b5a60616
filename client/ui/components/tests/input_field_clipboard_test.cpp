// The input field's clipboard keys on the test display: the copy is read back and the paste
// text put there with xclip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/tests/GuiTestSupport.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/tests/EntryTestSupport.h"

namespace mrv {
namespace {

using K = InputFieldComponent;
using test::Char;
using test::Key;

class InputFieldClipboard : public test::VideoSuite {
protected:
    void SetUp() override
    {
        m_services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
        test::InstallEntryServices(&m_services);
    }
    void TearDown() override { test::InstallEntryServices(nullptr); }

    std::shared_ptr<InputFieldComponent> Field(int32_t mode, int32_t maxLength, int32_t option = 0)
    {
        auto f = std::make_shared<InputFieldComponent>(nullptr, 0);
        f->self = f;
        f->client = test::EntryClient();
        f->width = 300;
        f->height = 20;
        f->SetInputMode(option, mode, maxLength);
        ComponentInput idle;
        f->HandleInput(idle, 0, 0);
        f->GainFocus();
        return f;
    }

    test::EntryServices m_services;
};

// xclip serves the selection from a child it leaves behind: wait until it owns it.
bool SetClipboard(const std::string& text)
{
    if (!test::RunTool({"xclip", "-selection", "clipboard", "-i"}, 5000, text).exited) return false;
    for (int i = 0; i < 100; ++i) {
        if (test::RunTool({"xclip", "-o", "-selection", "clipboard"}).out == text) return true;
        usleep(20000);
    }
    return false;
}

// The clipboard once it reads expected, or what it reads after a second.
std::string ClipboardAfterChange(const std::string& expected)
{
    std::string out;
    for (int i = 0; i < 50; ++i) {
        out = test::RunTool({"xclip", "-o", "-selection", "clipboard"}).out;
        if (out == expected) break;
        usleep(20000);
    }
    return out;
}

TEST_F(InputFieldClipboard, CopyPutsTheSelectionsUtf8AndNothingSelectedEmptiesIt)
{
    ASSERT_TRUE(SetClipboard("before"));
    auto f = Field(0, 0);
    f->SetText("caf\xC3\xA9 \xE2\x82\xAC" "5");  // "café €5"
    f->GainFocus();
    f->HandleKey(Key(K::kLeft));
    f->HandleKey(Key(K::kHome, K::kExtendModifier));
    f->HandleKey(Key(K::kRight, K::kExtendModifier));
    EXPECT_TRUE(f->HandleKey(Key(K::kKeyC, K::kShortcutModifiers)));
    // Selection [1, 6): "afé €".
    EXPECT_EQ(ClipboardAfterChange("af\xC3\xA9 \xE2\x82\xAC"), "af\xC3\xA9 \xE2\x82\xAC");
    f->HandleKey(Key(K::kEnd));
    f->HandleKey(Key(K::kKeyC, K::kShortcutModifiers));
    EXPECT_EQ(ClipboardAfterChange(""), "");
    // Cut: copied, then gone from the field.
    f->HandleKey(Key(K::kKeyA, K::kShortcutModifiers));
    f->HandleKey(Key(K::kKeyX, K::kShortcutModifiers));
    EXPECT_EQ(ClipboardAfterChange("caf\xC3\xA9 \xE2\x82\xAC" "5"), "caf\xC3\xA9 \xE2\x82\xAC" "5");
    EXPECT_EQ(f->GetText(), "");
}

// A masked field never hands its text to the clipboard: copy and cut leave it as it was, and
// cut keeps the text in the field. Its character is still swallowed.
TEST_F(InputFieldClipboard, AMaskedFieldNeitherCopiesNorCuts)
{
    struct Case {
        int32_t option;
        int32_t key;
        const char* clipboard;
        const char* text;
    } cases[] = {
        {0, K::kKeyC, "secret", "secret"}, {0, K::kKeyX, "secret", ""},
        {1, K::kKeyC, "before", "secret"}, {1, K::kKeyX, "before", "secret"},
        {2, K::kKeyC, "before", "secret"}, {2, K::kKeyX, "before", "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) + " key " + std::to_string(c.key));
        ASSERT_TRUE(SetClipboard("before"));
        auto f = Field(0, 0, c.option);
        for (char ch : std::string("secret")) f->HandleKey(Char(uint8_t(ch)));
        f->HandleKey(Key(K::kKeyA, K::kShortcutModifiers));
        f->HandleKey(Char('a'));
        EXPECT_TRUE(f->HandleKey(Key(c.key, K::kShortcutModifiers)));
        EXPECT_EQ(ClipboardAfterChange(c.clipboard), c.clipboard);
        EXPECT_EQ(f->GetText(), c.text);
        f->HandleKey(Char(c.key == K::kKeyC ? 'c' : 'x'));
        EXPECT_EQ(f->GetText(), c.text) << "the shortcut's character is swallowed";
    }
}

TEST_F(InputFieldClipboard, PasteGoesThroughTheFilterAndTheLimit)
{
    struct Case {
        const char* what;
        int32_t mode, maxLength;
        const char* before;
        const char* clip;
        const char* text;
        bool refused;
    } cases[] = {
        {"any text", 0, 0, "", "h\xC3\xA9llo", "h\xC3\xA9llo", false},
        {"digits keep the digits", 2, 0, "", "12ab34", "1234", true},
        {"to the length limit", 0, 3, "", "abcdef", "abc", true},
        {"an amount's suffix", 3, 0, "", "25k", "25K", false},
        {"nothing after an amount's suffix", 3, 0, "12M", "34", "12M", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetClipboard(c.clip)) << c.what;
        auto f = Field(c.mode, c.maxLength);
        f->SetText(c.before);
        f->GainFocus();
        EXPECT_TRUE(f->HandleKey(Key(K::kKeyV, K::kShortcutModifiers))) << c.what;
        f->Tick();
        EXPECT_EQ(f->GetText(), c.text) << c.what;
        EXPECT_EQ(f->inputState == K::kRefused, c.refused) << c.what;
        f->HandleKey(Char('v'));
        EXPECT_EQ(f->GetText(), c.text) << c.what << ": the shortcut's character is swallowed";
    }
    // Taking the clipboard back ends the xclip child that served it.
    auto f = Field(0, 0);
    f->SetText("done");
    f->GainFocus();
    f->HandleKey(Key(K::kKeyA, K::kShortcutModifiers));
    f->HandleKey(Key(K::kKeyC, K::kShortcutModifiers));
    EXPECT_EQ(ClipboardAfterChange("done"), "done");
}

}  // namespace
}  // namespace mrv
