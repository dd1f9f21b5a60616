// Item icons: the icon key, the count text and the object names over the standard content's
// objects served by the loopback content server into the definition manager, and icons drawn on
// Mesa: the standard stone block (the box model, built on real asset workers) rendered through
// the main geometry pass into a 36 x 32 sprite of the texture manager, read back from the atlas
// page and compared with object_sprite_expected.py's projection of the box.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/post/StandardPostEffects.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/ComponentText.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// Standard objects (tools/contentpack/standard/content.py).
constexpr int32_t kLantern = 0, kCoin = 1, kStoneBlock = 6, kStoneBlockNote = 7;
// Stack mode 2 (opcode 165): not stackable.
constexpr int32_t kFishingNet = 12;
// Widest distance from a pure value that still counts as pure: alpha 253 passes as opaque and 252
// does not, alpha 2 passes as transparent and 3 does not. The button test applies the same bound
// to colour channels.
constexpr int32_t kAlphaTolerance = 2;

std::unique_ptr<test::ServedDefinitions> ServeStandard()
{
    auto served = test::ServeAndLoad();
    // The function returns a value, so a fatal assertion can't be used here. A failure is
    // recorded, null is returned, and the SetUp of each fixture that shares the result turns the
    // null into a fatal failure for every test.
    EXPECT_NE(served, nullptr) << "the standard definitions were not served or did not load";
    return served;
}

TEST(ObjectSpriteKeys, PackingUnpackingAndApplying)
{
    // The shadow colour starts at bit 21: 0x302020 << 21 is 0x60404000000, which leaves 0xA03E3,
    // whose low 16 bits 0x03E3 are the object id 995. The next line shows that the appearance flag
    // alone is bit 20, so every flag and the colour take part in telling two icons apart.
    EXPECT_EQ(ObjectSprite::PackKey(995, 2, false, 0x302020), 0x604040A03E3);
    EXPECT_EQ(ObjectSprite::PackKey(995, 2, true, 0x302020), 0x604040A03E3 | 1 << 20);
    // A negative object id gives the key -1 whatever the other arguments are, here with each of
    // them set so that a stray bit would show.
    EXPECT_EQ(ObjectSprite::PackKey(-1, 3, true, 0xFFFFFF), -1);

    // Unpacking must give back each part that was packed, so a change of the bit layout has to be
    // made in both directions at once.
    const ObjectSprite::KeyParts parts = ObjectSprite::UnpackKey(0x604040A03E3 | 1 << 20);
    EXPECT_EQ(parts.objectId, 995);
    EXPECT_EQ(parts.outline, 2);
    EXPECT_TRUE(parts.appearance);
    EXPECT_EQ(parts.shadowColour, 0x302020u);

    // The count 40 and the cached key 77 are put in first so that the resets can be seen. Applying
    // a key sets the count to 1, as the key carries no count, and leaves the cached key at -1
    // rather than at the key just applied.
    GraphicComponent graphic(nullptr, 0);
    graphic.SetObjectCount(40);
    graphic.sprite.cachedKey = 77;
    ObjectSprite::ApplyKey(graphic, graphic.sprite, 0x604040A03E3 | 1 << 20);
    EXPECT_EQ(graphic.GetObjectId(), 995);
    EXPECT_EQ(graphic.GetObjectCount(), 1);
    EXPECT_EQ(graphic.sprite.wornByLocalPlayer, 1);
    EXPECT_EQ(graphic.sprite.outline, 2);
    EXPECT_EQ(graphic.sprite.shadowColour, 0x302020u);
    EXPECT_EQ(graphic.sprite.cachedKey, -1);
}

// Tests that only need object records. The served content and its manager are loaded once for the
// suite and shared, so a record loaded by one test is still there for the next, and each test
// loads the ones it needs itself so that it can also run alone.
class ServedObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_served = ServeStandard(); }
    static void TearDownTestSuite() { s_served.reset(); }
    void SetUp() override { ASSERT_NE(s_served, nullptr); }
    static DefinitionManager* Definitions() { return s_served->manager.get(); }
    // The object's record once loaded (the list answers pending first).
    static void Load(int32_t id)
    {
        // The list may return no entry at all or an entry whose record is still empty, so both
        // pointers are checked. The store has to be ticked for the request to be answered, which
        // is why this polls instead of calling once.
        ASSERT_TRUE(s_served->store->TickUntil([&] {
            const ArchiveStatus* status = nullptr;
            auto* record = Definitions()->Objects()->Get(id, &status);
            return record != nullptr && *record != nullptr;
        })) << id;
    }
    static inline std::unique_ptr<test::ServedDefinitions> s_served;
};

// The texts depend on the object's record as well as on count, mode and language, so the three
// records are loaded before any text is formatted.
TEST_F(ServedObjects, StackCountTexts)
{
    Load(kCoin);
    Load(kLantern);
    Load(kFishingNet);
    struct Case {
        int32_t object, count, mode, language;
        const char* text;
    };
    // Counts below 100000 are written in full, from there in thousands and from 10000000 in
    // millions, each with its own colour. The division cuts off: 9999999 / 1000 gives 9999K, not
    // 10M. Language 1 changes the thousands letter, 4 has none and 9 gives the same as 0. Mode 2
    // leaves out a single lantern or net but not a single coin, mode 1 shows the single ones too,
    // and mode 0 hides even five lanterns. A count or object of -1 gives an empty text.
    const Case cases[] = {
        {kCoin, 99999, 2, 0, "<col=00FFFF00>99999</col>"},
        {kCoin, 100000, 2, 0, "<col=00FFFFFF>100K</col>"},
        {kCoin, 100000, 2, 1, "<col=00FFFFFF>100T</col>"},
        {kCoin, 100000, 2, 4, "<col=00FFFFFF>100</col>"},
        {kCoin, 100000, 2, 9, "<col=00FFFFFF>100K</col>"},
        {kCoin, 9999999, 2, 0, "<col=00FFFFFF>9999K</col>"},
        {kCoin, 10000000, 2, 0, "<col=0000FF80>10M</col>"},
        {kCoin, 1, 2, 0, "<col=00FFFF00>1</col>"},
        {kCoin, -1, 2, 0, ""},
        {kLantern, 1, 2, 0, ""},
        {kLantern, 1, 1, 0, "<col=00FFFF00>1</col>"},
        {kLantern, 5, 2, 0, "<col=00FFFF00>5</col>"},
        {kLantern, 5, 0, 0, ""},
        {kFishingNet, 1, 2, 0, ""},
        {kFishingNet, 1, 1, 0, "<col=00FFFF00>1</col>"},
        {-1, 5, 1, 0, ""},
    };
    for (const Case& c : cases) {
        // A new component for each case, so no id or count is carried over from the case before.
        GraphicComponent graphic(nullptr, 0);
        graphic.SetObjectId(c.object);
        graphic.SetObjectCount(c.count);
        EXPECT_EQ(ObjectSprite::FormatStackCount(graphic, c.mode, Definitions(), c.language), c.text)
            << c.object << " x " << c.count << " mode " << c.mode << " language " << c.language;
    }
}

TEST_F(ServedObjects, NamesWithTheirCounts)
{
    Load(kCoin);
    Load(kLantern);
    Load(kFishingNet);
    struct Case {
        int32_t object, count;
        const char* text;
    };
    // A coin shows its count even at 1, while the lantern and the net show theirs only from 2.
    // Without a count the name comes bare, with no colour tags, and a count of -1 does the same
    // for the coin. Thousands are grouped with commas, so 999 and 1234567 cover both sides of the
    // first comma.
    const Case cases[] = {
        {kCoin, 1, "<col=ff9040>Copper coin</col> x <col=ffff00>1</col>"},
        {kCoin, 1234567, "<col=ff9040>Copper coin</col> x <col=ffff00>1,234,567</col>"},
        {kCoin, 999, "<col=ff9040>Copper coin</col> x <col=ffff00>999</col>"},
        {kCoin, -1, "Copper coin"},
        {kLantern, 1, "Lantern"},
        {kLantern, 2, "<col=ff9040>Lantern</col> x <col=ffff00>2</col>"},
        {kFishingNet, 1, "Fishing net"},
        {kFishingNet, 3, "<col=ff9040>Fishing net</col> x <col=ffff00>3</col>"},
    };
    for (const Case& c : cases) {
        TextComponent text(nullptr, 0);
        text.SetObjectId(c.object);
        text.SetObjectCount(c.count);
        // The string starts with text in it, so the comparison also proves that Build replaces
        // what was there and does not append to it.
        std::string out = "before";
        EXPECT_TRUE(ObjectNameText::Build(out, text, Definitions(), 0));
        EXPECT_EQ(out, c.text) << c.object << " x " << c.count;
    }
    // A component that was never given an object makes Build return false and leave the output
    // alone, so a caller can keep the text it already has.
    TextComponent none(nullptr, 0);
    std::string out = "kept";
    EXPECT_FALSE(ObjectNameText::Build(out, none, Definitions(), 0));
    EXPECT_EQ(out, "kept");
}

// The script's 32 rows (bottom first) of 36 classes, and the silhouette's area; with the shadow
// the post-processing chain adds.
std::vector<std::string> ExpectedCoverage(int32_t object, int32_t outline, double& area, bool shadow = false)
{
    // The script's path is put in single quotes because popen hands the command to a shell, where
    // a space in the path would split it. The third argument is passed only when the shadow is
    // wanted.
    const std::string command = std::string("python3 '") + MRV_OBJECT_SPRITE_EXPECTED + "' " + std::to_string(object) +
                                " " + std::to_string(outline) + (shadow ? " 1" : "");
    std::vector<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    // With no pipe the rows come back empty, and the callers' check for 32 rows reports it before
    // any row is indexed.
    if (pipe == nullptr) return rows;
    // A row is 36 characters and its line end, well inside the buffer. A line longer than 255
    // characters would arrive in pieces and count as several rows.
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string row(line);
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
        // The area line is taken out wherever it comes, so only coverage rows are counted below.
        // If the script prints none, area keeps the value the caller gave it.
        if (row.rfind("area ", 0) == 0) {
            area = std::stod(row.substr(5));
            continue;
        }
        rows.push_back(row);
    }
    // pclose waits for the script and returns its exit status, so a script that fails after
    // printing some rows is reported too.
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(rows.size(), size_t(ObjectSprite::kHeight)) << command;
    return rows;
}

// What a button reaches to render its icon: the fixture's renderer, workers and definitions.
class IconServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return reach.renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    bool ComponentIconServices(ObjectIconServices& out) override
    {
        // Hands out a copy of the structure. The pointers in it still belong to the fixture, which
        // must outlive the component that asks for them.
        out = reach;
        return true;
    }
    ObjectIconServices reach;
};

// The callback registered in the button test captures nothing, so it finds the test's services
// through this pointer.
IconServices* g_iconServices = nullptr;

// Renders icons with a real renderer and worker pool. An icon takes several frames: the store
// delivers records and models, the pool runs the build jobs, and RenderIcon is asked again in each
// frame until it answers Ready. The tests then read the pixels back from the atlas page and
// compare them with the script's rows.
class ObjectIcons : public test::Batch2DFixture {
protected:
    static void SetUpTestSuite() { s_served = ServeStandard(); }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr);
        test::Batch2DFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the lines below would use a renderer that may not have been made.
        if (HasFatalFailure()) return;
        m_renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        m_renderer->ModelGlobals().Initialise(*m_renderer);
        for (uint8_t feature : {uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            m_renderer->EffectBlocks().SetEnabled(feature, true);
        }
        // The count belongs to a process-wide list, so the old value is kept and TearDown puts it
        // back. Otherwise the 1 would stay for the tests that run after this one.
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        // The overlay goes over the object through the blitter's primitive program.
        ASSERT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_shaders = test::MakePrimitiveShaders(); })
                        .value);
        m_workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, AssetWorkerPool::kNoLimit);
        services.renderer = m_renderer.get();
        services.workers = m_workers.get();
        services.definitions = s_served->manager.get();
    }
    // This also runs when SetUp stopped half-way, hence the null checks. The order matters:
    // components go first because they hold icons and model requests, the workers stop while the
    // renderer still exists, and the base class, which owns the renderer, comes last.
    void TearDown() override
    {
        m_components.clear();
        m_effects = StandardPostEffects{};
        if (m_renderer) m_renderer->PostChain().ClearEffects();
        if (m_workers) m_workers->Shutdown();
        m_workers.reset();
        // The shaders were made inside ExecuteAndWait and are deleted the same way, because GL
        // objects can only be released where their context is current.
        if (m_shaders != nullptr) m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { delete m_shaders; });
        m_shaders = nullptr;
        if (m_renderer) {
            m_renderer->Textures().ResetPages();
            RendererDefinitionList::Instance().publishedCount.store(m_published);
        }
        test::Batch2DFixture::TearDown();
    }

    // The chain's eye adaptation and five effects with the default record over them, as the
    // renderer makes them when it starts.
    void AddStandardEffects()
    {
        PostProcessChain& chain = m_renderer->PostChain();
        // The effects may be added only once per test, as a second call would put another set on
        // the same chain.
        ASSERT_TRUE(chain.Effects().empty());
        ASSERT_TRUE(chain.CreateEyeAdaptation());
        bool made = false;
        m_effects = StandardPostEffects::AddTo(chain, &made);
        ASSERT_TRUE(made);
        // The stack gets its renderer before the reset, and the reset comes after the effects are
        // on the chain, so that the default record has both to work on.
        m_renderer->EnvironmentStack().SetRenderer(m_renderer.get());
        m_renderer->EnvironmentStack().Reset(&chain);
    }

    // Makes a component for one item of the object. The fixture keeps a reference as well, so
    // dropping the returned pointer alone does not destroy the component or free its icon.
    std::shared_ptr<GraphicComponent> Graphic(int32_t object, uint8_t outline = 0)
    {
        auto graphic = std::make_shared<GraphicComponent>(nullptr, 0);
        graphic->SetObjectId(object);
        graphic->SetObjectCount(1);
        graphic->sprite.outline = outline;
        m_components.push_back(graphic);
        return graphic;
    }

    // One frame in which the component renders its icon.
    const ArchiveStatus* Frame(GraphicComponent& graphic)
    {
        const ArchiveStatus* status = nullptr;
        // The base call is qualified because the Frame declared here hides the base class's
        // function of the same name. The status is filled in by the callback while the frame runs
        // and read once it is over.
        test::Batch2DFixture::Frame([&](Batch2D&) { status = graphic.RenderIcon(services, nullptr); });
        return status;
    }
    // Frames (with the content store and the workers stepping) until the icon is ready.
    bool FramesUntilReady(GraphicComponent& graphic)
    {
        // Each round steps the store, then the jobs, then draws one frame, so that work finished
        // in a round can be used by the frame of that same round. The result is false if the icon
        // is not ready within the limit.
        return s_served->store->TickUntil([&] {
            m_workers->PumpJobs();
            return Frame(graphic) == ArchiveStatus::Ready;
        }, 30000);
    }

    // The icon's 36 x 32 pixels from its atlas page, bottom row first.
    std::vector<test::Pixel> IconPixels(const TextureHandle& icon)
    {
        std::vector<test::Pixel> out;
        PageRect rect;
        // An icon without a place on a page gives an empty vector. The callers compare the size
        // with 36 x 32 before they index it.
        if (!TextureManager::PixelRect(icon, rect)) {
            ADD_FAILURE() << "the icon is not placed";
            return out;
        }
        const Texture_OGL* page = icon->page->PageTexture().get();
        const int32_t side = icon->page->Size();
        // glGetTexImage returns a whole level and not a part of it, so the full page is read and
        // the icon's rectangle is cut out below. The buffer relies on a pixel being exactly four
        // bytes.
        std::vector<test::Pixel> whole(size_t(side) * size_t(side));
        // The call waits for the work to finish, so the lambda can write into the local buffer by
        // reference.
        EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindTexture(GL_TEXTURE_2D, page->GetGLName());
                        glPixelStorei(GL_PACK_ALIGNMENT, 1);
                        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
                        glBindTexture(GL_TEXTURE_2D, 0);
                    }).value);
        for (int32_t row = 0; row < ObjectSprite::kHeight; ++row) {
            for (int32_t column = 0; column < ObjectSprite::kWidth; ++column) {
                // The page is side pixels wide, so the step from one icon row to the next is side
                // and not 36. For an icon placed at (40, 64), row 1 and column 2 are read from 65
                // * side + 42.
                out.push_back(whole[size_t(rect.y + row) * size_t(side) + size_t(rect.x + column)]);
            }
        }
        return out;
    }

    // Inside pixels opaque, outside ones transparent; the counts of each compared.
    void ExpectCoverage(const TextureHandle& icon, int32_t object, int32_t outline, bool shadow = false)
    {
        double area = 0.0;
        const std::vector<std::string> rows = ExpectedCoverage(object, outline, area, shadow);
        const std::vector<test::Pixel> pixels = IconPixels(icon);
        ASSERT_EQ(rows.size(), size_t(ObjectSprite::kHeight));
        ASSERT_EQ(pixels.size(), size_t(ObjectSprite::kWidth * ObjectSprite::kHeight));
        int32_t inside = 0, outside = 0, wrong = 0, opaque = 0;
        for (int32_t row = 0; row < ObjectSprite::kHeight; ++row) {
            ASSERT_EQ(rows[size_t(row)].size(), size_t(ObjectSprite::kWidth));
            for (int32_t column = 0; column < ObjectSprite::kWidth; ++column) {
                const char want = rows[size_t(row)][size_t(column)];
                const int32_t alpha = pixels[size_t(row * ObjectSprite::kWidth + column)][3];
                if (alpha >= 128) ++opaque;
                if (want == 'I') {
                    ++inside;
                    if (alpha < 255 - kAlphaTolerance) ++wrong;
                } else if (want == 'O') {
                    ++outside;
                    if (alpha > kAlphaTolerance) ++wrong;
                }
            }
        }
        // The zoom shows in the area: 1.08 times the zoom is 14 % (some 30 pixels) less of it.
        EXPECT_NEAR(double(opaque), area, 12.0) << "object " << object << " outline " << outline;
        // These two lower bounds keep the check from passing for nothing: if the script marked
        // nearly every pixel as edge, wrong would stay 0 whatever was drawn.
        EXPECT_GT(inside, 30) << "object " << object;
        EXPECT_GT(outside, 50) << "object " << object;
        // Builds a map for the failure message, the drawn icon on the left and the script's row on
        // the right: # for opaque, a dot for transparent and + for anything between.
        std::string drawn;
        for (int32_t row = 0; row < ObjectSprite::kHeight; ++row) {
            for (int32_t column = 0; column < ObjectSprite::kWidth; ++column) {
                const int32_t alpha = pixels[size_t(row * ObjectSprite::kWidth + column)][3];
                drawn += alpha >= 255 - kAlphaTolerance ? '#' : alpha <= kAlphaTolerance ? '.' : '+';
            }
            drawn += "  " + rows[size_t(row)] + "\n";
        }
        EXPECT_EQ(wrong, 0) << "object " << object << " outline " << outline << ", drawn (bottom row first):\n"
                            << drawn;
    }

    static inline std::unique_ptr<test::ServedDefinitions> s_served;
    std::unique_ptr<AssetWorkerPool> m_workers;
    std::vector<std::shared_ptr<GraphicComponent>> m_components;
    ObjectIconServices services;
    uint32_t m_published = 0;
    // Owned by the fixture through a raw pointer, since it has to be deleted inside ExecuteAndWait
    // and not by a destructor on the test's thread.
    PrimitiveShaderSet* m_shaders = nullptr;
    StandardPostEffects m_effects;
};

TEST_F(ObjectIcons, TheStoneBlockFillsItsProjectedOutlineAtBothZooms)
{
    // An unusual clip rectangle is set first, so that a render which left behind its own clip or a
    // default one would be caught by the comparisons below.
    m_renderer->SetClipRect(5, 6, 100, 120, true);
    const ClipRect clip = m_renderer->Clip();
    RenderTarget_OGL* first = nullptr;
    for (const uint8_t outline : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(outline));
        auto graphic = Graphic(kStoneBlock, outline);
        ASSERT_TRUE(FramesUntilReady(*graphic));
        // Waiting took any number of frames, but only one of them may have rendered the icon.
        EXPECT_EQ(graphic->sprite.renders, 1u);
        EXPECT_EQ(graphic->sprite.cachedKey, ObjectSprite::PackKey(kStoneBlock, outline, false, 0));
        ASSERT_NE(graphic->sprite.icon, nullptr);
        EXPECT_EQ(graphic->sprite.icon, m_renderer->Textures().GetTexture(graphic->sprite.cachedKey));
        EXPECT_EQ(graphic->sprite.objectModel.result, nullptr) << "the model request goes after the render";
        EXPECT_EQ(graphic->sprite.objectModel.job, nullptr);
        ExpectCoverage(graphic->sprite.icon, kStoneBlock, outline);

        // The targets: made once, 38 x 34 in formats 7 and 22; the 2-D state as it was.
        for (size_t slot : {size_t(0), size_t(1)}) {
            RenderTarget_OGL* target = m_renderer->IconTarget(slot).get();
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->GetColourTexture(0)->GetDesc().width, ObjectSprite::kTargetWidth);
            EXPECT_EQ(target->GetColourTexture(0)->GetDesc().height, ObjectSprite::kTargetHeight);
            EXPECT_EQ(target->GetColourTexture(0)->GetDesc().format, 7);
            ASSERT_NE(target->GetDepthTexture(), nullptr);
            EXPECT_EQ(target->GetDepthTexture()->GetDesc().format, 22);
        }
        // The first pass remembers the target's address and the second one compares with it, which
        // shows that an icon with another outline uses the same target again.
        if (first == nullptr) first = m_renderer->IconTarget(0).get();
        EXPECT_EQ(m_renderer->IconTarget(0).get(), first) << "acquired once";
        const ClipRect now = m_renderer->Clip();
        EXPECT_EQ(now.left, clip.left);
        EXPECT_EQ(now.top, clip.top);
        EXPECT_EQ(now.right, clip.right);
        EXPECT_EQ(now.bottom, clip.bottom);
        // The batch must be back on the fixture's own target and size, or whatever is drawn after
        // the icon in the frame would land in the wrong place.
        EXPECT_EQ(m_batch->TargetMode(), 2);
        EXPECT_EQ(m_batch->TargetWidth(), test::kSize);
        EXPECT_EQ(m_batch->TargetHeight(), test::kSize);
    }
}

TEST_F(ObjectIcons, ThePlayersPostProcessingPreferencesLeaveTheIconAsItIs)
{
    AddStandardEffects();
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    DOFOption depthOfField(nullptr, "DOF", 0, 1);
    BloomOption bloom(nullptr, "Bloom", 0, 3);
    AntialiasingModeOption antialiasing(nullptr, "AntialiasingMode", 0, 3);
    // Each preference on top of the ones before, as the options write the top record.
    struct Case {
        const char* name;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"defaults", [] {}},
        {"depth of field on", [&] { depthOfField.SetValue(1, *m_renderer, effects); }},
        {"bloom at level 3", [&] { bloom.SetValue(3, *m_renderer, effects); }},
        {"FXAA on", [&] { antialiasing.SetValue(3, *m_renderer, effects); }},
    };
    std::vector<test::Pixel> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.apply();
        // Counted after the preference is applied and again after the render, so a record that the
        // icon pushes for itself and does not pop is noticed.
        const size_t records = m_renderer->EnvironmentStack().Count();
        auto graphic = Graphic(kStoneBlock);
        ASSERT_TRUE(FramesUntilReady(*graphic));
        EXPECT_EQ(graphic->sprite.renders, 1u);
        EXPECT_EQ(m_renderer->EnvironmentStack().Count(), records);
        ExpectCoverage(graphic->sprite.icon, kStoneBlock, 0, true);
        const std::vector<test::Pixel> pixels = IconPixels(graphic->sprite.icon);
        ASSERT_EQ(pixels.size(), size_t(ObjectSprite::kWidth * ObjectSprite::kHeight));
        // The icon made under the defaults becomes the reference. The later ones must match it in
        // every channel of every pixel, with no tolerance.
        if (first.empty()) {
            first = pixels;
        } else {
            size_t differing = 0;
            for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != first[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "pixels unlike the icon under the defaults";
        }
        // The next icon is rendered anew.
        graphic.reset();
        // All the cases have the same icon key. If the components and pages were kept, the texture
        // manager would serve the first icon again, the render count would be 0 and the preference
        // would not be tested at all.
        m_components.clear();
        m_renderer->Textures().ResetPages();
    }
}

TEST_F(ObjectIcons, ANoteDrawsItsLinkSmallerOverTheSheet)
{
    auto note = Graphic(kStoneBlockNote);
    ASSERT_TRUE(FramesUntilReady(*note));
    // The note is built from a second model besides the object's own, and that request must be
    // dropped after the render too.
    EXPECT_EQ(note->sprite.templateModel.result, nullptr);

    ExpectCoverage(note->sprite.icon, kStoneBlockNote, 0);
}

TEST_F(ObjectIcons, OneObjectCountOutlineAndColourShareOneIcon)
{
    auto a = Graphic(kStoneBlock);
    auto b = Graphic(kStoneBlock);
    ASSERT_TRUE(FramesUntilReady(*a));
    const size_t pages = m_renderer->Textures().Pages().size();
    // One frame is enough for the second component: its key is the same, so the icon is found
    // without a model request or a render, and no page is added.
    EXPECT_EQ(Frame(*b), ArchiveStatus::Ready) << "served from the texture manager";
    EXPECT_EQ(b->sprite.renders, 0u);
    EXPECT_EQ(b->sprite.icon, a->sprite.icon);
    EXPECT_EQ(m_renderer->Textures().Pages().size(), pages);

    // Another shadow colour is another icon.
    auto c = Graphic(kStoneBlock);
    // The colour is part of the key, so this component misses the icon the other two share and has
    // to render its own.
    c->sprite.shadowColour = 0x302020;
    ASSERT_TRUE(FramesUntilReady(*c));
    EXPECT_EQ(c->sprite.renders, 1u);
    EXPECT_NE(c->sprite.icon, a->sprite.icon);
}

TEST_F(ObjectIcons, AButtonRendersItsObjectsIconBeforeDrawingAndDrawsItOverItsRectangle)
{
    IconServices reach;
    reach.reach = services;
    g_iconServices = &reach;
    RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_iconServices; });
    auto button = std::make_shared<ButtonComponent>(nullptr, 0);
    // The registered callback ignores the client it is given, so any non-null address will do
    // here. It is never a real ClientApp and must not be used as one.
    button->client = reinterpret_cast<ClientApp*>(&reach);
    // The button is as large as the icon, so one icon pixel covers one screen pixel and the
    // script's rows can be compared directly.
    button->width = ObjectSprite::kWidth;
    button->height = ObjectSprite::kHeight;
    button->colour = 0xffffff;
    button->showObjectIcon = true;
    button->nameTextFlag = false;
    button->SetObjectId(kStoneBlock);
    button->SetObjectCount(1);

    const bool rendered = s_served->store->TickUntil([&] {
        m_workers->PumpJobs();
        test::Batch2DFixture::Frame([&](Batch2D&) { button->PreDraw(); });
        // The button makes its sprite on its own, and the sprite gets its texture only some frames
        // later, so both pointers are checked in turn.
        return button->icon != nullptr && button->icon->icon != nullptr;
    }, 30000);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(button->icon->renders, 1u);
    EXPECT_EQ(button->icon->colour, 0xFFFFFFu);

    constexpr int32_t kX = 100, kY = 60;
    test::Batch2DFixture::Frame([&](Batch2D& batch) {
        ComponentDrawArgs args;
        args.batch = &batch;
        args.x = kX;
        args.y = kY;
        button->Draw(args);
    });
    RegisterComponentServices(nullptr);
    g_iconServices = nullptr;
    const std::vector<test::Pixel> pixels = Pixels();
    double area = 0.0;
    const std::vector<std::string> rows = ExpectedCoverage(kStoneBlock, 0, area);
    ASSERT_EQ(rows.size(), size_t(ObjectSprite::kHeight));
    int32_t wrong = 0, inside = 0;
    // The script counts rows from the bottom and the screen from the top: row 0 is read at y = 60
    // + 32 - 1 = 91 and row 31 at y = 60.
    for (int32_t row = 0; row < ObjectSprite::kHeight; ++row) {
        for (int32_t column = 0; column < ObjectSprite::kWidth; ++column) {
            // The icon's bottom row is the rectangle's bottom row.
            const test::Pixel p = At(pixels, kX + column, kY + ObjectSprite::kHeight - 1 - row);
            // The screen shows the icon blended over black, so coverage is judged by the brightest
            // colour channel instead of by alpha.
            const int32_t strongest = std::max({p[0], p[1], p[2]});
            const char want = rows[size_t(row)][size_t(column)];
            const bool bad = (want == 'I' && strongest <= kAlphaTolerance) || (want == 'O' && strongest > kAlphaTolerance);
            inside += want == 'I' ? 1 : 0;
            // wrong goes up for bad pixels only, because the increment is behind the &&. The first
            // eight are listed one by one and the rest are just counted, which keeps a complete
            // mismatch readable.
            if (bad && ++wrong <= 8) {
                ADD_FAILURE() << want << " at icon (" << column << ", " << row << "): " << int(p[0]) << " " << int(p[1])
                              << " " << int(p[2]);
            }
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(wrong, 0) << "lit box inside its outline, the black target outside it";
}

TEST_F(ObjectIcons, DeviceLossDropsTheModelRequestsAndKeepsTheIcon)
{
    auto graphic = Graphic(kStoneBlock);
    ASSERT_TRUE(FramesUntilReady(*graphic));
    const TextureHandle icon = graphic->sprite.icon;
    EXPECT_TRUE(graphic->sprite.IsRegistered());
    EXPECT_EQ(graphic->sprite.GetGroup(), ObjectSprite::kDeviceGroup);

    // A request in flight for another object, then the loss.
    auto other = Graphic(kStoneBlockNote);
    // The first frame can only start the note's request, so the sprite is now waiting for a model.
    EXPECT_NE(Frame(*other), ArchiveStatus::Ready);
    // The finished sprite dropped its own request after rendering, so it is given the note's. Both
    // sprites then have something to lose, which the next line makes sure of.
    graphic->sprite.objectModel = other->sprite.objectModel;
    ASSERT_TRUE(graphic->sprite.objectModel.job != nullptr || graphic->sprite.objectModel.result != nullptr);
    for (ObjectSprite* sprite : {&graphic->sprite, &other->sprite}) {
        sprite->OnDeviceReset(1);
        EXPECT_TRUE(sprite->objectModel.job != nullptr || sprite->objectModel.result != nullptr)
            << "phase 1 keeps them";
        // The loss itself drops the requests, both the job under way and a result already
        // delivered.
        sprite->OnDeviceLost();
        EXPECT_EQ(sprite->objectModel.job, nullptr);
        EXPECT_EQ(sprite->objectModel.result, nullptr);
        EXPECT_EQ(sprite->templateModel.job, nullptr);
    }
    // The finished icon and its key survive the loss, so the sprite still holds what it rendered
    // before.
    EXPECT_EQ(graphic->sprite.icon, icon);
    EXPECT_EQ(graphic->sprite.cachedKey, ObjectSprite::PackKey(kStoneBlock, 0, false, 0));
}

}  // namespace
}  // namespace mrv
