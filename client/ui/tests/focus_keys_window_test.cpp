// Keys typed into a real window with xdotool reach a focused text field through the view, the
// input stack, the keyboard capture and the interface manager's tick, one tick after each
// step as a player types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/input/Input.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/system/Clipboard.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "client/config/DefinitionLists.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/tests/EntryTestSupport.h"
#include "client/ui/tests/InterfaceTestSupport.h"
#include "client/ui/tests/WindowTestApp.h"

namespace mrv {
namespace {

// The record packer's interface group 1 as interface 1: the manager ticks over a root.
GroupTable RootGroups() { return test::PackedInterfaceGroupOne(MRV_COMPONENT_RECORDS); }

class KeysHost final : public IInterfaceHost {
public:
    KeyboardCapture* Keyboard() const override { return keys; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 320;
        height = 240;
        return true;
    }
    KeyboardCapture* keys = nullptr;
};

class FocusKeysWindow : public test::VideoSuite {
protected:
    void SetUp() override
    {
        ResetInputStateForTests();
        app.input.SetBaseLayer(&layer);
        services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
        services.withHolder = false;
        test::InstallEntryServices(&services);
        WindowInitParams params;
        params.width = 320;
        params.height = 240;
        params.title = "mrv focus keys " + std::to_string(::getpid());
        window = std::make_unique<Window>(&app, params);
        view = OpenGLView::Create(window.get(), &app.input);
        window->SetView(view);
        xid = test::FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
        ASSERT_TRUE(test::PumpUntil([&] { return view->IsFocused(); }, 10000));
        test::PumpFor(100);

        host.keys = &keys;
        groups = RootGroups();
        manager.CreateInterfaceList(&groups, nullptr);
        manager.SetRootInterfaceId(1);
        manager.Update(true);
        ASSERT_TRUE(manager.RootInterface());
        layer.character.Add(&countCharacters);
    }
    void TearDown() override
    {
        layer.character.Remove(&countCharacters);
        manager.SetKeyboardFocus(nullptr);
        field.reset();
        if (window) window->SetView(nullptr);
        view.reset();
        window.reset();
        test::InstallEntryServices(nullptr);
        ResetInputStateForTests();
    }

    std::shared_ptr<InputFieldComponent> FocusedField(const std::string& text)
    {
        auto f = std::make_shared<InputFieldComponent>(nullptr, 0);
        f->self = f;
        f->client = test::EntryClient();
        f->width = 300;
        f->height = 20;
        f->SetInputMode(0, 0, 0);
        f->SetText(text);
        ComponentInput idle;
        f->HandleInput(idle, 0, 0);
        manager.SetKeyboardFocus(f);
        return f;
    }

    // One xdotool step, the capture's records of it waited for, then one tick.
    void Step(const std::vector<std::string>& xdotool, const std::function<bool()>& arrived)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), xdotool.begin(), xdotool.end());
        ASSERT_TRUE(test::RunOk(argv));
        ASSERT_TRUE(test::PumpUntil(arrived, 5000));
        test::PumpFor(30);
        manager.Update(true);
        keys.EndTick();
    }
    // A key press recorded, with this many keys still held.
    std::function<bool()> Pressed(uint32_t held)
    {
        return [this, held] {
            KeyEvent e;
            return keys.PeekKeyEvent(e) && keys.KeysHeld() == held;
        };
    }

    test::WindowTestApp app;
    InputLayer layer;
    KeyboardCapture keys{layer};
    test::EntryServices services;
    KeysHost host;
    GroupTable groups;
    InterfaceManager manager{nullptr, &host};
    std::unique_ptr<Window> window;
    std::shared_ptr<OpenGLView> view;
    std::string xid;
    std::shared_ptr<InputFieldComponent> field;
    // Characters that reached the base layer.
    std::vector<int> typed;
    CharListeners::Callback countCharacters = [this](int unit) {
        typed.push_back(unit);
        return false;
    };
};

// Each shortcut is followed by its control character, which the field takes in place of the
// character it swallows: the letter typed next reaches the field. Expected texts, from "abc" with
// the caret at its end: select all then "h" replaces it; cut all leaves "h"; a copy of nothing
// selected leaves "abc" and "h" goes after it; a paste of "pq" goes before the "h".
TEST_F(FocusKeysWindow, AShortcutDoesNotSwallowTheNextTypedLetter)
{
    struct Case {
        bool selectAllFirst;
        const char* letter;
        int controlCharacter;
        const char* clipboard;  // null: left as it is
        const char* expected;
    };
    const Case cases[] = {
        {false, "a", 0x01, nullptr, "h"},
        {true, "x", 0x18, nullptr, "h"},
        {false, "c", 0x03, nullptr, "abch"},
        {false, "v", 0x16, "pq", "abcpqh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        if (c.clipboard != nullptr) {
            ASSERT_TRUE(SetClipboardText(c.clipboard));
        }
        field = FocusedField("abc");
        Step({"keydown", "ctrl"}, [&] { return keys.IsHeld(82); });
        if (c.selectAllFirst) Step({"key", "a"}, Pressed(1));
        typed.clear();
        Step({"key", c.letter}, Pressed(1));
        EXPECT_EQ(typed, std::vector<int>{c.controlCharacter});
        Step({"keyup", "ctrl"}, [&] { return !keys.IsHeld(82); });
        Step({"key", "h"}, Pressed(0));
        EXPECT_EQ(field->GetText(), c.expected);
        manager.SetKeyboardFocus(nullptr);
    }
}

}  // namespace
}  // namespace mrv
