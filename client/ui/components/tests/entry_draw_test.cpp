// The list rows, the closed box and the input field drawn through the real 2-D batch on Mesa
// with DejaVu Sans 24 and read back; colours, places and the caret from text_entry_expected.py.
// The field's hint comes from a script the assembler wrote, run by the real script system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureManager.h"
#include "client/config/DefinitionLists.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/Interface.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/ScriptEvent.h"
#include "client/ui/components/tests/EntryTestSupport.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using K = InputFieldComponent;

constexpr int32_t kFontSize = 24;
constexpr uint32_t kOwnColour = 0xFFC0FF;

std::vector<uint8_t> FileBytes(const char* path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

using Figures = std::map<std::string, std::vector<int32_t>>;

Figures ExpectedFigures()
{
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_entry");
    const std::string command = "/usr/bin/python3 -B " MRV_ENTRY_EXPECTED " " MRV_DEJAVU_SANS " " +
                                std::to_string(kFontSize) + " " + dir + " 2>&1";
    Figures out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    EXPECT_EQ(pclose(pipe), 0) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        int32_t v;
        while (words >> v) out[name].push_back(v);
    }
    return out;
}

std::shared_ptr<PacketT> PacketOf(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    if (!bytes.empty()) std::memcpy(packet->Data(), bytes.data(), bytes.size());
    return packet;
}

bool Near(const test::Pixel& p, int32_t r, int32_t g, int32_t b)
{
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}
std::string Show(const test::Pixel& p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}
// Red ink covers most of the pixel (the icon's edge columns are filtered with the page around it).
bool IsRed(const test::Pixel& p) { return p[0] > p[1] + 80 && p[0] > p[2] + 80; }

class EntryDrawTest : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        auto face = std::make_shared<FontFace>();
        auto record = PacketOf({2, 0, 0, 0, 0, uint8_t(kFontSize)});
        ASSERT_TRUE(face->Decode(100, *record));
        face->InstallFace(FreeTypeFace::Open(m_library, 0, PacketOf(FileBytes(MRV_DEJAVU_SANS)), kFontSize));
        face->BuildGlyphs();
        m_services.font = std::make_shared<Font>(&textures, face, nullptr);
        ASSERT_NE(m_services.font->GetTexture(), nullptr);
        m_services.text = &m_text;
        m_services.textures = &textures;
        m_services.renderer = m_renderer.get();
        test::InstallEntryServices(&m_services);
        const std::vector<uint8_t> black(16 * 16 * 4, 0);
        std::vector<uint8_t> red(16 * 16 * 4, 0);
        for (size_t i = 0; i < red.size(); i += 4) {
            red[i] = 255;
            red[i + 3] = 255;
        }
        std::vector<uint8_t> opaqueBlack = black;
        for (size_t i = 3; i < opaqueBlack.size(); i += 4) opaqueBlack[i] = 255;
        m_black = textures.CreateTexture(opaqueBlack.data(), 16, 16, 0, {});
        m_red = textures.CreateTexture(red.data(), 16, 16, 0, {});
        ASSERT_NE(m_black, nullptr);
        ASSERT_NE(m_red, nullptr);
        m_figures = ExpectedFigures();
    }
    void TearDown() override
    {
        m_black.reset();
        m_red.reset();
        test::InstallEntryServices(nullptr);
        m_services.font.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    void UseTexture(SpriteRef& sprite, const TextureHandle& texture, int64_t key)
    {
        sprite.spriteId = 1;
        sprite.key = key;
        sprite.texture = texture;
    }
    std::vector<test::Pixel> DrawComponent(Component& c, int32_t x, int32_t y, float seconds = 0.0f)
    {
        Frame([&](Batch2D& batch) {
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = x;
            args.y = y;
            args.seconds = seconds;
            c.Draw(args);
        });
        return Pixels();
    }
    const std::vector<int32_t>& Figure(const std::string& name)
    {
        static const std::vector<int32_t> none;
        auto it = m_figures.find(name);
        EXPECT_NE(it, m_figures.end()) << name;
        return it != m_figures.end() ? it->second : none;
    }
    std::shared_ptr<DropDownComponent> List(uint8_t maxSelections)
    {
        auto d = std::make_shared<DropDownComponent>(nullptr, 0);
        d->self = d;
        d->client = test::EntryClient();
        d->width = 150;
        d->height = 130;
        d->rowHeight = 30;
        d->maxSelections = maxSelections;
        d->colour = kOwnColour;
        d->textStyle.fontId = 1;
        SpriteRef& frame = d->listFrameSprite;
        UseTexture(frame, m_black, 900);
        frame.borderLeft = frame.borderTop = frame.borderRight = frame.borderBottom = 5;
        for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(d->AddEntry("IIII", i));
        return d;
    }
    // The pixel of the box farthest from the background colour.
    static test::Pixel Ink(const std::vector<test::Pixel>& pixels, int32_t x0, int32_t y0, int32_t w, int32_t h,
                           const int32_t back[3])
    {
        test::Pixel best{};
        int32_t bestDistance = -1;
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                const test::Pixel p = At(pixels, x, y);
                const int32_t d = std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]);
                if (d > bestDistance) {
                    bestDistance = d;
                    best = p;
                }
            }
        }
        return best;
    }

    FreeTypeLibrary m_library;
    TextRenderer m_text;
    test::EntryServices m_services;
    TextureHandle m_black, m_red;
    Figures m_figures;
};

TEST_F(EntryDrawTest, ListRowsTakeTheirStateColoursModulatedByTheComponent)
{
    auto d = List(1);
    ASSERT_TRUE(d->SelectEntry(1, true, false));
    d->SetEntryEnabled(2, false);
    d->hoveredSlot = 0;
    const std::vector<test::Pixel> pixels = DrawComponent(*d, 10, 10);
    for (const char* name : {"row_hovered", "row_selected", "row_disabled", "row_plain"}) {
        const std::vector<int32_t>& f = Figure(name);
        ASSERT_EQ(f.size(), 11u) << name;
        const int32_t x = f[0], top = f[1], w = f[2], h = f[3];
        const int32_t back[3] = {f[5], f[6], f[7]};
        // The row's right end holds no text: the background alone.
        const test::Pixel plain = At(pixels, x + w - 3, top + h / 2);
        EXPECT_TRUE(Near(plain, back[0], back[1], back[2])) << name << ": " << Show(plain);
        const test::Pixel ink = Ink(pixels, x, top, w / 2, h, back);
        EXPECT_TRUE(Near(ink, f[8], f[9], f[10])) << name << ": " << Show(ink);
    }

    // Two of two selected: the other rows are drawn in the disabled text colour.
    auto full = List(2);
    full->SelectEntry(1, true, false);
    full->SelectEntry(3, true, false);
    const std::vector<test::Pixel> fullPixels = DrawComponent(*full, 10, 10);
    const std::vector<int32_t>& row0 = Figure("row_hovered");
    const std::vector<int32_t>& want = Figure("full_unselected_text");
    ASSERT_EQ(want.size(), 3u);
    const int32_t black[3] = {0, 0, 0};
    const test::Pixel ink = Ink(fullPixels, row0[0], row0[1], row0[2] / 2, row0[3], black);
    EXPECT_TRUE(Near(ink, want[0], want[1], want[2])) << Show(ink);
}

TEST_F(EntryDrawTest, RightAlignedEntrySpriteSitsInsideTheTextArea)
{
    // A row: the icon ends 3 pixels before the end of the text area.
    auto d = List(1);
    d->textStyle.alignX = 2;
    d->entries[0].text.clear();
    d->SetEntrySprite(0, 7);
    d->spriteRecords[0].key = 901;
    d->spriteRecords[0].texture = m_red;
    const std::vector<test::Pixel> rows = DrawComponent(*d, 10, 10);
    const std::vector<int32_t>& f = Figure("row_icon");
    ASSERT_EQ(f.size(), 5u);
    const int32_t midY = (f[2] + f[3]) / 2;
    EXPECT_FALSE(IsRed(At(rows, f[0] - 1, midY)));
    EXPECT_TRUE(IsRed(At(rows, f[0], midY)));
    EXPECT_TRUE(IsRed(At(rows, f[1] - 1, midY)));
    EXPECT_FALSE(IsRed(At(rows, f[1], midY)));
    EXPECT_EQ(f[4] - f[1], 3);

    // The closed box: the same 3 pixels, the icon ih - 6 square at iy + 3.
    auto box = std::make_shared<DropDownComponent>(nullptr, 0);
    box->self = box;
    box->client = test::EntryClient();
    box->width = 150;
    box->height = 30;
    box->visibleRows = 3;
    box->textStyle.alignX = 2;
    UseTexture(box->boxSprite, m_black, 902);
    UseTexture(box->listFrameSprite, m_black, 903);
    ASSERT_TRUE(box->AddEntry("", 0));
    box->SetEntrySprite(0, 7);
    box->spriteRecords[0].key = 904;
    box->spriteRecords[0].texture = m_red;
    const std::vector<test::Pixel> closed = DrawComponent(*box, 10, 200);
    const std::vector<int32_t>& b = Figure("box_icon");
    ASSERT_EQ(b.size(), 5u);
    const int32_t boxMid = (b[2] + b[3]) / 2;
    EXPECT_FALSE(IsRed(At(closed, b[0] - 1, boxMid)));
    EXPECT_TRUE(IsRed(At(closed, b[0], boxMid)));
    EXPECT_TRUE(IsRed(At(closed, b[1] - 1, boxMid)));
    EXPECT_FALSE(IsRed(At(closed, b[1], boxMid)));
    EXPECT_FALSE(IsRed(At(closed, (b[0] + b[1]) / 2, b[2] - 1)));
    EXPECT_TRUE(IsRed(At(closed, (b[0] + b[1]) / 2, b[2])));
    EXPECT_TRUE(IsRed(At(closed, (b[0] + b[1]) / 2, b[3] - 1)));
    EXPECT_FALSE(IsRed(At(closed, (b[0] + b[1]) / 2, b[3])));
    EXPECT_EQ(b[4] - b[1], 3);
}

// The closed box and its arrow multiply their own block's colour and opacity with the component's,
// channel by channel a x b / 255, as the open list's frame does. Over white texels the box block
// 0x808080 under the component's 0xFFC0FF gives 128, 96, 128 (192 x 128 / 255 = 96.4) and the arrow
// block 0x00FF00 gives 0, 192, 0; at block opacity 0 the arrow leaves the box showing.
TEST_F(EntryDrawTest, TheClosedBoxAndItsArrowTakeTheirBlockColours)
{
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    TextureHandle whiteTexture = m_renderer->Textures().CreateTexture(white.data(), 16, 16, 0, {});
    ASSERT_NE(whiteTexture, nullptr);
    auto box = std::make_shared<DropDownComponent>(nullptr, 0);
    box->self = box;
    box->client = test::EntryClient();
    box->width = 150;
    box->height = 30;
    box->visibleRows = 3;
    box->colour = kOwnColour;
    box->arrowSize = 10;
    box->arrowMargin = 40;  // keeps the arrow away from the box's filtered edge texels
    UseTexture(box->boxSprite, whiteTexture, 906);
    box->boxSprite.colour = 0x808080;
    UseTexture(box->arrowSprite, whiteTexture, 907);
    box->arrowSprite.colour = 0x00FF00;
    UseTexture(box->listFrameSprite, m_black, 908);
    // The box away from the arrow; the arrow's 10-pixel square at x 110 (10 + 150 - 10 - 40), y 210.
    std::vector<test::Pixel> pixels = DrawComponent(*box, 10, 200);
    const test::Pixel plain = At(pixels, 40, 215);
    EXPECT_TRUE(Near(plain, 128, 96, 128)) << Show(plain);
    const test::Pixel arrow = At(pixels, 115, 215);
    EXPECT_TRUE(Near(arrow, 0, 192, 0)) << Show(arrow);
    box->arrowSprite.alpha = 0;
    pixels = DrawComponent(*box, 10, 200);
    const test::Pixel hidden = At(pixels, 115, 215);
    EXPECT_TRUE(Near(hidden, 128, 96, 128)) << Show(hidden);
    whiteTexture.reset();
}

class EntryFieldDrawTest : public EntryDrawTest {
protected:
    std::shared_ptr<InputFieldComponent> Field(int32_t mode)
    {
        auto f = std::make_shared<InputFieldComponent>(nullptr, 0);
        f->self = f;
        f->client = test::EntryClient();
        f->width = 150;
        f->height = 30;
        f->SetInputMode(0, mode, 0);
        UseTexture(f->background, m_black, 905);
        f->background.borderLeft = f->background.borderTop = f->background.borderRight = f->background.borderBottom = 2;
        ComponentInput idle;
        f->HandleInput(idle, 10, 150);
        return f;
    }
};

TEST_F(EntryFieldDrawTest, RefusedAmountDigitTurnsTheCaretRed)
{
    auto f = Field(3);
    f->GainFocus();
    for (char c : std::string("12km5")) f->HandleKey(test::Char(c));
    ASSERT_EQ(f->GetText(), "12M");
    ASSERT_EQ(f->inputState, K::kRefused);
    const std::vector<test::Pixel> pixels = DrawComponent(*f, 10, 150);
    const std::vector<int32_t>& c = Figure("caret");
    ASSERT_EQ(c.size(), 6u);
    for (int32_t dy : {0, c[2] / 2, c[2] - 1}) {
        const test::Pixel p = At(pixels, c[0], c[1] + dy);
        EXPECT_TRUE(Near(p, c[3], c[4], c[5])) << dy << ": " << Show(p);
    }
    EXPECT_FALSE(IsRed(At(pixels, c[0], c[1] + c[2]))) << "the caret is 0.9 of the line";
}

// The selection highlight of colour -1 takes the component's colour and its alpha; another
// colour is modulated with the component's colour alone. The text's own alpha is 0, so that only
// the highlight shows over the black frame.
TEST_F(EntryFieldDrawTest, TheSelectionHighlightOfColourMinusOneTakesTheComponentsAlpha)
{
    struct Case {
        const char* figure;
        uint32_t selection;
    } cases[] = {{"selection_own", 0xFFFFFFFFu}, {"selection_default", 0x77777777u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        auto f = Field(0);
        f->colour = 0x0000FF;
        f->alpha = 128;
        f->textStyle.alpha = 0;
        f->selectionColour = c.selection;
        f->SetText("MMMM");
        f->GainFocus();
        f->HandleKey(test::Key(K::kKeyA, K::kShortcutModifiers));
        const std::vector<test::Pixel> pixels = DrawComponent(*f, 10, 150);
        const std::vector<int32_t>& e = Figure(c.figure);
        ASSERT_EQ(e.size(), 5u);
        const test::Pixel p = At(pixels, e[0], e[1]);
        EXPECT_TRUE(Near(p, e[2], e[3], e[4])) << Show(p);
    }
}

// The scroll bar's sub-block as the field's record carries it (version 6): enabled, not
// auto-hidden, 16 thick, arrows 10 long, then the track, arrow and thumb blocks, each with its
// colour and transparency (alpha = 255 - transparency) and no borders.
std::vector<uint8_t> ScrollBarBlock(const uint32_t colours[3], const uint8_t transparencies[3])
{
    std::vector<uint8_t> bytes = {1, 0, 16, 10};
    for (int32_t part = 0; part < 3; ++part) {
        const uint32_t c = colours[part];
        const uint8_t block[] = {0, 0, 0, uint8_t(part + 1),  // sprite id
                                 0, 0,                        // rotation
                                 0,                           // tiled, key flag
                                 transparencies[part],
                                 0,           // outline
                                 0, 0, 0, 0,  // shadow colour
                                 0, 0,        // flips
                                 uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c),
                                 0,  // flag 4
                                 0, 0, 0, 0};
        bytes.insert(bytes.end(), std::begin(block), std::end(block));
    }
    return bytes;
}

// Each part of a scroll bar is tinted by its own block over white texels: the track green
// (0, 255, 0), the arrows red, the thumb white at alpha 255 - 127 = 128 over the green track,
// 255 x 128 / 255 + 0 = 128 in red and blue. A field 150 x 100 at (10, 150) with 2-pixel
// borders has its text area at (14, 154), 142 x 92, so the bar is x 140..155, y 154..245: back
// arrow y 154..163, forward arrow (turned by pi) 236..245, and the 72-pixel track between
// them. Twelve lines put the thumb at the end (the caret's line is kept in view), shorter
// than the track: it ends at 235 and starts well after 170.
TEST_F(EntryFieldDrawTest, TheScrollBarPartsTakeTheirBlocksColourAndOpacity)
{
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    TextureHandle whiteTexture = m_renderer->Textures().CreateTexture(white.data(), 16, 16, 0, {});
    ASSERT_NE(whiteTexture, nullptr);
    auto f = Field(0);
    f->height = 100;
    f->textStyle.maxLines = 20;
    const uint32_t colours[3] = {0x00FF00, 0xFF0000, 0xFFFFFF};
    const uint8_t transparencies[3] = {0, 0, 127};
    const std::vector<uint8_t> block = ScrollBarBlock(colours, transparencies);
    auto packet = PacketOf(block);
    f->scrollBar.Read(*packet, 6);
    ASSERT_FALSE(packet->Failed());
    ASSERT_EQ(packet->Remaining(), 0u);
    UseTexture(f->scrollBar.track, whiteTexture, 910);
    UseTexture(f->scrollBar.arrow, whiteTexture, 911);
    UseTexture(f->scrollBar.thumb, whiteTexture, 912);
    f->SetText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    ComponentInput idle;
    f->HandleInput(idle, 10, 150);
    const std::vector<test::Pixel> pixels = DrawComponent(*f, 10, 150);
    struct Pick {
        const char* part;
        int32_t y;
        int32_t rgb[3];
    };
    for (const Pick& p : {Pick{"track", 170, {0, 255, 0}}, Pick{"back arrow", 158, {255, 0, 0}},
                          Pick{"forward arrow", 240, {255, 0, 0}}, Pick{"thumb", 233, {128, 255, 128}}}) {
        const test::Pixel got = At(pixels, 148, p.y);
        EXPECT_TRUE(Near(got, p.rgb[0], p.rgb[1], p.rgb[2])) << p.part << ": " << Show(got);
    }
    whiteTexture.reset();
}

// One script under every id.
class OneScript final : public IScriptCache {
public:
    explicit OneScript(const std::string& text) : m_text(text) {}
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        if (!m_script) {
            PacketT group = test::GroupOf(test::Assemble(m_text));
            m_script = std::make_shared<Script>(id);
            EXPECT_EQ(Script::Decode(*m_script, group, nullptr), ArchiveStatus::Ready);
        }
        out = m_script;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

private:
    std::string m_text;
    std::shared_ptr<Script> m_script;
};

class QuietClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { ADD_FAILURE() << text; }
    InterfaceList* Interfaces() override { return interfaces; }
    InterfaceList* interfaces = nullptr;
};

// Interface 1: the record packer's group 1, its five components.
GroupTable PackedGroupOne()
{
    GroupTable table;
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        PacketT packet(bytes.size());
        if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

// A hook script gives the field, component 2 of interface 1, its hint and colour
// (SetInputFieldPlaceholder, 523): the empty unfocused field draws it.
TEST_F(EntryFieldDrawTest, TheHintAScriptGivesIsDrawnWhileTheFieldIsEmptyAndUnfocused)
{
    test::ValueRegistry registry;
    const test::OpTable table = test::OpTableWith({});
    OneScript scripts("script \"hint\"\npush_string \"IIII\"\npush_int 0x77777700\npush_int 255\npush_int 0x10002\n"
                      "op 523 0\nreturn\n");
    const GroupTable groups = PackedGroupOne();
    ClientApp* const none = nullptr;
    InterfaceList interfaces(nullptr, &groups, nullptr, BindComponentCreator(&none));
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Interface> one = interfaces.GetInterface(status, 1, false);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_GT(one->slots.size(), 2u);
    QuietClient client;
    client.interfaces = &interfaces;
    ScriptSystem system{&scripts, &client};
    system.SetOpTable(&table);
    auto f = Field(0);
    f->interfaceId = 1;
    f->componentIndex = 2;
    one->slots[2].component = f;
    ASSERT_TRUE(f->hintText.empty());
    const std::vector<int32_t>& h = Figure("hint");
    ASSERT_EQ(h.size(), 7u);
    const int32_t black[3] = {0, 0, 0};
    EXPECT_FALSE(Near(Ink(DrawComponent(*f, 10, 150), h[0], h[1], h[2], h[3], black), h[4], h[5], h[6]))
        << "no hint before the script";
    // The hook runs on another component of the interface: the script names the field by id.
    ComponentHook record;
    record.scriptId = 1;
    system.RaiseEvent(ScriptEvent::ForHook(f, &record));
    EXPECT_EQ(f->hintText, "IIII");
    EXPECT_EQ(f->hintColour, 0x777777FFu);
    const test::Pixel hint = Ink(DrawComponent(*f, 10, 150), h[0], h[1], h[2], h[3], black);
    EXPECT_TRUE(Near(hint, h[4], h[5], h[6])) << Show(hint);
}

TEST_F(EntryFieldDrawTest, HintWhileEmptyAndUnfocusedAndTheCaretBlink)
{
    auto f = Field(0);
    f->hintText = "IIII";
    const std::vector<int32_t>& h = Figure("hint");
    ASSERT_EQ(h.size(), 7u);
    const int32_t black[3] = {0, 0, 0};
    const test::Pixel hint = Ink(DrawComponent(*f, 10, 150), h[0], h[1], h[2], h[3], black);
    EXPECT_TRUE(Near(hint, h[4], h[5], h[6])) << Show(hint);

    // Focused: no hint, the caret at the origin while the phase is at most 0.6 of 1.2 s.
    f->GainFocus();
    const std::vector<int32_t>& c = Figure("caret_empty");
    ASSERT_EQ(c.size(), 6u);
    struct Step {
        float seconds;
        bool shown;
    } steps[] = {{0.6f, true}, {0.05f, false}, {0.5f, false}, {0.1f, true}};
    for (const Step& s : steps) {
        const std::vector<test::Pixel> pixels = DrawComponent(*f, 10, 150, s.seconds);
        const test::Pixel p = At(pixels, c[0], c[1] + c[2] / 2);
        EXPECT_EQ(Near(p, c[3], c[4], c[5]), s.shown) << f->caretPhase << ": " << Show(p);
        EXPECT_FALSE(Near(Ink(pixels, h[0] + 2, h[1], h[2] - 2, h[3], black), h[4], h[5], h[6])) << "no hint";
    }
}

}  // namespace
}  // namespace mrv
