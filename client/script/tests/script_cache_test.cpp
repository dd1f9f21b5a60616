// The script cache over the real definition manager, its archive store and content worker and
// the loopback content server, serving a set of scripts the script assembler wrote
// (cache_set.py): hits, the cost limit, ageing through the script system, trigger keys while the
// script archive's index is held back, variable constants once the definitions are ready, and a
// script that does not decode.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TypeLocation.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/script/ScriptCache.h"
#include "client/script/ScriptListing.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/ClientVarDomain.h"

namespace mrv {
namespace {

using test::ContentServerProcess;
using test::WaitFor;

constexpr uint32_t kPlainScripts = 1030;
constexpr uint32_t kBadScript = 1030;
constexpr uint32_t kVariableScript = 1031;

// The definition set of the definition manager's tests (its fonts open without a FreeType
// library: they are left out with a log line) with the scripts and variables of cache_set.py.
std::string CacheSetManifest()
{
    const std::string base = test::WriteTempFile(test::DefinitionSetManifest("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    int status = 0;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                 "/tests/cache_set.py " + MRV_SCRIPTASM + " < " + base,
                                             &status);
    std::remove(base.c_str());
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The content server, the archive store with its worker, and a definition manager with the
// preload flag (so it copies every script group), ticked on the test's thread.
struct ServedDefinitions {
    explicit ServedDefinitions(const std::string& root, const std::vector<std::string>& options = {})
    {
        if (!server.Start(options, root)) return;
        content = std::make_unique<test::StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*content->store);
        manager = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr,
                                                      MakeStartupCachingModes(), true);
    }
    ~ServedDefinitions() { manager.reset(); }
    void Tick()
    {
        content->Tick();
        manager->Update();
    }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return WaitFor([&] {
            Tick();
            return done();
        }, timeoutMs);
    }
    bool Complete()
    {
        if (manager && TickUntil([&] { return manager->IsLoadingComplete() && manager->RunningJobs() == 0; })) {
            return true;
        }
        std::string jobs;
        if (manager) {
            for (const auto& job : manager->JobList()) {
                jobs += " " + std::to_string(job->Archive().number) + "(" + std::to_string(job->DoneUnits()) + "/" +
                        std::to_string(job->UnitCount()) + ")";
            }
        }
        ADD_FAILURE() << "definitions not loaded: state " << (manager ? int(manager->State()) : -1) << ", jobs"
                      << jobs;
        return false;
    }

    int32_t language = 0;
    ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> content;
    std::unique_ptr<ArchiveStoreSource> source;
    std::unique_ptr<DefinitionManager> manager;
};

class ScriptCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        s_root = test::PackManifest(CacheSetManifest(), &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        served = std::make_unique<ServedDefinitions>(s_root);
        ASSERT_TRUE(served->Complete());
        cache = std::make_unique<ScriptCache>(served->manager.get());
    }
    void TearDown() override
    {
        cache.reset();
        served.reset();
    }
    const ScriptCache::Entry& Get(uint32_t id, const ArchiveStatus* expected = ArchiveStatus::Ready)
    {
        const ArchiveStatus* status = nullptr;
        const ScriptCache::Entry& e = cache->GetScript(id, status);
        EXPECT_EQ(status, expected) << id;
        return e;
    }
    std::vector<uint64_t> UseOrder()
    {
        std::vector<uint64_t> keys;
        cache->Entries().ForEachByUse([&](uint64_t key, const std::shared_ptr<Script>&) { keys.push_back(key); });
        return keys;
    }

    static inline std::string s_root;
    std::unique_ptr<ServedDefinitions> served;
    std::unique_ptr<ScriptCache> cache;
};

TEST_F(ScriptCacheTest, ASecondLookupReturnsTheSameEntryAndMovesItToTheFront)
{
    const ScriptCache::Entry& first = Get(3);
    ASSERT_TRUE(first.object);
    const Script* script = first.object.get();
    EXPECT_EQ(script->Id(), 3);
    EXPECT_EQ(script->Name(), "s3");
    EXPECT_EQ(script->Operands()[0], 3);
    Get(4);
    EXPECT_EQ(UseOrder(), (std::vector<uint64_t>{3, 4}));
    const ScriptCache::Entry& second = Get(3);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.object.get(), script) << "not decoded again";
    EXPECT_EQ(UseOrder(), (std::vector<uint64_t>{4, 3})) << "least recently used first";
    // The script system's view answers from the same entry.
    std::shared_ptr<Script> viewed;
    EXPECT_EQ(cache->GetScript(int32_t(3), viewed), ArchiveStatus::Ready);
    EXPECT_EQ(viewed.get(), script);
}

TEST_F(ScriptCacheTest, The1025thDistinctScriptEvictsTheLeastRecentlyUsed)
{
    for (uint32_t id = 0; id < 1024; ++id) ASSERT_TRUE(Get(id).object);
    EXPECT_EQ(cache->Entries().Count(), 1024u);
    EXPECT_EQ(cache->Entries().BudgetRemaining(), 0);
    Get(0);  // now the most recent: 1 is the least recently used
    ASSERT_TRUE(Get(1024).object);
    EXPECT_EQ(cache->Entries().Count(), 1024u);
    EXPECT_EQ(cache->Entries().BudgetRemaining(), 0);
    const std::vector<uint64_t> order = UseOrder();
    EXPECT_EQ(order.front(), 2u);
    EXPECT_EQ(order.back(), 1024u);
    EXPECT_EQ(std::count(order.begin(), order.end(), 1u), 0);
    cache->Clear();
    EXPECT_EQ(cache->Entries().Count(), 0u);
    EXPECT_EQ(cache->Entries().BudgetRemaining(), 1024);
}

TEST_F(ScriptCacheTest, TheScriptSystemsAgeingWalk)
{
    ScriptSystem scripts(cache.get());
    std::shared_ptr<Script> held = Get(10).object;  // also held by a run
    Get(11);
    scripts.Update();
    Get(12);  // one tick later
    for (int i = 0; i < 498; ++i) scripts.Update();
    EXPECT_EQ(UseOrder(), (std::vector<uint64_t>{10, 11, 12}));
    // 500 ticks after 10 and 11, 499 after 12.
    scripts.Update();
    EXPECT_EQ(UseOrder(), (std::vector<uint64_t>{10, 12})) << "11 goes; 10 is held elsewhere; 12 stops the walk";
    EXPECT_EQ(cache->Entries().BudgetRemaining(), 1022);
    held.reset();
    scripts.Update();
    EXPECT_TRUE(UseOrder().empty());
    EXPECT_EQ(cache->Entries().BudgetRemaining(), 1024);
}

TEST_F(ScriptCacheTest, AScriptThatDoesNotDecodeIsNotCachedAndIsDecodedAgain)
{
    const PacketT& group = served->manager->FirstFiles()[kBadScript];
    ASSERT_GT(group.Size(), 0u);
    EXPECT_FALSE(Get(kBadScript, ArchiveStatus::Missing).object);
    EXPECT_EQ(cache->Entries().Count(), 0u);
    EXPECT_EQ(&Get(kBadScript, ArchiveStatus::Missing), &ScriptCache::EmptyEntry());
    EXPECT_GT(group.position, 0u) << "decoded again from the start: the cursor moved";
    // Ids without a group: past the copies, a group the set lacks (1035), the empty hook's -2.
    EXPECT_EQ(&Get(5000, ArchiveStatus::Missing), &ScriptCache::EmptyEntry());
    EXPECT_EQ(&Get(1035, ArchiveStatus::Missing), &ScriptCache::EmptyEntry());
    EXPECT_EQ(&Get(uint32_t(-2), ArchiveStatus::Missing), &ScriptCache::EmptyEntry());
    EXPECT_EQ(cache->Entries().Count(), 0u);
}

TEST_F(ScriptCacheTest, VariableConstantsOnceTheDefinitionsAreReady)
{
    // The variables' groups arrive on request: wait for both definitions.
    ASSERT_TRUE(served->TickUntil([&] {
        return served->manager->GetVarType(FindVarDomain(0), 1) && served->manager->GetVarBitType(1) &&
               served->manager->GetVarType(FindVarDomain(0), 0);
    }));
    const ScriptCache::Entry& e = Get(kVariableScript);
    ASSERT_TRUE(e.object);
    const Script& s = *e.object;
    ASSERT_NE(s.Constant(0), nullptr);
    ASSERT_TRUE(s.Constant(0)->AsVarType());
    EXPECT_EQ(s.Constant(0)->AsVarType()->Id(), 1);
    EXPECT_EQ(s.Constant(0)->AsVarType()->Domain(), FindVarDomain(0));
    EXPECT_EQ(s.Operands()[0], 1) << "selector 1";
    ASSERT_TRUE(s.Constant(1)->AsVarBitType());
    EXPECT_EQ(s.Constant(1)->AsVarBitType()->Id(), 1);
    EXPECT_EQ(ScriptListing(s), test::AssemblerListing("script \"vars\"\nvar get 0 1 1\nvarbit get 1 0\n"
                                                       "var set 0 0 0\nreturn\n",
                                                       true));

    // Before the definitions are ready (archive 2's index held back, so the lists wait while
    // the script groups are copied): empty references.
    ServedDefinitions early(s_root, {"--hold", "255/2"});
    ASSERT_TRUE(early.manager);
    ASSERT_TRUE(early.TickUntil([&] {
        return early.manager->FirstFiles().size() > kVariableScript &&
               early.manager->FirstFiles()[kVariableScript].Size() > 0;
    }));
    ASSERT_NE(early.manager->State(), DefinitionLoadState::Ready);
    ScriptCache earlyCache(early.manager.get());
    const ArchiveStatus* status = nullptr;
    const ScriptCache::Entry& unready = earlyCache.GetScript(kVariableScript, status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(ScriptListing(*unready.object), test::AssemblerListing("script \"vars\"\nvar get 0 1 1\nvarbit get 1 0\n"
                                                                     "var set 0 0 0\nreturn\n"));
}

// Its own server, which holds the script archive's index back until released.
TEST(ScriptCacheTrigger, PendingWhileTheIndexIsHeldThenReady)
{
    std::string log;
    const std::string root = test::PackManifest(CacheSetManifest(), &log);
    ASSERT_FALSE(root.empty()) << log;
    ServedDefinitions served(root, {"--hold", "255/12"});
    ASSERT_TRUE(served.manager);
    ScriptCache cache(served.manager.get());
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(served.TickUntil([&] { return served.server.Has("fault hold 255/12"); }));
    for (int i = 0; i < 50; ++i) {
        served.Tick();
        EXPECT_EQ(&cache.GetByTriggerKey(424242, status), &ScriptCache::EmptyEntry());
        EXPECT_EQ(status, ArchiveStatus::Pending);
    }
    EXPECT_EQ(served.server.Count("fault hold 255/12"), 1u) << "the index is asked for once";
    ASSERT_EQ(::kill(served.server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(served.Complete());
    EXPECT_EQ(served.server.Count("reply 255/12 "), 1u);
    const ScriptCache::Entry& trigger = cache.GetByTriggerKey(424242, status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(trigger.object);
    EXPECT_EQ(trigger.object->Id(), 1040);
    EXPECT_EQ(trigger.object->Name(), "trigger1040");
    EXPECT_EQ(&cache.GetByTriggerKey(424242, status), &trigger) << "then from the cache";
    const ScriptCache::Entry& negative = cache.GetByTriggerKey(-7, status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(negative.object);
    EXPECT_EQ(negative.object->Id(), 1041);
    EXPECT_EQ(&cache.GetByTriggerKey(31337, status), &ScriptCache::EmptyEntry());
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a key no group carries";
}

// Trigger runs through the served archive: held back, the request waits in its queue; then
// the first of the three keys found runs. The trigger scripts store their id in client
// variable 0 and their int local 0 in client variable 1, of this client's store.
class ClientVariables final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { reports.emplace_back(text); }
    VarDomain* GameVariables() override { return &store; }
    ClientVarDomain store{nullptr};
    std::vector<std::string> reports;
};

TEST(ScriptCacheTrigger, RunsWaitForTheHeldIndexThenTheFirstKeyFoundRuns)
{
    std::string log;
    const std::string root = test::PackManifest(CacheSetManifest(), &log);
    ASSERT_FALSE(root.empty()) << log;
    ServedDefinitions served(root, {"--hold", "255/12"});
    ASSERT_TRUE(served.manager);
    ScriptCache cache(served.manager.get());
    ClientVariables client;
    ScriptSystem system(&cache, &client);
    // The script id and the local the last trigger script stored.
    auto stored = [&] {
        std::vector<int32_t> out;
        for (int32_t id : {0, 1}) {
            const VarTypeRef type = served.manager->GetVarType(FindVarDomain(2), id);
            out.push_back(type ? client.store.GetValue(type).AsInt() : -1);
        }
        return out;
    };
    ASSERT_TRUE(served.TickUntil([&] { return served.server.Has("fault hold 255/12"); }));
    system.RunTrigger(GetTriggerType(LocalPlayerValue1Changed), -1, -1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(system.QueuedTriggers().size(), 1u);
        EXPECT_FALSE(system.IsIdle());
        served.Tick();
        system.Update();
    }
    EXPECT_EQ(served.server.Count("fault hold 255/12"), 1u) << "the index is asked for once";
    ASSERT_EQ(::kill(served.server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(served.Complete());
    // The client variables' definitions arrive on request.
    ASSERT_TRUE(served.TickUntil([&] {
        return served.manager->GetVarType(FindVarDomain(2), 0) && served.manager->GetVarType(FindVarDomain(2), 1);
    }));
    const std::vector<int32_t> defaults = {served.manager->GetVarType(FindVarDomain(2), 0)->GetDefaultValue().AsInt(),
                                           served.manager->GetVarType(FindVarDomain(2), 1)->GetDefaultValue().AsInt()};
    EXPECT_EQ(stored(), defaults) << "nothing ran while the index was held";
    system.Update();
    EXPECT_EQ(stored(), (std::vector<int32_t>{1042, 0})) << "trigger 19's default script";
    EXPECT_TRUE(system.IsIdle());

    system.RunTriggerWithArgs(GetTriggerType(MapElementOp1), 1234, 7, 0, 0);
    EXPECT_EQ(stored(), (std::vector<int32_t>{1043, 1234}));
    system.RunTriggerWithArgs(GetTriggerType(MapElementOp1), 99, 7, 0, 0);
    EXPECT_EQ(stored(), (std::vector<int32_t>{1044, 99}));
    system.RunTriggerWithArgs(GetTriggerType(MapElementOp1), 99, 8, 0, 0);  // no script
    EXPECT_EQ(stored(), (std::vector<int32_t>{1044, 99})) << "nothing ran";
    EXPECT_TRUE(system.IsIdle());
    EXPECT_TRUE(client.reports.empty());
}

TEST(ScriptCacheTrigger, WithoutADefinitionStoreEveryLookupWaitsOrIsMissing)
{
    ScriptCache cache;
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(&cache.GetByTriggerKey(1, status), &ScriptCache::EmptyEntry());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_EQ(&cache.GetScript(1, status), &ScriptCache::EmptyEntry());
    EXPECT_EQ(status, ArchiveStatus::Missing);
}

}  // namespace
}  // namespace mrv
