// The definition model getters over the archive store, its content worker and the loopback
// content server serving the standard set's models, for a scene renderer on a Mesa device:
// records from the record packer's table, expected geometry and face colours from
// definition_models_expected.py. Effects build on the game thread into the effect list's cache;
// body kits and sky boxes build through the real asset worker pool.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/config/DefinitionTable.h"
#include "client/definitionmodels/CharacterAppearanceColours.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/renderer/models/tests/ModelBuildRenderer.h"
#include "client/assets/AssetRequestHandle.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using namespace test;

// Also the number of jobs that fills a pool in the refusal test, so both uses must stay equal.
constexpr int32_t kPoolLimit = 256;

// The script's lines by case: "bounds" and "colours" words.
std::map<std::string, std::map<std::string, std::vector<std::string>>> ExpectedCases()
{
    int status = -1;
    // The script is run as a command; its output doubles as the failure message when the exit
    // status is not 0.
    const std::string text = RunCommand(std::string(MRV_PYTHON) + " " + MRV_DEFINITION_MODELS_EXPECTED, &status);
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // A case line only switches the case that the following lines belong to. After "case
        // fxm_unit", a line "bounds" with six words fills out["fxm_unit"]["bounds"], and a
        // repeated kind appends to the words already there.
        if (kind == "case") {
            words >> current;
            continue;
        }
        for (std::string w; words >> w;) out[current][kind].push_back(w);
    }
    return out;
}

std::vector<std::string> SortedColours(const Model& model) { return test::SortedFaceColours(model); }

void ExpectBounds(const Model& model, const std::vector<std::string>& want)
{
    // The six words are the minimum x, y, z and then the maximum x, y, z. A wrong count leaves
    // this helper at once, before want is indexed.
    ASSERT_EQ(want.size(), 6u);
    const float got[6] = {model.bounds.min.x, model.bounds.min.y, model.bounds.min.z,
                          model.bounds.max.x, model.bounds.max.y, model.bounds.max.z};
    // Compared exactly, without a tolerance, so the script has to arrive at the same float values.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], std::stof(want[i])) << "bound " << i;
}

// Decodes a fixture into a record that points at the list but is not fetched through it. The test
// thereby chooses the id, and with it the cache key, while the getters still reach the list's
// caches and archives.
template <typename T>
std::shared_ptr<T> Record(TypeList* list, int32_t id, const std::string& fixture)
{
    auto record = std::make_shared<T>(list, id);
    PacketT packet = PacketOf(ReadFixture(fixture));
    EXPECT_EQ(record->Decode(packet), ArchiveStatus::Ready) << fixture;
    record->PostDecode();
    return record;
}

// Stays pending, ranking at its priority, until the pool is pumped.
class WaitingJob final : public AssetJob {
public:
    explicit WaitingJob(int32_t priority) : AssetJob(kModelAssemblyJobKind, priority) {}
    // None of the overrides does any work: Update reports Missing and there is no worker task. The
    // job matters only for its priority, id and state.
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Missing; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
};

// Gives each test a renderer and a worker pool; the served definitions and the type lists exist
// only after the test calls Start. The getters do not block, so the helpers below repeat them
// while ticking the store and pumping the pool.
class DefinitionModels : public HalDeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        // The device comes up first, then the script runs once for the suite. BodyKitModels
        // inherits this function, so the script runs again for that suite.
        HalDeviceSuite::SetUpTestSuite();
        s_expected = ExpectedCases();
    }
    void SetUp() override
    {
        build = std::make_unique<ModelBuildRenderer>();
        renderer = build->renderer.get();
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 6, 0, uint64_t(kPoolLimit));
    }
    void TearDown() override
    {
        // Taken down from the users to what they use: the lists with their models and pending
        // jobs, the pool, the served store, and last the renderer the models were built on.
        effects.reset();
        kits.reset();
        skyBoxes.reset();
        pool->Shutdown();
        pool.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        build.reset();
    }
    // The switches are passed on to the served content, for example to hold a file back. A failed
    // assertion returns from this function only, which is why tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Start(const std::vector<std::string>& switches = {})
    {
        ASSERT_TRUE(served.Start("", switches));
        // The context takes its pointers from the running served definitions, so the lists cannot
        // be made before the start succeeded.
        const TypeListContext context{nullptr, &served.language, served.source.get(), served.store->archives->Get(2)};
        effects = std::make_unique<EffectAnimTypeList>(context, GetTypeLocation(13), CachingMode::Cache, 256);
        kits = std::make_unique<BodyKitTypeList>(context, GetTypeLocation(3), CachingMode::Cache, 32);
        skyBoxes = std::make_unique<SkyBoxTypeList>(context, GetTypeLocation(29), CachingMode::Cache, 4);
    }
    // Ticks the store and pumps the pool until done() holds.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        // The pool is pumped before done() is asked, so a job that finished since the last tick is
        // seen in the same round. The result is false when the time runs out.
        return served.store->TickUntil([&] {
            pool->PumpJobs();
            return done();
        }, timeoutMs);
    }
    std::shared_ptr<Model> Effect(const EffectAnimType& record, const ArchiveStatus** last = nullptr)
    {
        std::shared_ptr<Model> model;
        // Has to start as Pending: the effect getter leaves the status alone while the renderer is
        // not ready, and any other start value would end the loop on the first round.
        const ArchiveStatus* status = ArchiveStatus::Pending;
        EXPECT_TRUE(TickUntil([&] {
            model = record.GetModel(status, *renderer);
            return status != ArchiveStatus::Pending;
        }));
        if (last != nullptr) *last = status;
        return model;
    }
    // The counterpart of Effect for getters that return their status and work on a handle. The
    // lambda must use the same handle in each round, or it would start a new job each time.
    const ArchiveStatus* Until(const std::function<const ArchiveStatus*()>& get)
    {
        const ArchiveStatus* status = ArchiveStatus::Pending;
        EXPECT_TRUE(TickUntil([&] {
            status = get();
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }
    // The signal makes the content server send what the hold switch kept back.
    void ReleaseHeld() { ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0); }

    static inline std::map<std::string, std::map<std::string, std::vector<std::string>>> s_expected;
    std::unique_ptr<ModelBuildRenderer> build;
    // Borrowed from build, so it dangles once build is reset.
    SceneRenderer* renderer = nullptr;
    std::unique_ptr<AssetWorkerPool> pool;
    ServedDefinitions served;
    std::unique_ptr<EffectAnimTypeList> effects;
    std::unique_ptr<BodyKitTypeList> kits;
    std::unique_ptr<SkyBoxTypeList> skyBoxes;
};

// --- effects ---

TEST_F(DefinitionModels, EffectResizeRecolourAndLightnessAsTheScript)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const char* name : {"fxm_y_only", "fxm_unit", "fxm_edited", "fxm_dark"}) {
        SCOPED_TRACE(name);
        auto record = Record<EffectAnimType>(effects.get(), 1, name);
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<Model> model = Effect(*record, &status);
        ASSERT_EQ(status, ArchiveStatus::Ready);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
        // The four fixtures share model 100 and differ only in the edits applied to it.
        EXPECT_EQ(model->sourceModelIds, std::vector<int32_t>{100});
        EXPECT_GE(model->serial, 0);
        ASSERT_FALSE(model->parts.empty());
        EXPECT_NE(model->parts[0]->geometry->positionBuffer.GetName(), 0u) << "uploaded";
        const auto& want = s_expected.at(name);
        // The script prints bounds for some cases and colours for some; a fixture is checked
        // against whatever is there.
        if (want.count("bounds")) {
            ExpectBounds(*model, want.at("bounds"));
        }
        if (want.count("colours")) {
            EXPECT_EQ(SortedColours(*model), want.at("colours"));
        }
        effects->Clear();  // the next record reuses id 1
    }
}

TEST_F(DefinitionModels, EffectMissingForAnAbsentGroupAndWithoutAModel)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const ArchiveStatus* status = nullptr;
    auto absent = Record<EffectAnimType>(effects.get(), 1, "fxm_absent");
    // Whether the group exists is known only after the store has been asked, so this one goes
    // through the ticking helper.
    EXPECT_EQ(Effect(*absent, &status), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);

    auto none = Record<EffectAnimType>(effects.get(), 2, "fxm_no_model");
    EXPECT_EQ(none->modelId, -1);
    // Reset so that the Missing below is known to come from the second record.
    status = nullptr;
    EXPECT_EQ(none->GetModel(status, *renderer), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing) << "at once, without the store";
}

TEST_F(DefinitionModels, EffectPendingWhileTheServerHoldsTheModelBack)
{
    ASSERT_NO_FATAL_FAILURE(Start({"--hold", "47/101"}));
    auto record = Record<EffectAnimType>(effects.get(), 1, "fxm_two_parts");
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Model> model;
    // Runs until the server logs that it is holding the file. Only then is it certain that the
    // request went out and that the calls below meet a held file, not one that was never asked
    // for.
    ASSERT_TRUE(TickUntil([&] {
        model = record->GetModel(status, *renderer);
        EXPECT_EQ(status, ArchiveStatus::Pending);
        return served.content.Has("fault hold 47/101");
    }));
    // Fifty further ticks show that waiting alone changes nothing: the status stays Pending and no
    // model appears.
    for (int i = 0; i < 50; ++i) {
        served.store->Tick();
        model = record->GetModel(status, *renderer);
        ASSERT_EQ(status, ArchiveStatus::Pending);
        ASSERT_EQ(model, nullptr);
    }
    ReleaseHeld();
    model = Effect(*record, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
}

TEST_F(DefinitionModels, EffectWaitsForTheRendererWithoutTouchingTheStatus)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto record = Record<EffectAnimType>(effects.get(), 1, "fxm_unit");
    // Null is a value the getter does not write in this test, so finding it unchanged after each
    // call proves that the status was left alone.
    const ArchiveStatus* status = nullptr;
    // The published flag is shared by the renderers, so it must be set back before the next
    // condition is tried, or that check would pass for the wrong reason.
    ModelBuildRenderer::SetPublished(false);
    EXPECT_EQ(record->GetModel(status, *renderer), nullptr);
    EXPECT_EQ(status, nullptr) << "material table not loaded";
    ModelBuildRenderer::SetPublished(true);
    // SetLost returns the earlier value, which is put back below so that later tests find the
    // device usable.
    const int32_t lost = Context().Immediate().SetLost(1);
    EXPECT_EQ(record->GetModel(status, *renderer), nullptr);
    EXPECT_EQ(status, nullptr) << "the device lost";
    Context().Immediate().SetLost(lost);

    // Built without any archive records, so this renderer has no materials while the suite's own
    // one does.
    SceneRenderer unfilled(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    EXPECT_EQ(record->GetModel(status, unfilled), nullptr);
    EXPECT_EQ(status, nullptr) << "the context's materials not loaded";
    // None of the three attempts may have left an entry in the cache.
    EXPECT_EQ(effects->OwnCacheOf().Count(), 0u);
}

TEST_F(DefinitionModels, EffectCacheKeepsSixtyFourByEffectIdAndAgesUnsharedEntries)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::shared_ptr<EffectAnimType>> records;
    // Weak pointers watch the cache without keeping its models alive: once the cache drops an
    // entry that nobody else holds, the pointer expires.
    std::vector<std::weak_ptr<Model>> built;
    // One record more than the cache holds. They come from the same fixture, so any difference
    // between entries is due to the effect id alone.
    for (int32_t id = 0; id < 65; ++id) records.push_back(Record<EffectAnimType>(effects.get(), id, "fxm_unit"));
    for (int32_t id = 0; id < 64; ++id) built.push_back(Effect(*records[id]));
    EXPECT_EQ(effects->OwnCacheOf().Count(), 64u);
    EXPECT_NE(built[0].lock(), built[1].lock()) << "one model id, two entries";
    // Asking for effect 0 again makes effect 1 the least recently asked.
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(records[0]->GetModel(status, *renderer), built[0].lock());
    EXPECT_EQ(status, ArchiveStatus::Ready);
    // The 65th model pushes one entry out. Effect 1 has to go, while 0, asked again just above,
    // and 2 stay.
    built.push_back(Effect(*records[64]));
    EXPECT_EQ(effects->OwnCacheOf().Count(), 64u);
    EXPECT_TRUE(built[1].expired());
    EXPECT_FALSE(built[0].expired());
    EXPECT_FALSE(built[2].expired());

    // Ageing drops what only the cache holds.
    std::shared_ptr<Model> held = built[5].lock();
    effects->Age(1);
    EXPECT_TRUE(built[0].expired());
    EXPECT_FALSE(built[5].expired());
    // Entry 5 alone is left, because held shares it with the cache.
    EXPECT_EQ(effects->OwnCacheOf().Count(), 1u);
    EXPECT_EQ(records[5]->GetModel(status, *renderer), held);
}

// --- body kits ---

class BodyKitModels : public DefinitionModels {
protected:
    // The appearance of the script's choices over the served defaults.
    std::shared_ptr<const CharacterAppearanceColours> Appearance()
    {
        // The defaults arrive through the manager's own updates, so it has to be updated in each
        // round as well.
        EXPECT_TRUE(TickUntil([&] {
            served.manager->Update();
            return served.manager->Defaults().objDefaults != nullptr;
        }));
        auto a = std::make_shared<CharacterAppearanceColours>();
        // These choices are tied to the expected colours in the script; changing one side means
        // changing the other.
        a->colours = {0, 2, 1, 0, 3, 0, 1, 2, 0, 1};
        a->secondaryColours = {1, 1, 0, 2, 0, 0, 0, 0, 0, 0};
        // A bare pointer to the fixture's manager, so the appearance must not be used after
        // TearDown.
        a->definitions = served.manager.get();
        return a;
    }
    const ArchiveStatus* Body(const BodyKitType& kit, AssetRequestHandle& handle, uint16_t lightness,
                              const std::shared_ptr<const CharacterAppearanceColours>& appearance = nullptr)
    {
        // The handle lives outside the lambda, so the first round that can start a job does so and
        // the later ones poll it.
        return Until([&] { return kit.GetBodyModel(*renderer, *pool, handle, lightness, appearance); });
    }
};

TEST_F(BodyKitModels, BodyCarriesTheKitRecoloursAndTheAppearancePalettes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kit = Record<BodyKitType>(kits.get(), 1, "kitm_body");
    const auto appearance = Appearance();
    AssetRequestHandle head;
    // This kit has no head to build: Ready comes from a single call, without ticking, and the
    // handle stays empty.
    EXPECT_EQ(kit->GetHeadModel(*renderer, *pool, head, 64, appearance), ArchiveStatus::Ready);
    EXPECT_EQ(head.result, nullptr);
    EXPECT_EQ(head.job, nullptr);

    // The three cases use the same kit. The names are keys into the script's output; only the
    // first case gets the appearance, and the last one passes a lightness of 0.
    const std::pair<const char*, uint16_t> cases[] = {{"kitm_body", 64}, {"kitm_body_plain", 64}, {"kitm_body_unlit", 0}};
    for (const auto& [name, lightness] : cases) {
        SCOPED_TRACE(name);
        // A new handle for each case, since a finished one would answer Ready with the model of
        // the case before.
        AssetRequestHandle handle;
        const bool coloured = std::string(name) == "kitm_body";
        ASSERT_EQ(Body(*kit, handle, lightness, coloured ? appearance : nullptr), ArchiveStatus::Ready);
        ASSERT_NE(handle.result, nullptr);
        EXPECT_EQ(handle.job, nullptr);
        EXPECT_EQ(handle.result->buildState, ModelBuildState::MaterialsApplied);
        // The source ids keep the empty slot as -1, so positions still match the kit's list.
        EXPECT_EQ(handle.result->sourceModelIds, (std::vector<int32_t>{100, -1, 104}));
        EXPECT_EQ(SortedColours(*handle.result), s_expected.at(name).at("colours"));
    }
}

TEST_F(BodyKitModels, AcceptedJobsTakeTheNextSerialAndStateOne)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kit = Record<BodyKitType>(kits.get(), 1, "kitm_body");
    AssetRequestHandle warm;
    ASSERT_EQ(Body(*kit, warm, 64), ArchiveStatus::Ready);
    // The files are in memory now: the first call starts the job.
    AssetWorkerPool counter(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    std::shared_ptr<AssetJob> probe;
    // Submits jobs until one has been given 65534, which puts the next at 65535 and the one after
    // it at 0. Pumping in each round clears the waiting job, so the list does not grow.
    do {
        probe = std::make_shared<WaitingJob>(1);
        ASSERT_TRUE(counter.Submit(probe));
        counter.PumpJobs();
    } while (probe->Id() != 65534);
    // Two handles for the same kit get a job each, since nothing is shared between them. That
    // makes it possible to see two ids in a row.
    AssetRequestHandle a, b;
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, a, 64, nullptr), ArchiveStatus::Pending);
    ASSERT_NE(a.job, nullptr);
    EXPECT_EQ(a.job->Id(), 65535);
    EXPECT_EQ(a.job->State(), AssetJobState::Submitted);
    EXPECT_EQ(a.job->Priority(), 4096);
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, b, 64, nullptr), ArchiveStatus::Pending);
    ASSERT_NE(b.job, nullptr);
    EXPECT_EQ(b.job->Id(), 0) << "wraps after 65535";
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, a, 64, nullptr), ArchiveStatus::Pending) << "the same job polled";
    // The third call only polled the job of a, so there are two jobs and not three.
    EXPECT_EQ(pool->PendingCount(), 2u);
}

TEST_F(BodyKitModels, MissingBodyFileStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kit = Record<BodyKitType>(kits.get(), 1, "kitm_missing");
    AssetRequestHandle handle;
    EXPECT_EQ(Body(*kit, handle, 64), ArchiveStatus::Missing);
    EXPECT_EQ(handle.result, nullptr);
    EXPECT_EQ(handle.job, nullptr);
    // Neither list may hold anything: the missing file has to be noticed before a job is made.
    EXPECT_EQ(pool->PendingCount(), 0u);
    EXPECT_EQ(pool->QueuedEntries(), 0u);

    // The head (-1, 101, -1, -1, -1) builds model 101 alone.
    auto head = Record<BodyKitType>(kits.get(), 2, "kitm_head");
    AssetRequestHandle headHandle;
    EXPECT_EQ(Until([&] { return head->GetHeadModel(*renderer, *pool, headHandle, 64, nullptr); }),
              ArchiveStatus::Ready);
    ASSERT_NE(headHandle.result, nullptr);
    // As with the body, the source ids keep the four empty slots although one model was built.
    EXPECT_EQ(headHandle.result->sourceModelIds, (std::vector<int32_t>{-1, 101, -1, -1, -1}));
    EXPECT_EQ(headHandle.result->buildState, ModelBuildState::MaterialsApplied);
}

TEST_F(BodyKitModels, FinishedHandleAnswersReadyWithoutAsking)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kit = Record<BodyKitType>(kits.get(), 1, "kitm_missing");  // would be Missing if asked
    AssetRequestHandle handle;
    // A result without a job counts as finished, whatever model it holds.
    handle.result = std::make_shared<Model>();
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, handle, 64, nullptr), ArchiveStatus::Ready);
    // Gives a request, had one been made, the time to reach the server's log before it is
    // searched.
    for (int i = 0; i < 20; ++i) served.store->Tick();
    EXPECT_FALSE(served.content.Has("request 47/")) << "no model request reached the server";
    for (const std::string& line : served.content.LogLines()) EXPECT_EQ(line.find(" 47/"), std::string::npos) << line;
}

TEST_F(BodyKitModels, PendingWhileTheRendererOrThePoolCannotTakeIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto kit = Record<BodyKitType>(kits.get(), 1, "kitm_body");
    // Loads the kit's files first. After that the Pending answers below can come only from the
    // renderer or the pool, not from a file still under way.
    AssetRequestHandle warm;
    ASSERT_EQ(Body(*kit, warm, 64), ArchiveStatus::Ready);

    AssetRequestHandle handle;
    ModelBuildRenderer::SetPublished(false);
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, handle, 64, nullptr), ArchiveStatus::Pending);
    ModelBuildRenderer::SetPublished(true);
    const int32_t lost = Context().Immediate().SetLost(1);
    EXPECT_EQ(kit->GetBodyModel(*renderer, *pool, handle, 64, nullptr), ArchiveStatus::Pending) << "the device lost";
    Context().Immediate().SetLost(lost);
    SceneRenderer unfilled(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    EXPECT_EQ(kit->GetBodyModel(unfilled, *pool, handle, 64, nullptr), ArchiveStatus::Pending) << "no materials";
    // Checked once for the three calls above: none of them may have started a job.
    EXPECT_EQ(handle.job, nullptr);

    // A full pending list whose lowest job has priority 4096 refuses; one of 4095 gives way.
    const auto fill = [](AssetWorkerPool& target, std::vector<std::shared_ptr<AssetJob>>& jobs, int32_t lowest) {
        // Fills the pool to its limit: 255 jobs of priority 5000 and, as the last one, a job of
        // the given lowest priority.
        for (int i = 0; i < kPoolLimit; ++i) {
            jobs.push_back(std::make_shared<WaitingJob>(i == kPoolLimit - 1 ? lowest : 5000));
            ASSERT_TRUE(target.Submit(jobs.back()));
        }
    };
    AssetWorkerPool full(nullptr, nullptr, 0, 0, uint64_t(kPoolLimit));
    std::vector<std::shared_ptr<AssetJob>> waiting;
    // The kit's job has priority 4096 too, and an equal priority does not displace a waiting job.
    ASSERT_NO_FATAL_FAILURE(fill(full, waiting, 4096));
    EXPECT_EQ(kit->GetBodyModel(*renderer, full, handle, 64, nullptr), ArchiveStatus::Pending);
    EXPECT_EQ(handle.job, nullptr) << "nothing started";
    EXPECT_EQ(full.PendingCount(), uint64_t(kPoolLimit));
    EXPECT_FALSE(waiting.back()->IsCancelled());

    AssetWorkerPool lower(nullptr, nullptr, 0, 0, uint64_t(kPoolLimit));
    std::vector<std::shared_ptr<AssetJob>> lowerJobs;
    // One step lower is enough: 4095 is below the kit's 4096, so the last job is cancelled and the
    // new one takes its place.
    ASSERT_NO_FATAL_FAILURE(fill(lower, lowerJobs, 4095));
    EXPECT_EQ(kit->GetBodyModel(*renderer, lower, handle, 64, nullptr), ArchiveStatus::Pending);
    ASSERT_NE(handle.job, nullptr);
    EXPECT_GE(handle.job->Id(), 0);
    EXPECT_TRUE(lowerJobs.back()->IsCancelled()) << "the lowest job gave way";
    // handle is declared before the two local pools and so outlives them; it is emptied while the
    // pool of its job still exists.
    handle = {};
}

// --- sky boxes ---

TEST_F(DefinitionModels, SkyBoxBuildsOnceSettlesIntoTheCacheAndAnswersFromIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto sky = Record<SkyBoxType>(skyBoxes.get(), 7, "skym_box");
    AssetRequestHandle handle;
    // Until the file is in memory the calls answer Pending without a job.
    ASSERT_TRUE(TickUntil([&] {
        // The status is ignored here, because the loop waits for the moment the job appears and
        // not for the model.
        sky->GetModel(*renderer, *pool, handle);
        return handle.job != nullptr;
    }));
    EXPECT_EQ(skyBoxes->Pending().Size(), 1u);
    // Keeps the job reachable after the handle lets go of it.
    const std::shared_ptr<ModelBuildJob> first = handle.job;
    EXPECT_EQ(first->Priority(), 16384);
    AssetRequestHandle second;
    // The workers run on their own, so the job may be done already. The second handle is expected
    // to stay empty only while it is not.
    if (first->State() != AssetJobState::Done) {
        EXPECT_EQ(sky->GetModel(*renderer, *pool, second), ArchiveStatus::Pending);
        EXPECT_EQ(second.job, nullptr) << "no second job while the first runs";
    }
    EXPECT_EQ(Until([&] { return sky->GetModel(*renderer, *pool, handle); }), ArchiveStatus::Ready);
    ASSERT_NE(handle.result, nullptr);
    EXPECT_EQ(handle.result->buildState, ModelBuildState::Renderable);
    EXPECT_EQ(handle.result->sourceModelIds, std::vector<int32_t>{100});

    // The next call of any sky box settles the finished job into the cache.
    auto none = Record<SkyBoxType>(skyBoxes.get(), 8, "skym_none");
    AssetRequestHandle other;
    EXPECT_EQ(Until([&] { return none->GetModel(*renderer, *pool, other); }), ArchiveStatus::Missing);
    EXPECT_EQ(skyBoxes->Pending().Size(), 0u);
    ASSERT_TRUE(skyBoxes->Models().Holds(SkyBoxTypeList::ModelCache::KeyOf(7)));
    // An empty handle, asked once without ticking: a Ready answer with the same model cannot come
    // from the handle or from a new build.
    AssetRequestHandle fresh;
    EXPECT_EQ(sky->GetModel(*renderer, *pool, fresh), ArchiveStatus::Ready);
    EXPECT_EQ(fresh.result, handle.result) << "from the cache";
    EXPECT_EQ(fresh.job, nullptr);

    auto absent = Record<SkyBoxType>(skyBoxes.get(), 9, "skym_absent");
    // The file itself is absent here, unlike in the case without a model above, and both end as
    // Missing.
    AssetRequestHandle missing;
    EXPECT_EQ(Until([&] { return absent->GetModel(*renderer, *pool, missing); }), ArchiveStatus::Missing);
}

TEST_F(DefinitionModels, SkyBoxPendingWhileTheRendererCannotTakeModels)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto sky = Record<SkyBoxType>(skyBoxes.get(), 7, "skym_box");
    AssetRequestHandle handle;
    ModelBuildRenderer::SetPublished(false);
    // Ticking the store shows that the answer does not change with time: the renderer is checked
    // before the file is asked for.
    for (int i = 0; i < 20; ++i) {
        served.store->Tick();
        EXPECT_EQ(sky->GetModel(*renderer, *pool, handle), ArchiveStatus::Pending);
    }
    ModelBuildRenderer::SetPublished(true);
    const int32_t lost = Context().Immediate().SetLost(1);
    EXPECT_EQ(sky->GetModel(*renderer, *pool, handle), ArchiveStatus::Pending) << "the device lost";
    Context().Immediate().SetLost(lost);
    EXPECT_EQ(handle.job, nullptr);
    // The pending map must be empty as well, since an entry left there would make later calls wait
    // for a job that was never started.
    EXPECT_EQ(skyBoxes->Pending().Size(), 0u);
}

}  // namespace
}  // namespace mrv
