// The appearance model's composed body over the real asset workers: kit part records from the
// record packer, the worn object, the NPC, their model files and the colour palettes from the
// loopback content server serving the standard set, built and uploaded on a Mesa device. The
// expected face colours and their colour-table entries come from appearance_models_expected.py;
// the vertex colours are read back from the uploaded buffers.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/BodyKitType.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/ObjType.h"
#include "client/definitionmodels/ObjModels.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/renderer/models/tests/ModelBuildRenderer.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "core/math/Colour.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using namespace test;

constexpr unsigned kColourSeed = 11;
constexpr int32_t kTunic = 5;      // the standard worn object, over the box model
constexpr int32_t kScarecrow = 3;  // the standard NPC a player turns into

using Rgb = std::array<int, 3>;

// The script's sorted face colours per case, and the colour-table entry of each colour for the
// table built from rand.
struct Expected {
    std::map<std::string, std::vector<std::string>> colours;
    std::map<uint16_t, Rgb> rgb;
};

Expected RunExpected(int rand)
{
    int status = -1;
    const std::string text = RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_APPEARANCE_MODELS_EXPECTED + " " + std::to_string(rand), &status);
    EXPECT_EQ(status, 0) << text;
    Expected out;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "case") {
            words >> current;
        } else if (kind == "rgb") {
            std::string hex;
            Rgb rgb{};
            words >> hex >> rgb[0] >> rgb[1] >> rgb[2];
            out.rgb[uint16_t(std::stoul(hex, nullptr, 16))] = rgb;
        } else {
            for (std::string w; words >> w;) out.colours[current].push_back(w);
        }
    }
    return out;
}

std::vector<uint8_t> ReadBack(uint32_t name)
{
    GLint size = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    if (size > 0) glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, bytes.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}

// Reads every part's uploaded vertex records and level-0 indices back from GL: each vertex's
// colour is the table entry (from the script) of one of the faces that name it, opaque, and
// every vertex is named. Answers how many vertices were read.
size_t ExpectUploadedColours(const Model& model, const std::map<uint16_t, Rgb>& table)
{
    size_t read = 0;
    for (const PartHandle<ModelPart>& part : model.parts) {
        const ModelPartGeometry& g = *part->geometry;
        const std::vector<uint8_t> records = ReadBack(g.attributeBuffer.GetName());
        const std::vector<uint8_t> indexBytes = ReadBack(g.indexBuffers[0].GetName());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(records.size() % sizeof(ModelPartVertex), 0u);
        const size_t vertices = records.size() / sizeof(ModelPartVertex);
        const bool wide = g.indexBuffers[0].m_indexType == GL_UNSIGNED_INT;
        EXPECT_TRUE(wide || g.indexBuffers[0].m_indexType == GL_UNSIGNED_SHORT);
        std::vector<uint32_t> indices(indexBytes.size() / (wide ? 4 : 2));
        for (size_t i = 0; i < indices.size(); ++i) {
            uint32_t v = 0;
            if (wide) {
                std::memcpy(&v, &indexBytes[i * 4], 4);
            } else {
                uint16_t s = 0;
                std::memcpy(&s, &indexBytes[i * 2], 2);
                v = s;
            }
            indices[i] = v;
        }
        EXPECT_EQ(indices.size(), g.faceColours.size() * 3);
        std::vector<std::set<Rgb>> allowed(vertices);
        for (size_t i = 0; i < indices.size() && i / 3 < g.faceColours.size(); ++i) {
            EXPECT_LT(indices[i], vertices);
            const auto entry = table.find(g.faceColours[i / 3]);
            if (entry == table.end()) {
                ADD_FAILURE() << "face colour " << std::hex << g.faceColours[i / 3] << " is none of the script's";
                continue;
            }
            if (indices[i] < vertices) allowed[indices[i]].insert(entry->second);
        }
        for (size_t v = 0; v < vertices; ++v) {
            const uint8_t* colour = &records[v * sizeof(ModelPartVertex) + offsetof(ModelPartVertex, colour)];
            const Rgb got{colour[0], colour[1], colour[2]};
            EXPECT_FALSE(allowed[v].empty()) << "vertex " << v << " is named by no face";
            EXPECT_EQ(allowed[v].count(got), 1u)
                << "vertex " << v << " holds " << got[0] << " " << got[1] << " " << got[2];
            EXPECT_EQ(colour[3], 255) << "vertex " << v;
        }
        read += vertices;
    }
    return read;
}

std::vector<std::string> SortedColours(const Model& model) { return test::SortedFaceColours(model); }

class AppearanceBodies : public HalDeviceSuite {
protected:
    void SetUp() override
    {
        build = std::make_unique<ModelBuildRenderer>();
        renderer = build->renderer.get();
        // The colour table's gamma comes from rand(): its first value after a known seed goes to
        // the script too.
        std::srand(kColourSeed);
        const int rand = std::rand();
        std::srand(kColourSeed);
        BuildHslToRgbTable();
        expected = RunExpected(rand);
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 6, 0, uint64_t(256));
        ASSERT_TRUE(served.Start(""));
        ASSERT_TRUE(Tick([&] {
            served.manager->Update();
            return served.manager->Defaults().objDefaults != nullptr;
        }));
        const TypeListContext context{nullptr, &served.language, served.source.get(), served.store->archives->Get(2)};
        kits = std::make_unique<BodyKitTypeList>(context, GetTypeLocation(3), CachingMode::Cache, 32);
        kit = std::make_shared<BodyKitType>(kits.get(), 1);
        PacketT packet = PacketOf(ReadFixture("kitm_body"));
        ASSERT_EQ(kit->Decode(packet), ArchiveStatus::Ready);
        kit->PostDecode();
        std::vector<int32_t> kinds(3, 2);
        (void)slotDefaults.slotKinds.Resize(3, kArrayReallocate);
        for (size_t i = 0; i < 3; ++i) slotDefaults.slotKinds[i] = kinds[i];
        records.ready = true;
        records.slotDefaults = &slotDefaults;
        records.objDefaults = served.manager->Defaults().objDefaults.get();
        // Kit 1 is the fixture record; the others, objects and NPCs come from the served
        // standard set.
        const AppearanceRecords standard = AppearanceRecords::Of(served.manager.get());
        records.bodyKit = [this, standardKit = standard.bodyKit](int32_t id,
                                                                 bool* pending) -> std::shared_ptr<BodyKitType> {
            if (id != 1) return standardKit ? standardKit(id, pending) : nullptr;
            if (pending != nullptr) *pending = false;
            return kit;
        };
        records.object = standard.object;
        records.npc = standard.npc;
        appearance = CreateCharacterAppearanceModel(records, served.manager.get(), nullptr);
        Load('a');
    }
    void TearDown() override
    {
        appearance.reset();
        kit.reset();
        kits.reset();
        pool->Shutdown();
        pool.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        build.reset();
        FrameClock::Reset();
    }
    bool Tick(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            pool->PumpJobs();
            return done();
        }, timeoutMs);
    }
    // Kit part 1 in slots 0 and 2, slot 1 empty, with appearance a's or b's colours.
    void Load(char which)
    {
        std::array<uint8_t, 10> colours{0, 2, 1, 0, 3, 0, 1, 2, 0, 1};
        std::array<uint8_t, 10> secondary{1, 1, 0, 2, 0, 0, 0, 0, 0, 0};
        if (which == 'b') {
            colours = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            secondary = {};
        }
        appearance->SetAppearance({{1, -1}, {-1, -1}, {1, -1}}, {nullptr, nullptr, nullptr}, colours, secondary, 0,
                                  -1);
    }
    const ArchiveStatus* Body(AssetRequestHandle& out, bool allowTransform = false)
    {
        return Request(false, out, allowTransform);
    }
    const ArchiveStatus* Head(AssetRequestHandle& out) { return Request(true, out, false); }
    const ArchiveStatus* Request(bool head, AssetRequestHandle& out, bool allowTransform)
    {
        // Each request a second later, so that the recent entries' last uses differ.
        m_clock += 1000000000ull;
        FrameClock::UpdateAt(m_clock);
        const ArchiveStatus* status = ArchiveStatus::Pending;
        EXPECT_TRUE(Tick([&] {
            status = head ? appearance->GetHeadModel(allowTransform, *renderer, *pool, out)
                          : appearance->GetBodyModel(allowTransform, *renderer, *pool, out);
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }

    // The model's face colours are the script's case, and so are its uploaded vertex colours.
    void ExpectColours(const Model& model, const std::string& name)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(SortedColours(model), expected.colours.at(name));
        EXPECT_GT(ExpectUploadedColours(model, expected.rgb), 0u);
    }
    bool NpcLoaded()
    {
        return Tick([&] {
            served.manager->Update();
            return served.manager->State() == DefinitionLoadState::Ready && records.npc(kScarecrow) != nullptr;
        });
    }
    bool ObjectLoaded(int32_t id)
    {
        return Tick([&] {
            served.manager->Update();
            return records.object(id, nullptr) != nullptr;
        });
    }

    Expected expected;
    std::unique_ptr<ModelBuildRenderer> build;
    SceneRenderer* renderer = nullptr;
    std::unique_ptr<AssetWorkerPool> pool;
    ServedDefinitions served;
    std::unique_ptr<BodyKitTypeList> kits;
    std::shared_ptr<BodyKitType> kit;
    BodySlotDefaults slotDefaults;
    AppearanceRecords records;
    std::shared_ptr<CharacterAppearanceModel> appearance;
    uint64_t m_clock = 1000000000ull;
};

TEST_F(AppearanceBodies, PartsBuildThenOneMergedBodyInTheAppearanceColours)
{
    AssetRequestHandle out;
    EXPECT_EQ(appearance->GetBodyModel(false, *renderer, *pool, out), ArchiveStatus::Pending);
    EXPECT_EQ(appearance->Merges(), 0u);
    ASSERT_EQ(Body(out), ArchiveStatus::Ready);
    ASSERT_EQ(appearance->bodyPartHandles.size(), 3u);
    EXPECT_NE(appearance->bodyPartHandles[0].result, nullptr);
    EXPECT_EQ(appearance->bodyPartHandles[1].result, nullptr);
    EXPECT_NE(appearance->bodyPartHandles[2].result, nullptr);
    EXPECT_NE(appearance->bodyPartHandles[0].result, appearance->bodyPartHandles[2].result);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(out.result->buildState, ModelBuildState::Renderable);
    ExpectColours(*out.result, "a");
    EXPECT_EQ(appearance->Merges(), 1u);
    // The four colour lists are the served group-3 record's (standard set: ten slots of four).
    EXPECT_EQ(appearance->GetColourSources().Count(), 10u);
    EXPECT_EQ(appearance->GetColourPalettes().Count(), 10u);
    EXPECT_EQ(&appearance->GetSecondaryColourPalettes(), &records.objDefaults->appearancePalettes2);
    EXPECT_EQ(appearance->GetSecondaryColourSources()[0][0], 11);  // op 23: base 11, slot 0, group 0
    // Asked again: the same model, no merge.
    AssetRequestHandle again;
    EXPECT_EQ(appearance->GetBodyModel(false, *renderer, *pool, again), ArchiveStatus::Ready);
    EXPECT_EQ(again.result, out.result);
    EXPECT_EQ(appearance->Merges(), 1u);
}

TEST_F(AppearanceBodies, TheHeadMergesTheKitsHeadPartsInTheAppearanceColours)
{
    // The standard kit 0 (one head model) in slot 0, the fixture kit 1 (no head) in slot 2.
    ASSERT_TRUE(Tick([&] {
        served.manager->Update();
        return records.bodyKit(0, nullptr) != nullptr;
    }));
    std::array<uint8_t, 10> colours{0, 2, 1, 0, 3, 0, 1, 2, 0, 1};
    std::array<uint8_t, 10> secondary{1, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    appearance->SetAppearance({{0, -1}, {-1, -1}, {1, -1}}, {nullptr, nullptr, nullptr}, colours, secondary, 0, -1);
    AssetRequestHandle head;
    EXPECT_EQ(appearance->GetHeadModel(false, *renderer, *pool, head), ArchiveStatus::Pending);
    ASSERT_EQ(Head(head), ArchiveStatus::Ready);
    ASSERT_EQ(appearance->headPartHandles.size(), 3u);
    EXPECT_NE(appearance->headPartHandles[0].result, nullptr);
    EXPECT_EQ(appearance->headPartHandles[1].result, nullptr);
    EXPECT_EQ(appearance->headPartHandles[2].result, nullptr);  // a kit without head parts
    ASSERT_NE(head.result, nullptr);
    EXPECT_EQ(head.result->buildState, ModelBuildState::Renderable);
    ExpectColours(*head.result, "head");
    EXPECT_EQ(appearance->Merges(), 1u);
    // The head has its own recent table: asked again, the same model without a merge, and the
    // body is merged apart from it.
    AssetRequestHandle again;
    EXPECT_EQ(appearance->GetHeadModel(false, *renderer, *pool, again), ArchiveStatus::Ready);
    EXPECT_EQ(again.result, head.result);
    EXPECT_EQ(appearance->Merges(), 1u);
    AssetRequestHandle body;
    ASSERT_EQ(Body(body), ArchiveStatus::Ready);
    EXPECT_NE(body.result, head.result);
    EXPECT_EQ(appearance->Merges(), 2u);
}

TEST_F(AppearanceBodies, RecentAppearancesAnswerWithoutAMerge)
{
    AssetRequestHandle a;
    ASSERT_EQ(Body(a), ArchiveStatus::Ready);
    Load('b');
    AssetRequestHandle b;
    ASSERT_EQ(Body(b), ArchiveStatus::Ready);
    ExpectColours(*b.result, "b");
    EXPECT_EQ(appearance->Merges(), 2u);
    // Back to a: Ready from the recent table with the model built then.
    Load('a');
    AssetRequestHandle back;
    EXPECT_EQ(Body(back), ArchiveStatus::Ready);
    EXPECT_EQ(back.result, a.result);
    EXPECT_EQ(appearance->Merges(), 2u);
    // Three more distinct appearances fill the table (four entries) and replace the least
    // recently used one: b's entry, since a was just used.
    const std::array<uint8_t, 10> zero{};
    for (uint8_t c = 1; c <= 3; ++c) {
        std::array<uint8_t, 10> colours{};
        colours[9] = c;
        appearance->SetAppearance({{1, -1}, {-1, -1}, {1, -1}}, {nullptr, nullptr, nullptr}, colours, zero, 0, -1);
        AssetRequestHandle built;
        ASSERT_EQ(Body(built), ArchiveStatus::Ready);
    }
    EXPECT_EQ(appearance->Merges(), 5u);
    Load('a');
    AssetRequestHandle stillThere;
    EXPECT_EQ(Body(stillThere), ArchiveStatus::Ready);
    EXPECT_EQ(stillThere.result, a.result);
    Load('b');
    AssetRequestHandle rebuilt;
    ASSERT_EQ(Body(rebuilt), ArchiveStatus::Ready);
    EXPECT_NE(rebuilt.result, b.result);
    EXPECT_EQ(appearance->Merges(), 6u);
    // Four recent entries hold pooled handle copies; they go back when the appearance goes.
    if (!SharedObjectPool<AssetRequestHandle>::kPlain) {
        EXPECT_EQ(AppearanceHandlePool().PooledLive(), 4);
        appearance.reset();
        EXPECT_EQ(AppearanceHandlePool().PooledLive(), 0);
    }
}

TEST_F(AppearanceBodies, ADeviceLossRebuildsEveryPart)
{
    // A head built first (the standard kit 0 in slot 0) stays in the head's recent table.
    ASSERT_TRUE(Tick([&] {
        served.manager->Update();
        return records.bodyKit(0, nullptr) != nullptr;
    }));
    const auto loadHeadAppearance = [&] {
        appearance->SetAppearance({{0, -1}, {-1, -1}, {1, -1}}, {nullptr, nullptr, nullptr},
                                  {0, 2, 1, 0, 3, 0, 1, 2, 0, 1}, {1, 1, 0, 2, 0, 0, 0, 0, 0, 0}, 0, -1);
    };
    loadHeadAppearance();
    AssetRequestHandle headBefore;
    ASSERT_EQ(Head(headBefore), ArchiveStatus::Ready);
    ASSERT_NE(headBefore.result, nullptr);
    Load('a');
    AssetRequestHandle out;
    ASSERT_EQ(Body(out), ArchiveStatus::Ready);
    EXPECT_EQ(appearance->Merges(), 2u);
    const std::shared_ptr<Model> before[] = {appearance->bodyPartHandles[0].result,
                                             appearance->bodyPartHandles[2].result};
    ASSERT_NE(before[0], nullptr);
    ASSERT_NE(before[1], nullptr);
    EXPECT_TRUE(s_device->IsDeviceListenerRegistered(appearance.get()));

    // The device's own loss: every listener drops what it built and the main context is lost,
    // so nothing builds until the reset.
    DeferredRenderContext_OGL* main = s_device->GetMainContext();
    ThreadPool* halPool = GetHalThreadPool();
    ASSERT_NE(halPool, nullptr);
    const RenderDeviceDesc desc = main->Immediate().m_surface;
    s_device->NotifyDeviceLost();
    EXPECT_EQ(appearance->bodyPartHandles[0].result, nullptr);
    EXPECT_EQ(appearance->bodyPartHandles[2].result, nullptr);
    for (const CharacterAppearanceModel::RecentModel& entry : appearance->recentBodies) EXPECT_EQ(entry.lastUse, -1);
    for (const CharacterAppearanceModel::RecentModel& entry : appearance->recentHeads) EXPECT_EQ(entry.lastUse, -1);
    AssetRequestHandle lost;
    EXPECT_EQ(appearance->GetBodyModel(false, *renderer, *pool, lost), ArchiveStatus::Pending);
    EXPECT_EQ(appearance->bodyPartHandles[0].job, nullptr) << "nothing is built on a lost device";

    // The reset the client runs after a loss (the two listener phases and new contexts); the
    // test thread hands the main context over for it and takes it back.
    main->Immediate().UnlockContext();
    const bool reset = ResetRenderDevice(*s_device, desc, *halPool);
    ASSERT_TRUE(main->Immediate().LockContext());
    ASSERT_TRUE(reset);
    ASSERT_FALSE(main->Immediate().IsLost());

    AssetRequestHandle after;
    EXPECT_EQ(appearance->GetBodyModel(false, *renderer, *pool, after), ArchiveStatus::Pending);
    EXPECT_NE(appearance->bodyPartHandles[0].job, nullptr);
    EXPECT_NE(appearance->bodyPartHandles[2].job, nullptr);
    ASSERT_EQ(Body(after), ArchiveStatus::Ready);
    EXPECT_NE(appearance->bodyPartHandles[0].result, before[0]);
    EXPECT_NE(appearance->bodyPartHandles[2].result, before[1]);
    ASSERT_NE(after.result, nullptr);
    EXPECT_NE(after.result, out.result);
    EXPECT_EQ(after.result->buildState, ModelBuildState::Renderable);
    EXPECT_TRUE(after.result->IsCurrentForDevice(renderer));
    ExpectColours(*after.result, "a");
    EXPECT_EQ(appearance->Merges(), 3u);
    // The head is merged again from a rebuilt part, not taken from the dropped recent table.
    loadHeadAppearance();
    AssetRequestHandle headAfter;
    ASSERT_EQ(Head(headAfter), ArchiveStatus::Ready);
    ASSERT_NE(headAfter.result, nullptr);
    EXPECT_NE(headAfter.result, headBefore.result);
    ExpectColours(*headAfter.result, "head");
    EXPECT_EQ(appearance->Merges(), 4u);
}

TEST_F(AppearanceBodies, AWornItemJoinsTheBodyInTheAppearanceColours)
{
    std::array<uint8_t, 10> colours{0, 2, 1, 0, 3, 0, 1, 2, 0, 1};
    std::array<uint8_t, 10> secondary{1, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    appearance->SetAppearance({{1, -1}, {-1, kTunic}, {1, -1}}, {nullptr, nullptr, nullptr}, colours, secondary, 0,
                              -1);
    ASSERT_TRUE(ObjectLoaded(kTunic));
    AssetRequestHandle out;
    ASSERT_EQ(Body(out), ArchiveStatus::Ready);
    EXPECT_NE(appearance->bodyPartHandles[1].result, nullptr);
    ASSERT_NE(out.result, nullptr);
    ExpectColours(*out.result, "worn");
}

TEST_F(AppearanceBodies, ObjectsDrawnInTheAppearanceColoursKeepTheirModelsPastTenObjects)
{
    // What the interface's object icons ask for the objects the local player wears: their models
    // in the appearance's colours, kept by the appearance. Twelve objects of the served object
    // list each show the standard box (model 100, as objects 6 to 9 of the set do), the first
    // built first.
    ObjModelCharacter* colours = appearance->objectModelCache.get();
    ASSERT_NE(colours, nullptr);
    ASSERT_TRUE(ObjectLoaded(6));
    TypeList* list = records.object(6, nullptr)->List();
    std::vector<std::shared_ptr<ObjType>> objects;
    std::vector<std::shared_ptr<Model>> models;
    for (int32_t k = 0; k < 12; ++k) {
        auto object = std::make_shared<ObjType>(list, 1000 + k);
        object->model = 100;
        AssetRequestHandle handle;
        const ArchiveStatus* status = ArchiveStatus::Pending;
        EXPECT_TRUE(Tick([&] {
            status = object->GetModel(renderer, *pool, handle, colours);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready) << k;
        EXPECT_NE(handle.result, nullptr) << k;
        objects.push_back(object);
        models.push_back(handle.result);
    }
    // Asked again, the first object answers at once with the model built first: nothing is built
    // again.
    AssetRequestHandle again;
    EXPECT_EQ(objects[0]->GetModel(renderer, *pool, again, colours), ArchiveStatus::Ready);
    EXPECT_EQ(again.result, models[0]);
    EXPECT_EQ(again.job, nullptr);
}

TEST_F(AppearanceBodies, TheTransformAnswersTheNpcsModelOnlyWithAllowTransform)
{
    appearance->npcTransformId = 300;  // no such NPC
    AssetRequestHandle none;
    ASSERT_TRUE(NpcLoaded());
    EXPECT_EQ(appearance->GetBodyModel(true, *renderer, *pool, none), ArchiveStatus::Missing);
    appearance->npcTransformId = kScarecrow;
    AssetRequestHandle npc;
    ASSERT_EQ(Body(npc, true), ArchiveStatus::Ready);
    ASSERT_NE(npc.result, nullptr);
    ExpectColours(*npc.result, "npc");
    EXPECT_EQ(appearance->Merges(), 0u);
    // Without allowTransform: the appearance's own composed body.
    AssetRequestHandle own;
    ASSERT_EQ(Body(own, false), ArchiveStatus::Ready);
    ASSERT_NE(own.result, nullptr);
    EXPECT_NE(own.result, npc.result);
    ExpectColours(*own.result, "a");
    EXPECT_EQ(appearance->Merges(), 1u);
}

TEST_F(AppearanceBodies, TheServedOverrideSlotsReplaceTheirSlotAndHideTheirLists)
{
    // The standard body slot record: override 1 takes slot 4 and hides 7 and 2, override 2
    // takes slot 9 and hides 10 and 11 (tools/contentpack/standard/content.py, group 6).
    ASSERT_TRUE(Tick([&] {
        served.manager->Update();
        return served.manager->Defaults().group6 != nullptr;
    }));
    auto standard = CreateCharacterAppearanceModel(AppearanceRecords::Of(served.manager.get()), served.manager.get(),
                                                   nullptr);
    ASSERT_EQ(standard->slots.size(), 12u);
    std::vector<CharacterAppearanceModel::Slot> worn(12);
    for (int32_t s : {2, 4, 7, 9, 10, 11}) worn[size_t(s)].wornItemId = 100 + s;
    standard->SetAppearance(worn, std::vector<std::shared_ptr<ItemCustomisation>>(12), {}, {}, 0, -1);
    standard->ApplySlotOverrides(kTunic, -1);
    const auto items = [&] {
        std::vector<int32_t> out;
        for (const auto& slot : standard->slots) out.push_back(slot.wornItemId);
        return out;
    };
    EXPECT_EQ(items(), (std::vector<int32_t>{-1, -1, -1, -1, kTunic, -1, -1, -1, -1, 109, 110, 111}));
    ASSERT_EQ(standard->slotOverrides[0].hidden.size(), 2u);
    EXPECT_EQ(standard->slotOverrides[0].hidden[0].slot, 2u);  // kept in slot order
    EXPECT_EQ(standard->slotOverrides[0].hidden[1].slot, 7u);
    standard->ApplySlotOverrides(-1, CharacterAppearanceModel::kNoItem);
    EXPECT_EQ(items(), (std::vector<int32_t>{-1, -1, 102, -1, 104, -1, -1, 107, -1, -1, -1, -1}));
    standard->ApplySlotOverrides(-1, -1);
    EXPECT_EQ(items(), (std::vector<int32_t>{-1, -1, 102, -1, 104, -1, -1, 107, -1, 109, 110, 111}));
    EXPECT_FALSE(standard->slotOverrides[0].active);
    EXPECT_FALSE(standard->slotOverrides[1].active);
}

TEST_F(AppearanceBodies, ABuildOutlivingItsOwnerReachesNothing)
{
    AssetRequestHandle own;
    ASSERT_EQ(Body(own, false), ArchiveStatus::Ready);
    // A build in flight when the appearance goes reaches nothing.
    Load('b');
    AssetRequestHandle pending;
    EXPECT_EQ(appearance->GetBodyModel(false, *renderer, *pool, pending), ArchiveStatus::Pending);
    std::weak_ptr<CharacterAppearanceModel> gone = appearance;
    appearance.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(Tick([&] { return pool->PendingCount() == 0 && pool->QueuedEntries() == 0; }, 10000));
}

}  // namespace
}  // namespace mrv
