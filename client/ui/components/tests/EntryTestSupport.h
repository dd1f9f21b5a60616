// Test helpers of the text entry components: component services with a focus holder that
// behaves as the interface runtime's (the old focus is told it lost focus, the new one that it
// gained it), a hand-made bitmap face and the key records of the keyboard capture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/KeyboardFocus.h"

namespace mrv::test {

class EntryServices : public IComponentServices, public IKeyboardFocusHolder {
public:
    SceneRenderer* ComponentRenderer() const override { return renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    IKeyboardFocusHolder* ComponentFocusHolder() override { return withHolder ? this : nullptr; }
    std::shared_ptr<Font> ComponentFont(int32_t) override { return font; }
    TextRenderer* ComponentTextRenderer() override { return text; }
    TextureManager* ComponentTextures() override { return textures; }
    const struct ComponentInput* ComponentFrameInput() override { return frameInput; }
    int32_t ComponentWindowHeight() override { return windowHeight; }

    void SetKeyboardFocus(const std::shared_ptr<IKeyboardFocus>& next) override
    {
        ++sets;
        std::shared_ptr<IKeyboardFocus> old = focus.lock();
        if (old != nullptr && old != next) {
            focus.reset();
            old->OnFocusLost();
        }
        focus = next;
        if (next != nullptr) next->OnFocusGained();
    }
    void ClearKeyboardFocus() override
    {
        ++clears;
        std::shared_ptr<IKeyboardFocus> old = focus.lock();
        focus.reset();
        if (old != nullptr) old->OnFocusLost();
    }

    bool withHolder = true;
    std::weak_ptr<IKeyboardFocus> focus;
    int32_t sets = 0;
    int32_t clears = 0;
    std::shared_ptr<Font> font;
    SceneRenderer* renderer = nullptr;
    TextRenderer* text = nullptr;
    TextureManager* textures = nullptr;
    const struct ComponentInput* frameInput = nullptr;
    int32_t windowHeight = 0;
};

// The client pointer the components of a test are given; the registered conversion maps it to
// the services and every other pointer to its client.
inline ClientApp* EntryClient()
{
    static char token;
    return reinterpret_cast<ClientApp*>(&token);
}
inline EntryServices*& CurrentEntryServices()
{
    static EntryServices* services = nullptr;
    return services;
}
inline void InstallEntryServices(EntryServices* services)
{
    CurrentEntryServices() = services;
    RegisterComponentServices([](ClientApp* client) -> IComponentServices* {
        if (client == EntryClient()) return CurrentEntryServices();
        return client;
    });
}

// A bitmap face: ASCII 33-126 advance 6, space 3, "*" 4, "W" 20; line height 10.
inline std::shared_ptr<FontFace> EntryFace()
{
    std::vector<uint8_t> widths(256, 0);
    for (int32_t c = 33; c <= 126; ++c) widths[size_t(c)] = 6;
    widths[' '] = 3;
    widths['*'] = 4;
    widths['W'] = 20;
    std::vector<uint8_t> r{0, 0};
    r.insert(r.end(), widths.begin(), widths.end());
    r.insert(r.end(), 512, 0);               // heights, tops
    r.insert(r.end(), {0, 64, 0, 64});       // atlas
    r.insert(r.end(), 1024, 0);              // cells
    r.insert(r.end(), {10, 0, 0, 8, 2, 1});  // line height, reserved, ascent, descent, divisor
    PacketT record(r.size());
    std::memcpy(record.Data(), r.data(), r.size());
    auto face = std::make_shared<FontFace>();
    EXPECT_TRUE(face->Decode(1, record));
    return face;
}

inline KeyEvent Key(int32_t code, uint32_t modifiers = 0) { return KeyEvent{code, 0, false, modifiers, 0}; }
inline KeyEvent Char(int32_t c) { return KeyEvent{-1, c, false, 0, 0}; }

}  // namespace mrv::test
