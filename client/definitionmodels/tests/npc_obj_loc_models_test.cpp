// The NPC, object and loc model getters over the real archive store, its content worker and
// the loopback content server serving the record packer's records (archives 16, 18, 19), the
// variables of archive 2 and triangle model files in archive 47 the content packer writes;
// the builds run as real model assembly jobs on a real worker pool for a scene renderer on a
// Mesa device. Expected positions and colours are the manifest's, worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/config/DefinitionLists.h"
#include "client/config/NpcTypeList.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/definitionmodels/ObjModels.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/models/Model.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/state/tests/ServedVarDefinitions.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// A record's place in this list is its id, since the same list builds the served group and answers
// Npc(). The variant test expects ids 5 and 7, the places of npc_five and npc_seven, so inserting
// or reordering names breaks it.
const std::vector<std::string> kNpcs = {"npc_models", "npc_variants", "npc_no_models", "npc_missing_model",
                                        "npc_cycle_a", "npc_five", "npc_cycle_b", "npc_seven"};
const std::vector<std::string> kObjs = {"obj_models", "obj_unworn", "obj_missing_model", "obj_body1_only"};
// loc_plain fills places 4, 5 and 6 so that the transforms, which lead to ids 5 and 6, each find a
// record there.
const std::vector<std::string> kLocs = {"loc_shape_sets", "loc_transforms", "loc_no_shapes", "loc_empty_set",
                                        "loc_plain", "loc_plain", "loc_plain"};

// Model n: one triangle (0, 0, 0), (16, 0, 0), (0, 16 + n, 0) of colour 0x1111.
std::string ModelGroup(int n)
{
    // The colour is written as 4369 because JSON has no hexadecimal numbers. The height makes each
    // model recognisable in the built geometry: model 12 reaches 16 + 12 = 28 and model 17 reaches
    // 33.
    return "{\"id\": " + std::to_string(n) + ", \"files\": [{\"id\": 0, \"model\": {\"parts\": [{\"priority\": 0, "
           "\"material\": 0, \"lists\": [[0, 1, 2]], \"colours\": [4369], \"vertices\": [[0, 0, 0], [16, 0, 0], "
           "[0, " + std::to_string(16 + n) + ", 0]]}]}}]}";
}

// Builds the JSON description of the archives the content server hands out. The archive numbers
// have to agree with those SetUp passes to Context: 16 for locs, 18 for NPCs, 19 for objects.
std::string Manifest()
{
    const std::string dir = MRV_RECORD_FIXTURES;
    const std::string vars = "{\"id\": 60, \"files\": [{\"id\": 1, \"path\": \"" + dir + "/var_type1.dat\"}]}";
    const std::string bits = "{\"id\": 69, \"files\": [{\"id\": 1, \"path\": \"" + dir + "/bit_base_d0_1.dat\"}]}";
    std::vector<std::string> models;
    // FetchModels waits for these same five ids, so the two lists change together. A record that
    // names a model id outside them has no file to load, which is what the Missing answers in the
    // tests rest on.
    for (int n : {10, 11, 12, 17, 19}) models.push_back(ModelGroup(n));
    return "{\"archiveCount\": 61, \"archives\": [" + test::ArchiveJson(2, {vars, bits}) + ", " +
           test::ArchiveJson(16, {test::FixtureGroup(0, kLocs)}) + ", " +
           test::ArchiveJson(18, {test::FixtureGroup(0, kNpcs)}) + ", " +
           test::ArchiveJson(19, {test::FixtureGroup(0, kObjs)}) + ", " + test::ArchiveJson(47, models) + "]}";
}

// The three lookups go through the lists that also build the served groups, so a name and the
// record behind its id cannot drift apart.
int32_t Npc(const char* name) { return test::FixtureId(kNpcs, name); }
int32_t Obj(const char* name) { return test::FixtureId(kObjs, name); }
int32_t Loc(const char* name) { return test::FixtureId(kLocs, name); }

// Joins the face colours of all parts in part order. The tests compare whole vectors, so the
// number of faces is checked along with the colours: two one-triangle models give two entries.
std::vector<uint16_t> FaceColours(const Model& model)
{
    std::vector<uint16_t> out;
    for (const auto& part : model.parts) {
        out.insert(out.end(), part->geometry->faceColours.begin(), part->geometry->faceColours.end());
    }
    return out;
}

// Collects the distinct vertex positions over all parts, so neither part order nor shared corners
// matter. It reads the geometry in main memory and therefore suits models whose positions have not
// moved to the device, such as the worn ones.
std::set<std::vector<float>> Positions(const Model& model)
{
    std::set<std::vector<float>> out;
    for (const auto& part : model.parts) {
        for (const ModelPartPosition& p : part->geometry->positions) out.insert({p.x, p.y, p.z});
    }
    return out;
}

// Fixture that joins the served archives to the three type lists, a worker pool and a renderer. A
// getter called by a test reads records and model files through the store, queues a build on the
// pool and reports Pending until the build is in a cache; Drive and Finish supply the ticks and
// pumping that move this along. The tests share nothing but the suite's device and the global
// published count, which TearDown puts back.
class DefinitionModels : public test::ServedVarDefinitions {
protected:
    // One device serves the whole suite: it is up before the first SetUp creates a renderer and
    // goes only after the last TearDown has released one.
    static void SetUpTestSuite() { test::SuiteRenderDevice::Start(); }
    static void TearDownTestSuite() { test::SuiteRenderDevice::Stop(); }

    void SetUp() override
    {
        Serve(Manifest(), {1});
        // A fatal assertion inside Serve returns from Serve alone, so without this check SetUp
        // would go on to use a harness that did not come up. TearDown then meets empty pointers,
        // hence its own checks.
        if (HasFatalFailure()) return;
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // Even an empty fill counts: models record which fill they were built against, and a later
        // Fill makes them out of date.
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        // CanBuildModels refuses while this count is 0, and every getter would then stay at
        // Pending. The list is a process-wide singleton, so the old value is kept for TearDown.
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        // Without a limit this pool does not turn jobs away, so a Pending seen through Drive means
        // work in progress. The test of refusals makes small pools of its own.
        workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, AssetWorkerPool::kNoLimit);
        npcs = std::make_unique<NpcTypeList>(Context(18), CachingMode::Cache, false);
        objs = std::make_unique<ObjTypeList>(Context(19), CachingMode::Cache, nullptr, true);
        locs = std::make_unique<LocTypeList>(CachingMode::Cache, Context(16), true);
    }
    void TearDown() override
    {
        // The pool stops first, so that no build is still running while the lists, their caches
        // and the renderer go away beneath it.
        if (workers) workers->Shutdown();
        locs.reset();
        objs.reset();
        npcs.reset();
        workers.reset();
        // The renderer doubles as the sign that SetUp got past Serve. If it did not, m_published
        // was never filled and the count must be left alone.
        if (renderer) RendererDefinitionList::Instance().publishedCount.store(m_published);
        renderer.reset();
        // The base comes last because the lists were built on plain pointers to its source and
        // archive records.
        test::ServedVarDefinitions::TearDown();
    }

    // Makes the context a type list is built from, after ticking until the archive's index is in.
    // It holds plain pointers into the harness, so a list made from it must be gone before the
    // base class tears the harness down.
    TypeListContext Context(uint32_t number)
    {
        const ArchiveInfo& info = *harness->archives->Get(number);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A timeout is reported with the archive number and the context is
        // returned all the same.
        EXPECT_TRUE(harness->TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; })) << number;
        return TypeListContext{nullptr, &language, source.get(), &info};
    }

    // Calls the getter, pumping the pool and ticking the store, until it answers other than
    // Pending; the first answer in first.
    template <typename F>
    const ArchiveStatus* Drive(F&& call, const ArchiveStatus** first = nullptr)
    {
        // The first call happens before any tick, so its answer tells a cache hit (Ready) from a
        // build that still has to run (Pending).
        const ArchiveStatus* status = call();
        if (first != nullptr) *first = status;
        EXPECT_TRUE(harness->TickUntil([&] {
            workers->PumpJobs();
            // The getter has to be called again in each round: it is the getter that queues the
            // build once the files are in and later moves the finished job into the cache. The
            // call must therefore be repeatable with the same handle.
            status = call();
            return status != ArchiveStatus::Pending;
        }, 30000));
        // After a timeout this is still Pending, so the caller's ASSERT_EQ on the status ends the
        // test there.
        return status;
    }
    // Waits until the job is done.
    void Finish(const std::shared_ptr<ModelBuildJob>& job)
    {
        // The lambda below dereferences the job, so a null one has to stop here. The assertion
        // leaves only Finish, not the test that called it.
        ASSERT_TRUE(job);
        EXPECT_TRUE(harness->TickUntil([&] {
            workers->PumpJobs();
            return job->State() == AssetJobState::Done;
        }, 30000));
    }
    // Every model file the records name, in the store's memory.
    void FetchModels()
    {
        // With the files in memory, a getter's first call goes past the wait for files. A Pending
        // after this can then only come from the renderer, the pool or a queued build, which is
        // what the tests that count jobs need.
        ModelFiles files(npcs.get());
        ASSERT_TRUE(files.Valid());
        EXPECT_TRUE(harness->TickUntil(
            [&] { return files.StatusOfAll({10, 11, 12, 17, 19}, false) == ArchiveStatus::Ready; }));
    }

    std::shared_ptr<NpcType> NpcRecord(const char* name) { return Await(*npcs, Npc(name)); }
    std::shared_ptr<ObjType> ObjRecord(const char* name) { return Await(*objs, Obj(name)); }
    std::shared_ptr<LocType> LocRecord(const char* name) { return Await(*locs, Loc(name)); }

    // Calls the body getter with the fixture's own renderer and pool. The domain decides whether
    // variants are resolved: with none, the variable definitions are withheld too and the record's
    // own models are built. Client defaults are not passed, so a test of palettes calls the getter
    // directly.
    const ArchiveStatus* Body(NpcType& npc, AssetRequestHandle& h, const ModelOverride* custom = nullptr,
                              VarDomain* domain = nullptr)
    {
        return npc.GetBodyModel(renderer.get(), *workers, h, custom, domain, domain ? this : nullptr, nullptr);
    }
    const ArchiveStatus* Head(NpcType& npc, AssetRequestHandle& h, const ModelOverride* custom = nullptr,
                              VarDomain* domain = nullptr)
    {
        return npc.GetHeadModel(renderer.get(), *workers, h, custom, domain, domain ? this : nullptr, nullptr);
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> workers;
    std::unique_ptr<NpcTypeList> npcs;
    std::unique_ptr<ObjTypeList> objs;
    std::unique_ptr<LocTypeList> locs;
    // Published count found by SetUp, meaningful only once the renderer exists.
    int32_t m_published = 0;
};

TEST_F(DefinitionModels, NpcBodyAndHeadModelsAreBuiltOnceAndServedFromTheirCaches)
{
    auto npc = NpcRecord("npc_models");
    ASSERT_TRUE(npc);
    AssetRequestHandle body;
    const ArchiveStatus* first = nullptr;
    ASSERT_EQ(Drive([&] { return Body(*npc, body); }, &first), ArchiveStatus::Ready);
    EXPECT_EQ(first, ArchiveStatus::Pending) << "the model files were not in yet";
    ASSERT_TRUE(body.result);
    EXPECT_EQ(body.result->buildState, ModelBuildState::Renderable);
    EXPECT_EQ(body.result->sourceModelIds, (std::vector<int32_t>{10, 11}));
    // Recoloured to 0x2222, then the lightness (low 7 bits, 0x22) scaled by the NPC's factor 64 / 128.
    const uint16_t npcColour = 0x2200 | (0x22 * 64 / 128);
    // 0x22 is 34, and 34 * 64 / 128 = 17 = 0x11, so each face comes out as 0x2211. There are two
    // entries because models 10 and 11 bring one triangle each.
    EXPECT_EQ(FaceColours(*body.result), (std::vector<uint16_t>{npcColour, npcColour}));

    AssetRequestHandle again;
    EXPECT_EQ(Body(*npc, again), ArchiveStatus::Ready) << "from the body cache at once";
    // The same object, not an equal one: both handles share the cached model.
    EXPECT_EQ(again.result, body.result);
    EXPECT_EQ(npcs->BodyModels().Count(), 1u);
    // A finished build must leave the pending list when it enters the cache, or it would be
    // counted and held twice.
    EXPECT_TRUE(npcs->BodyModels().Pending().Empty());

    AssetRequestHandle head;
    ASSERT_EQ(Drive([&] { return Head(*npc, head); }), ArchiveStatus::Ready);
    ASSERT_TRUE(head.result);
    EXPECT_EQ(head.result->sourceModelIds, (std::vector<int32_t>{12}));
    AssetRequestHandle headAgain;
    EXPECT_EQ(Head(*npc, headAgain), ArchiveStatus::Ready);
    EXPECT_EQ(headAgain.result, head.result) << "the head cache, apart from the body's";
    EXPECT_EQ(npcs->HeadModels().Count(), 1u);
    EXPECT_EQ(npcs->BodyModels().Count(), 1u);
}

TEST_F(DefinitionModels, NpcVariantsFollowTheVariableAndStopOnACycle)
{
    auto npc = NpcRecord("npc_variants");
    ASSERT_TRUE(npc);
    ASSERT_TRUE(NpcRecord("npc_seven"));
    struct Case {
        int32_t value;
        int32_t id;  // -1: not found
    };
    // Values 0 and 1 pick NPCs 5 and 7. Value 2 picks an entry of -1, and 7 and -3 end the same
    // way, as not found.
    for (const Case& c : {Case{1, 7}, Case{2, -1}, Case{7, -1}, Case{-3, -1}, Case{0, 5}}) {
        SCOPED_TRACE(c.value);
        Set(1, c.value);
        bool notFound = false;
        std::shared_ptr<NpcType> resolved;
        ASSERT_TRUE(harness->TickUntil([&] {
            resolved = npc->ResolveTransform(&store, this, notFound);
            // Neither a record nor notFound means the answer is still open, so the loop asks again
            // on the next tick.
            return resolved || notFound;
        }));
        EXPECT_EQ(notFound, c.id == -1);
        EXPECT_EQ(resolved ? resolved->Id() : -1, c.id);
    }
    // Starts as true to show that the call clears the flag itself.
    bool notFound = true;
    EXPECT_EQ(npc->ResolveTransform(nullptr, this, notFound), npc) << "no domain: the record itself";
    EXPECT_FALSE(notFound);

    // Without a domain both getters build the record's own models.
    AssetRequestHandle body, head;
    ASSERT_EQ(Drive([&] { return Body(*npc, body); }), ArchiveStatus::Ready);
    ASSERT_EQ(Drive([&] { return Head(*npc, head); }), ArchiveStatus::Ready);
    EXPECT_EQ(body.result->sourceModelIds, (std::vector<int32_t>{10}));
    EXPECT_EQ(head.result->sourceModelIds, (std::vector<int32_t>{12}));
    // With the variable at 1 the body is NPC 7's; at 2 the variant is -1 and nothing comes.
    Set(1, 1);
    AssetRequestHandle resolvedBody;
    ASSERT_EQ(Drive([&] { return Body(*npc, resolvedBody, nullptr, &store); }), ArchiveStatus::Ready);
    EXPECT_EQ(resolvedBody.result->sourceModelIds, (std::vector<int32_t>{11}));
    Set(1, 2);
    AssetRequestHandle none;
    // Called once and not through Drive: a variant of -1 answers Pending and starts nothing, so a
    // loop waiting for another answer would run into its time limit.
    EXPECT_EQ(Body(*npc, none, nullptr, &store), ArchiveStatus::Pending);
    EXPECT_FALSE(none.result || none.job);

    // Records that pick each other: resolution gives up after eight steps.
    Set(1, 0);
    auto cycle = NpcRecord("npc_cycle_a");
    // Both records are loaded beforehand, so the eight steps run within one call and the getters
    // can be expected to answer Missing without any ticking.
    ASSERT_TRUE(cycle && NpcRecord("npc_cycle_b"));
    AssetRequestHandle looped;
    EXPECT_EQ(Body(*cycle, looped, nullptr, &store), ArchiveStatus::Missing);
    EXPECT_EQ(Head(*cycle, looped, nullptr, &store), ArchiveStatus::Missing);
    EXPECT_FALSE(looped.result || looped.job);
}

TEST_F(DefinitionModels, NpcGettersAnswerForAbsentModelsReadinessAndAFullPool)
{
    AssetRequestHandle h;
    auto none = NpcRecord("npc_no_models");
    ASSERT_TRUE(none);
    // Ready does not promise a model. A caller has to look at the handle's result before using it.
    EXPECT_EQ(Body(*none, h), ArchiveStatus::Ready);
    EXPECT_EQ(Head(*none, h), ArchiveStatus::Ready);
    EXPECT_FALSE(h.result || h.job) << "no model: an empty handle";

    auto missing = NpcRecord("npc_missing_model");
    ASSERT_TRUE(missing);
    EXPECT_EQ(Drive([&] { return Body(*missing, h); }), ArchiveStatus::Missing);
    // A build with a lacking file must not leave an entry behind in the pending list.
    EXPECT_TRUE(npcs->BodyModels().Pending().Empty());

    // Rules out the wait for files as the cause of the Pending answers that follow.
    FetchModels();
    auto npc = NpcRecord("npc_five");
    ASSERT_TRUE(npc);
    // The renderer cannot take builds: Pending, and nothing is queued.
    RendererDefinitionList::Instance().publishedCount.store(0);
    EXPECT_FALSE(CanBuildModels(renderer.get()));
    EXPECT_FALSE(CanBuildModels(nullptr));
    EXPECT_EQ(Body(*npc, h), ArchiveStatus::Pending);
    EXPECT_TRUE(npcs->BodyModels().Pending().Empty());
    RendererDefinitionList::Instance().publishedCount.store(1);
    EXPECT_TRUE(CanBuildModels(renderer.get()));

    // A full pool whose last job has the getter's priority refuses: Pending without a build.
    // The loc getter's higher priority still gets in.
    AssetWorkerPool full(nullptr, nullptr, 1, 0, 1);
    std::vector<ModelRequest> noInputs;
    // The first argument is the priority, here equal to the NPC getter's. With a limit of one,
    // this single job fills the pool.
    auto queued = CreateModelAssemblyJob(4096, 4, false, renderer.get(), noInputs, std::make_shared<Model>());
    ASSERT_TRUE(full.Submit(queued));
    EXPECT_TRUE(WouldRefuse(full, kNpcModelPriority));
    // Called directly because Body always uses the fixture's own pool.
    EXPECT_EQ(npc->GetBodyModel(renderer.get(), full, h, nullptr, nullptr, nullptr, nullptr), ArchiveStatus::Pending);
    EXPECT_FALSE(h.result || h.job);
    EXPECT_TRUE(npcs->BodyModels().Pending().Empty());
    auto obj = ObjRecord("obj_unworn");
    ASSERT_TRUE(obj);
    EXPECT_TRUE(WouldRefuse(full, kObjModelPriority));
    EXPECT_EQ(obj->GetModel(renderer.get(), full, h, nullptr), ArchiveStatus::Pending);
    EXPECT_TRUE(objs->Models().Pending().Empty());
    auto loc = LocRecord("loc_plain");
    ASSERT_TRUE(loc);
    // The loc getter is called just once below, so its model file, 12, has to be in already for
    // that call to reach the pool.
    EXPECT_TRUE(harness->TickUntil([&] { return ModelFiles(locs.get()).Status(12) == ArchiveStatus::Ready; }));
    EXPECT_EQ(loc->GetModel(renderer.get(), full, h, 10, 0, false, nullptr), ArchiveStatus::Pending);
    EXPECT_TRUE(h.job) << "priority 8192 outranks the queued 4096";
    EXPECT_TRUE(queued->IsCancelled()) << "pushed out of the full list";
    full.Shutdown();
    // Drops the loc's job. Otherwise the check for a job further down would pass without the NPC
    // getter having queued one.
    h = {};
    // A job of lower priority at the end leaves room for the NPC's.
    AssetWorkerPool lower(nullptr, nullptr, 1, 0, 1);
    ASSERT_TRUE(lower.Submit(CreateModelAssemblyJob(4095, 4, false, renderer.get(), noInputs, std::make_shared<Model>())));
    // Only a last job of equal or higher priority refuses the newcomer: 4096 did above, 4095 does
    // not.
    EXPECT_FALSE(WouldRefuse(lower, kNpcModelPriority));
    EXPECT_EQ(npc->GetBodyModel(renderer.get(), lower, h, nullptr, nullptr, nullptr, nullptr), ArchiveStatus::Pending);
    EXPECT_TRUE(h.job);
    EXPECT_EQ(npcs->BodyModels().Pending().Size(), 1u);
    lower.Shutdown();
    // The list outlives this local pool, while its pending list was just seen to hold a job queued
    // there, so it is emptied before the test ends.
    npcs->Clear();
}

// A head record handed to the body getter (an interface component keeps one record for either
// kind) with the serial of a body record already built: the two counters meet, the keys must not.
TEST_F(DefinitionModels, BodyAndHeadRecordsOfOneSerialGetModelsOfTheirOwn)
{
    auto npc = NpcRecord("npc_models");
    ASSERT_TRUE(npc);
    ModelOverride body = ModelOverride::InitFromNpc(*npc, true);
    IntVector ids;
    ids.PushBack(12);
    ModelOverride head(std::move(ids), Array<uint16_t>(), Array<uint16_t>());
    // This constructor makes a head record, InitFromNpc with true a body record. The loop below
    // renews whichever serial is lower until both are equal, so the serial no longer tells the two
    // apart.
    ASSERT_TRUE(body.body);
    ASSERT_FALSE(head.body);
    while (body.Serial() != head.Serial()) (body.Serial() < head.Serial() ? body : head).RenewStamp();
    AssetRequestHandle first;
    ASSERT_EQ(Drive([&] { return Body(*npc, first, &body); }), ArchiveStatus::Ready);
    EXPECT_EQ(first.result->sourceModelIds, (std::vector<int32_t>{10, 11}));
    AssetRequestHandle second;
    // Goes through the body getter again, hence into the same cache. A key made of the serial
    // alone would find the first model here and answer with 10 and 11.
    ASSERT_EQ(Drive([&] { return Body(*npc, second, &head); }), ArchiveStatus::Ready);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.result->sourceModelIds, (std::vector<int32_t>{12})) << "the head record's own list";
    EXPECT_NE(second.result, first.result);
}

TEST_F(DefinitionModels, NpcCustomisationEditsBuildAgainAndASweepTakesSixFinishedBuilds)
{
    auto npc = NpcRecord("npc_seven");
    ASSERT_TRUE(npc);
    IntVector ids;
    ids.PushBack(10);
    Array<uint16_t> recolours, retextures;
    ModelOverride custom(std::move(ids), std::move(recolours), std::move(retextures));
    AssetRequestHandle first;
    ASSERT_EQ(Drive([&] { return Head(*npc, first, &custom); }), ArchiveStatus::Ready);
    EXPECT_EQ(first.result->sourceModelIds, (std::vector<int32_t>{10})) << "the customisation's list";
    // Nothing in the customisation changes but its stamp, and that is enough for a new key. Code
    // that edits a customisation in place relies on this to get a new build.
    custom.RenewStamp();
    AssetRequestHandle second;
    const ArchiveStatus* firstAnswer = nullptr;
    ASSERT_EQ(Drive([&] { return Head(*npc, second, &custom); }, &firstAnswer), ArchiveStatus::Ready);
    EXPECT_EQ(firstAnswer, ArchiveStatus::Pending) << "a new key: built again";
    EXPECT_NE(second.result, first.result);
    // The earlier build keeps its entry under the old key; a new stamp adds a model and does not
    // replace one.
    EXPECT_EQ(npcs->HeadModels().Count(), 2u);

    // A body customisation of a non-zero kind picks palette entries: slot 0 finds 0x1111 and
    // its index 1 chooses 0x5555 of (0x4444, 0x5555); then lightness 0x55 * 64 / 128.
    ClientDefaults defaults;
    // The heads hold the colour to look for, and the palettes hold the choices for it one level
    // deeper. Each outer array has a single entry, so the customisation's kind 1 reads index 0.
    ASSERT_TRUE(defaults.appearancePaletteHeads.Resize(1, 0));
    ASSERT_TRUE(defaults.appearancePaletteHeads[0].Resize(1, 0));
    defaults.appearancePaletteHeads[0][0] = 0x1111;
    ASSERT_TRUE(defaults.appearancePalettes.Resize(1, 0));
    ASSERT_TRUE(defaults.appearancePalettes[0].Resize(1, 0));
    ASSERT_TRUE(defaults.appearancePalettes[0][0].Resize(2, 0));
    defaults.appearancePalettes[0][0][0] = 0x4444;
    defaults.appearancePalettes[0][0][1] = 0x5555;
    Array<uint8_t> palette;
    ASSERT_TRUE(palette.Resize(1, 0));
    palette[0] = 1;
    IntVector bodyIds;
    bodyIds.PushBack(10);
    ModelOverride kit(std::move(bodyIds), FloatVector(), Float3Vector(), Float3Vector(), IntVectorVector(),
                      IntVectorVector(), Array<uint16_t>(), Array<uint16_t>(), 1, std::move(palette));
    auto plain = NpcRecord("npc_five");
    AssetRequestHandle dressed;
    // The palettes are in the client defaults, which Body does not pass on, so the getter is
    // called in full.
    ASSERT_EQ(Drive([&] {
                  return plain->GetBodyModel(renderer.get(), *workers, dressed, &kit, nullptr, nullptr, &defaults);
              }),
              ArchiveStatus::Ready);
    // 0x55 is 85, and 85 * 64 / 128 is 42.5, cut to 42 = 0x2A, so the face is 0x552A.
    EXPECT_EQ(FaceColours(*dressed.result), (std::vector<uint16_t>{uint16_t(0x5500 | (0x55 * 64 / 128))}));

    // Seven finished builds in the pending list: one call moves six into the cache.
    FetchModels();
    auto& cache = npcs->BodyModels();
    // The dressed model built above may already be in this cache, so the counts below are relative
    // to this one.
    const size_t cached = cache.Count();
    ModelFiles files(npcs.get());
    std::vector<std::shared_ptr<ModelAssemblyJob>> jobs;
    for (uint64_t key = 100; key < 107; ++key) {
        std::vector<ModelRequest> inputs;
        ASSERT_TRUE(files.Copy({11}, inputs));
        auto job = CreateDefinitionModelJob(kNpcModelPriority, 4, renderer.get(), inputs, {11});
        ASSERT_TRUE(workers->Submit(job));
        // Each job is done before it goes into the pending list, because the sweep under test
        // moves finished builds.
        Finish(job);
        jobs.push_back(job);
        cache.Pending().Insert(key, std::shared_ptr<ModelAssemblyJob>(job));
    }
    auto none = NpcRecord("npc_no_models");
    AssetRequestHandle h;
    // This NPC has no model and queues nothing, yet the call still sweeps. The changes in the
    // counts below therefore come from the sweep alone.
    EXPECT_EQ(Body(*none, h), ArchiveStatus::Ready);
    EXPECT_EQ(cache.Pending().Size(), 1u);
    EXPECT_EQ(cache.Count(), cached + 6);
    // The sweep takes jobs in the order they were inserted: keys 100 to 105 went, and the seventh
    // waits for the next call.
    EXPECT_EQ(cache.Pending()[0].key, 106u);
    EXPECT_EQ(Body(*none, h), ArchiveStatus::Ready);
    EXPECT_TRUE(cache.Pending().Empty());
    EXPECT_EQ(cache.Count(), cached + 7);
}

// A body customisation with a slot without a model between two models: each built part takes
// its own slot's entries. Models 10 and 11 (triangles up to 26 and 27 high, by the fixture),
// slot 2 scaled by 2: model 11 reaches (32, 0, 0) and (0, 54, 0), past model 10's (16, 0, 0)
// and (0, 26, 0).
TEST_F(DefinitionModels, ACustomisationSlotWithoutAModelLendsItsEntriesToNoOtherPart)
{
    auto npc = NpcRecord("npc_five");
    ASSERT_TRUE(npc);
    ModelOverride custom = ModelOverride::InitFromNpc(*npc, true);
    custom.SetModel(0, 10, 1.0f, Float3{}, Float3{});
    // Model 11 is the second part built but sits in slot 2. Entries looked up by part number would
    // come from slot 1 and miss the scale of 2.
    custom.SetModel(2, 11, 2.0f, Float3{}, Float3{});
    AssetRequestHandle h;
    ASSERT_EQ(Drive([&] { return npc->GetBodyModel(renderer.get(), *workers, h, &custom, nullptr, nullptr, nullptr); }),
              ArchiveStatus::Ready);
    ASSERT_TRUE(h.result);
    EXPECT_EQ(h.result->sourceModelIds, (std::vector<int32_t>{10, 11}));
    // The built model's bounds: its positions are on the device by now.
    const AABB& bounds = h.result->bounds;
    EXPECT_EQ((std::vector<float>{bounds.min.x, bounds.min.y, bounds.min.z}), (std::vector<float>{0, 0, 0}));
    // Model 11 scaled by 2 gives 2 * 16 = 32 and 2 * 27 = 54. Unscaled, the two models together
    // would reach only 16 and 27.
    EXPECT_EQ((std::vector<float>{bounds.max.x, bounds.max.y, bounds.max.z}), (std::vector<float>{32, 54, 0}));
}

TEST_F(DefinitionModels, ObjectModelsQueueOneJobAndWornModelsTakeTheirSets)
{
    auto obj = ObjRecord("obj_models");
    ASSERT_TRUE(obj);
    FetchModels();
    AssetRequestHandle a, b;
    // The first call queues the build and gets the job in its handle. The second finds the same
    // key pending and answers Pending with an empty handle, so a caller may not take a job for
    // granted.
    EXPECT_EQ(obj->GetModel(renderer.get(), *workers, a, nullptr), ArchiveStatus::Pending);
    EXPECT_EQ(obj->GetModel(renderer.get(), *workers, b, nullptr), ArchiveStatus::Pending);
    ASSERT_TRUE(a.job);
    EXPECT_TRUE(static_cast<const ModelAssemblyJob&>(*a.job).AssemblyState()->standaloneModel) << "the own model";
    EXPECT_FALSE(b.job) << "the second call finds the pending build";
    EXPECT_EQ(objs->Models().Pending().Size(), 1u);
    ASSERT_EQ(Drive([&] { return obj->GetModel(renderer.get(), *workers, b, nullptr); }), ArchiveStatus::Ready);
    EXPECT_EQ(b.result->buildState, ModelBuildState::Renderable);
    EXPECT_EQ(b.result->sourceModelIds, (std::vector<int32_t>{10}));
    // Recoloured to 0x3333, then lightness 0x33 scaled by (offset 0 + 64) / 128.
    EXPECT_EQ(FaceColours(*b.result), (std::vector<uint16_t>{uint16_t(0x3300 | (0x33 * 64 / 128))}));
    EXPECT_TRUE(b.result->AreMaterialsCurrent());

    // Worn body set 0 is (17, -1, 19): only 17, moved by the set's offset (4, 8, 12).
    AssetRequestHandle worn0, worn1, head;
    std::shared_ptr<ModelBuildJob> wornJob;
    ASSERT_EQ(Drive([&] {
                  const ArchiveStatus* status = obj->GetWornBodyModel(renderer.get(), *workers, worn0, 0, nullptr, 0,
                                                                      nullptr);
                  // The job is kept aside the first time it shows, so that its assembly state can
                  // still be read after Drive has returned.
                  if (!wornJob) wornJob = worn0.job;
                  return status;
              }),
              ArchiveStatus::Ready);
    ASSERT_TRUE(wornJob);
    EXPECT_FALSE(static_cast<const ModelAssemblyJob&>(*wornJob).AssemblyState()->standaloneModel) << "a worn model";
    // Worn models stop at an earlier state than the object's own model, which was Renderable
    // above. Their positions are still in the geometry, so Positions can read them.
    EXPECT_EQ(worn0.result->buildState, ModelBuildState::MaterialsApplied);
    EXPECT_EQ(worn0.result->sourceModelIds, (std::vector<int32_t>{17}));
    // Model 17's corners (0, 0, 0), (16, 0, 0) and (0, 33, 0) plus (4, 8, 12). Model 19 has a file
    // as well, so its absence is due to the -1 before it and not to a failed load.
    EXPECT_EQ(Positions(*worn0.result), (std::set<std::vector<float>>{{4, 8, 12}, {20, 8, 12}, {4, 41, 12}}));
    ASSERT_EQ(Drive([&] { return obj->GetWornBodyModel(renderer.get(), *workers, worn1, 1, nullptr, 0, nullptr); }),
              ArchiveStatus::Ready);
    EXPECT_EQ(worn1.result->sourceModelIds, (std::vector<int32_t>{11}));
    EXPECT_EQ(objs->Models().Count(), 3u) << "own model and the two worn body models under keys of their own";
    AssetRequestHandle own;
    // A single call with a new handle must be answered from the cache, although two worn models of
    // the same object were added since.
    EXPECT_EQ(obj->GetModel(renderer.get(), *workers, own, nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(own.result, b.result) << "the own model is not the worn one";

    ASSERT_EQ(Drive([&] { return obj->GetWornHeadModel(renderer.get(), *workers, head, 0, nullptr, 0, nullptr); }),
              ArchiveStatus::Ready);
    EXPECT_EQ(head.result->sourceModelIds, (std::vector<int32_t>{12}));
    EXPECT_EQ(objs->Models().Count(), 3u) << "head models are not cached";

    // No worn model: Ready with the handle untouched; a lacking file: Missing.
    auto unworn = ObjRecord("obj_unworn");
    ASSERT_TRUE(unworn);
    AssetRequestHandle untouched;
    // No ticking is needed: without a worn model there is no file to wait for.
    EXPECT_EQ(unworn->GetWornBodyModel(renderer.get(), *workers, untouched, 0, nullptr, 0, nullptr),
              ArchiveStatus::Ready);
    EXPECT_EQ(unworn->GetWornHeadModel(renderer.get(), *workers, untouched, 1, nullptr, 0, nullptr),
              ArchiveStatus::Ready);
    EXPECT_FALSE(untouched.result || untouched.job);
    auto missing = ObjRecord("obj_missing_model");
    ASSERT_TRUE(missing);
    EXPECT_EQ(Drive([&] { return missing->GetModel(renderer.get(), *workers, untouched, nullptr); }),
              ArchiveStatus::Missing);
}

TEST_F(DefinitionModels, ObjectModelsRebuildWhenTheMaterialsChangeAndUseACharactersCache)
{
    auto obj = ObjRecord("obj_models");
    ASSERT_TRUE(obj);
    AssetRequestHandle h;
    ASSERT_EQ(Drive([&] { return obj->GetModel(renderer.get(), *workers, h, nullptr); }), ArchiveStatus::Ready);
    const std::shared_ptr<Model> old = h.result;
    // Filled with the same empty list, so the contents do not differ. A new fill by itself makes
    // models built before it out of date.
    renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
    EXPECT_FALSE(old->AreMaterialsCurrent());
    const ArchiveStatus* first = nullptr;
    // The handle still holds the old model when it goes in, so this also shows that an out-of-date
    // result is not simply handed back.
    ASSERT_EQ(Drive([&] { return obj->GetModel(renderer.get(), *workers, h, nullptr); }, &first),
              ArchiveStatus::Ready);
    EXPECT_EQ(first, ArchiveStatus::Pending) << "built again";
    EXPECT_NE(h.result, old);
    EXPECT_TRUE(h.result->AreMaterialsCurrent());
    // The key does not depend on the fill, so the rebuilt model takes the old one's place and no
    // second entry appears.
    EXPECT_EQ(objs->Models().Count(), 1u) << "the new build replaced the entry";

    auto character = std::make_shared<ObjModelCharacter>();
    AssetRequestHandle worn;
    ASSERT_EQ(Drive([&] { return obj->GetWornBodyModel(renderer.get(), *workers, worn, 1, nullptr, 0, character); }),
              ArchiveStatus::Ready);
    EXPECT_EQ(character->models.Count(), 1u);
    EXPECT_EQ(objs->Models().Count(), 1u) << "the character's own cache took it";

    // An override's body model 1 (12) and its copied recolour list (101 first) replace the
    // object's; its sets and their offsets are those of the record it was read over.
    PacketT block(5);
    // Each id takes two bytes, high byte first: 0x00 0x0C is 12.
    const uint8_t bytes[5] = {0x01, 0x00, 0x0C, 0x00, 0x0C};  // body models 1: 12 and 12
    for (size_t i = 0; i < 5; ++i) block.Data()[i] = bytes[i];
    auto override = std::make_shared<WornObjOverride>(*ObjRecord("obj_body1_only"), block);
    // Reading the override must fit within the five bytes; running past them would mark the packet
    // as failed.
    EXPECT_FALSE(block.Failed());
    AssetRequestHandle overridden;
    ASSERT_EQ(Drive([&] {
                  return obj->GetWornBodyModel(renderer.get(), *workers, overridden, 0, override, 0, nullptr);
              }),
              ArchiveStatus::Ready);
    EXPECT_EQ(overridden.result->sourceModelIds, (std::vector<int32_t>{12}));
    // Model 12 is 28 high and stands unmoved. The offset (4, 8, 12) of obj_models is not applied,
    // because the override brings the offsets of obj_body1_only.
    EXPECT_EQ(Positions(*overridden.result), (std::set<std::vector<float>>{{0, 0, 0}, {16, 0, 0}, {0, 28, 0}}));
    // The listed colour arrives unchanged. The lightness scaling of the object's own model would
    // have turned 101 into 50.
    EXPECT_EQ(FaceColours(*overridden.result), (std::vector<uint16_t>{101}));
}

TEST_F(DefinitionModels, LocModelsFoldTheirShapesAndTransformsFollowTheVariable)
{
    auto loc = LocRecord("loc_shape_sets");
    ASSERT_TRUE(loc);
    AssetRequestHandle h;
    ASSERT_EQ(Drive([&] { return loc->GetModel(renderer.get(), *workers, h, 24, 1, false, nullptr); }),
              ArchiveStatus::Ready);
    // Loc models come out in a state of their own, neither Renderable like NPC bodies nor
    // MaterialsApplied like worn models, so code that draws them cannot assume either.
    EXPECT_EQ(h.result->buildState, ModelBuildState::RenderPiecesBuilt);
    EXPECT_EQ(h.result->sourceModelIds, (std::vector<int32_t>{10})) << "shape 24 builds the set of shape 4";
    EXPECT_EQ(loc->GetModel(renderer.get(), *workers, h, 24, 1, false, nullptr), ArchiveStatus::Ready)
        << "a done handle answers at once";
    // The other shapes get a new handle, because h is done and would answer at once.
    AssetRequestHandle other;
    EXPECT_EQ(Drive([&] { return loc->GetModel(renderer.get(), *workers, other, 11, 0, false, nullptr); }),
              ArchiveStatus::Missing)
        << "shape 11 folds to 10, whose model file is lacking";
    EXPECT_EQ(loc->GetModel(renderer.get(), *workers, other, 9, 0, false, nullptr), ArchiveStatus::Missing)
        << "no set of shape 9";
    EXPECT_EQ(LocRecord("loc_no_shapes")->GetModel(renderer.get(), *workers, other, 0, 0, false, nullptr),
              ArchiveStatus::Missing);
    // A set that exists but lists no model is Ready with an empty handle, whereas a shape without
    // a set is Missing.
    EXPECT_EQ(LocRecord("loc_empty_set")->GetModel(renderer.get(), *workers, other, 23, 0, false, nullptr),
              ArchiveStatus::Ready)
        << "shape 23 folds to 2, whose set lists only -1";
    EXPECT_FALSE(other.result || other.job);

    auto transforms = LocRecord("loc_transforms");
    ASSERT_TRUE(transforms);
    // Starts with a record in it, to show that a Missing answer clears it.
    std::shared_ptr<LocType> out = loc;
    Set(1, 7);
    EXPECT_EQ(transforms->ResolveTransform(out, &store, this), ArchiveStatus::Missing) << "7 is past the list";
    EXPECT_FALSE(out);
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(harness->TickUntil([&] {
        status = transforms->ResolveTransform(out, nullptr, this);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Id(), 6) << "without a store, the last id that is not -1";
    Set(1, 0);
    // The first answers may be Pending while record 5 is loaded, so the call is repeated and out
    // is read only afterwards.
    ASSERT_TRUE(harness->TickUntil([&] { return transforms->ResolveTransform(out, &store, this) != ArchiveStatus::Pending; }));
    EXPECT_EQ(out->Id(), 5);
    EXPECT_EQ(loc->ResolveTransform(out, &store, this), ArchiveStatus::Ready);
    EXPECT_EQ(out, loc) << "no transforms: the record itself";
}

TEST_F(DefinitionModels, ObjectCacheEvictsTheEleventhAndAgesOnlyUnheldModels)
{
    auto& cache = objs->Models();
    std::vector<std::shared_ptr<Model>> models;
    for (uint64_t key = 0; key < 11; ++key) {
        models.push_back(std::make_shared<Model>());
        cache.Insert(key, models.back());
    }
    EXPECT_EQ(cache.Count(), 10u);
    EXPECT_FALSE(*cache.Find(0)) << "the oldest went";
    // The vector is now the sole owner. The limit of ten evicts the oldest entry even though
    // someone still holds it, unlike the ageing tested below.
    EXPECT_EQ(models[0].use_count(), 1);
    // Starts the ageing part from an empty cache, so the counts of 2 and 1 refer to the two new
    // models alone.
    cache.Clear();
    std::shared_ptr<Model> held = std::make_shared<Model>();
    cache.Insert(1, held);
    cache.Insert(2, std::make_shared<Model>());
    // One tick short of the limit. No lookup comes in between, as the age runs from the last use.
    for (int tick = 0; tick < 1999; ++tick) cache.Age(2000);
    EXPECT_EQ(cache.Count(), 2u);
    cache.Age(2000);
    EXPECT_EQ(cache.Count(), 1u) << "2000 ticks after its last use the unheld model goes";
    EXPECT_EQ(*cache.Find(1), held);
    // Well past the limit of 2000: as long as held shares the model, no number of ticks removes
    // it.
    for (int tick = 0; tick < 5000; ++tick) cache.Age(2000);
    EXPECT_EQ(cache.Count(), 1u) << "a held model stays";
}

}  // namespace
}  // namespace mrv
