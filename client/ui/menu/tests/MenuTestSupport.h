// Test helpers of the option menu: a host whose answers the test sets, the menu's font
// (DejaVu Sans 13 over FreeType) and widths measured by the text tests' python script.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/DefaultsRecords.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv::test {

// A mouse press: button 0 left, 2 right.
struct MenuPress {
    int32_t button = 0;
    float x = 0.0f, y = 0.0f;
};

// A menu host without a running client: its answers come from public fields that a test sets
// directly, and what the menu sends back lands in fields the test can inspect. Pointers start null
// and the player list empty, so a test fills in just what its case needs. Press and Move script
// the mouse, and UseStandardConditions supplies the input conditions.
class MenuTestHost : public IMenuHost {
public:
    int32_t MainState() const override { return mainState; }
    int32_t LanguageIndex() const override { return language; }
    int32_t ModifierKeys() const override { return modifiers; }
    InterfaceManager* Interfaces() const override { return interfaces; }
    bool PendingMouseEvent(int32_t& button, int32_t& count, float& x, float& y) const override
    {
        // Without a press the outputs stay untouched. Asking does not consume the press: it is
        // reported again on each call until Move clears it.
        if (!press) return false;
        button = pressButton;
        count = 1;
        x = mouseX;
        y = mouseY;
        return true;
    }
    void MousePosition(float& x, float& y) const override
    {
        x = mouseX;
        y = mouseY;
    }
    void ScreenSize(int32_t& width, int32_t& height) const override
    {
        width = screenWidth;
        height = screenHeight;
    }
    const TaggedValueDefaults* InputConditions() const override { return conditions.get(); }
    const ClientDefaults* ObjectDefaults() const override { return &objectDefaults; }
    // Id 0 stands for the one test font and -1 for none; GetFont ignores the id it is given, so a
    // style with its own font id gets the same font.
    int32_t DefaultMenuFont() const override { return font != nullptr ? 0 : -1; }
    std::shared_ptr<Font> GetFont(int32_t) const override { return font; }
    TextureHandle GetSpriteTexture(int32_t spriteId) const override
    {
        // Counts each request, also one answered with a texture that is still alive, so a test can
        // tell whether the menu asks again.
        ++textureRequests;
        // The map holds weak references, so a texture lives only as long as someone keeps its
        // handle. While it lives, the same id returns the same handle; after that a new one is
        // made.
        std::weak_ptr<TextureEntry>& made = textures[spriteId];
        TextureHandle t = made.lock();
        if (t == nullptr) made = t = MakeTextureEntry(spriteId);
        return t;
    }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return world; }
    int32_t LocalPlayerIndex() const override { return localIndex; }
    int32_t RightsLevel() const override { return rights; }
    std::shared_ptr<SceneEntity> LocalPlayerEntity() const override { return localPlayer; }
    std::shared_ptr<SceneEntity> PlayerEntity(int32_t index) const override
    {
        return index >= 0 && size_t(index) < players.size() ? players[size_t(index)] : nullptr;
    }
    void ActivePlayerIndices(std::vector<int32_t>& out) const override
    {
        out.clear();
        // Indexes are slots in players, and empty slots are skipped: {A, null, B} gives 0 and 2.
        for (size_t i = 0; i < players.size(); ++i)
            if (players[i] != nullptr) out.push_back(int32_t(i));
    }
    void SetDestination(const WalkDestination& d) override { destination = d; }
    KeyedValueStore* KeyedValues() const override { return keyed; }
    MarkerEntityList* Markers() const override { return markers; }
    IScriptRunner* Scripts() const override { return scripts; }
    void PrintTeleCommand(int32_t level, int32_t x, int32_t z) override { console.push_back(TeleCommandText(level, x, z)); }
    bool SelectOpensMenu() const override { return selectOpensMenu; }
    int32_t WorldMapDragState() const override { return worldMapDrag; }
    void SetOptionMenuOpen(bool open) override { menuOpenFlag = open; }
    int32_t TickStamp() const override { return tick; }

    // Conditions: select and choose on a left press, open on a right press.
    void UseStandardConditions()
    {
        conditions = std::make_unique<TaggedValueDefaults>();
        conditions->condition1 = KindCondition(0);
        conditions->condition3 = KindCondition(2);
        conditions->condition4 = KindCondition(0);
    }
    // Builds the condition by way of its packet constructor, from three bytes: the kind and two
    // zeros.
    static std::unique_ptr<TaggedCondition> KindCondition(int32_t kind)
    {
        PacketT bytes(3);
        bytes.WriteI8(int8_t(kind));
        bytes.WriteU8(0);
        bytes.WriteU8(0);
        // Writing leaves the position at the end, so it is rewound for the constructor to read
        // from the first byte.
        bytes.Seek(0);
        return std::make_unique<KindLevelCondition>(bytes);
    }
    void Press(int32_t button, float x, float y)
    {
        press = true;
        pressButton = button;
        mouseX = x;
        mouseY = y;
    }
    // Also ends a press, so a test calls this between two clicks or to hover without a button.
    void Move(float x, float y)
    {
        press = false;
        mouseX = x;
        mouseY = y;
    }

    int32_t mainState = 30;
    int32_t language = 0;
    int32_t modifiers = 0;
    // While null, the menu's target-mode entries are null and UseOnPlayerByName returns at once.
    InterfaceManager* interfaces = nullptr;
    bool press = false;
    int32_t pressButton = 0;
    float mouseX = 0.0f, mouseY = 0.0f;
    int32_t screenWidth = 800, screenHeight = 600;
    // Null until UseStandardConditions runs or a test assigns its own.
    std::unique_ptr<TaggedValueDefaults> conditions;
    ClientDefaults objectDefaults;
    std::shared_ptr<Font> font;
    // Mutable because GetSpriteTexture is const yet has to count.
    mutable int32_t textureRequests = 0;
    // The textures handed out, so a test can share the menu's handle.
    mutable std::map<int32_t, std::weak_ptr<TextureEntry>> textures;
    std::shared_ptr<ServerConnection> world;
    int32_t localIndex = -1;
    int32_t rights = 0;
    std::shared_ptr<SceneEntity> localPlayer;
    std::vector<std::shared_ptr<SceneEntity>> players;
    mutable WalkDestination destination;
    KeyedValueStore* keyed = nullptr;
    MarkerEntityList* markers = nullptr;
    IScriptRunner* scripts = nullptr;
    std::vector<std::string> console;
    bool selectOpensMenu = false;
    int32_t worldMapDrag = 0;
    bool menuOpenFlag = false;
    int32_t tick = 0;
};

// DejaVu Sans 13 and the python script's measurements of texts in it.
class MenuFont {
    // Declared ahead of font, so it is destroyed after it; the font's face is opened from this
    // library.
    FreeTypeLibrary m_library;

public:
    static constexpr int kSize = 13;

    // Must succeed before Widths is used, as it sets the table path that Widths passes to the
    // script. The font is made before the script runs, so a false result can still leave font set.
    bool Load()
    {
        if (!CreateFreeTypeLibrary(m_library)) return false;
        auto face = std::make_shared<FontFace>();
        const std::vector<uint8_t> record = {2, 0, 0, 0, 0, uint8_t(kSize)};
        if (!face->Decode(0, *PacketOf(record))) return false;
        std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The face is installed before BuildGlyphs, which needs its outlines.
        face->InstallFace(FreeTypeFace::Open(m_library, 0, PacketOf(file), kSize));
        face->BuildGlyphs();
        font = std::make_shared<Font>(nullptr, face, nullptr);
        const std::string dir = ScratchDir();
        m_table = dir + "/menu13.txt";
        if (!RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + m_table + " " + dir + "/menu13.rgba")) return false;
        const ExpectedFace e = ReadExpectedFace(m_table);
        ascent = e.ascent;
        descent = e.descent;
        return e.ok;
    }

    // The script's widths of the texts, in order.
    std::vector<int> Widths(const std::vector<std::string>& texts) const
    {
        const std::string dir = ScratchDir();
        {
            // The inner scope closes the file, which flushes it before the script reads it.
            std::ofstream out(dir + "/menu_cases.txt");
            for (const std::string& t : texts) {
                std::string hex;
                char b[3];
                // Bytes go out as two hex digits each, so spaces and line breaks in a text cannot
                // split its line: "Ab" becomes 4162. The unsigned type keeps bytes from 0x80 up
                // from being sign-extended past two digits.
                for (unsigned char c : t) {
                    std::snprintf(b, sizeof b, "%02x", c);
                    hex += b;
                }
                // An empty text is written as "-", so the last field is still present.
                out << "measure 0 0 -1 0 0 0 " << (hex.empty() ? "-" : hex) << "\n";
            }
        }
        std::vector<int> widths;
        // A failed run returns an empty list, so a caller should check the size before indexing.
        if (!RunTextExpected("layout " + m_table + " " + dir + "/menu_cases.txt " + dir + "/menu_widths.txt")) {
            return widths;
        }
        std::ifstream in(dir + "/menu_widths.txt");
        for (int w; in >> w;) widths.push_back(w);
        return widths;
    }

    std::shared_ptr<Font> font;
    int ascent = 0;
    int descent = 0;

private:
    std::string m_table;
};

}  // namespace mrv::test
