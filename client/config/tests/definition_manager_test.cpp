// The definition manager ticked over the real archive store, its content worker and the
// loopback content server, serving a definition set packed by the content packer: states and
// progress per tick, the lists it creates and their providers, the index requests the server
// sees, the jobs' results, device loss, ageing and reset. And the standard content set: its
// fonts measured against FreeType alone, its definition records decoded in their lists.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/DbColumnIndex.h"
#include "client/config/records/NpcType.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/text/FontFace.h"
#include "client/text/tests/TextExpected.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

using test::ContentServerProcess;
using test::WaitFor;

// One snapshot of the manager, taken after construction or after a tick. All values come from the
// same moment, so a progress figure can be recomputed from the counters stored beside it.
struct Sample {
    DefinitionLoadState state;
    float progress;
    int32_t lists;
    JobCounters jobs;
    int32_t loadProgress;
    int32_t loadTotal;
    bool complete;
};

// The archives only the manager asks for, in the order it polls them.
const std::vector<uint32_t> kManagerOnly = {2, 57, 16, 17, 18, 19, 20, 21, 22, 13, 59, 8, 27, 29, 26};

// The store's source, noting the archive of every index request in call order.
class RecordingSource final : public ArchiveSource {
public:
    // Only a reference is kept, so the wrapped source must outlive this one.
    explicit RecordingSource(ArchiveSource& inner) : m_inner(inner) {}
    const ArchiveStatus* RequestIndex(const ArchiveInfo& archive) override
    {
        // Each call is noted, repeated polls of the same archive too, so the list holds
        // duplicates. FirstRequests reduces it to the first call per archive.
        indexRequests.push_back(archive.number);
        return m_inner.RequestIndex(archive);
    }
    bool IsIndexReady(const ArchiveInfo& archive) override { return m_inner.IsIndexReady(archive); }
    const ArchiveIndex& GetIndex(const ArchiveInfo& archive) override { return m_inner.GetIndex(archive); }
    const ArchiveStatus* GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                 uint32_t file, const RequestClass* cls, bool urgent) override
    {
        // Noted before the call is forwarded, so a fetch that is still pending or fails leaves its
        // class behind as well.
        Note(archive, cls);
        return m_inner.GetFile(out, archive, group, file, cls, urgent);
    }
    const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                  const RequestClass* cls, bool urgent, bool take) override
    {
        Note(archive, cls);
        return m_inner.GetGroup(out, archive, group, cls, urgent, take);
    }
    const ArchiveStatus* GetFileStatus(const ArchiveInfo& archive, uint32_t group, uint32_t file,
                                       const RequestClass* cls, bool urgent) override
    {
        Note(archive, cls);
        return m_inner.GetFileStatus(archive, group, file, cls, urgent);
    }
    void RemoveCachedGroup(const ArchiveInfo& archive, uint32_t group) override
    {
        // Removal carries no request class and fetches nothing, so it is passed on without a note.
        m_inner.RemoveCachedGroup(archive, group);
    }
    const ArchiveInfo* FindArchive(uint32_t number) override { return m_inner.FindArchive(number); }
    bool HasMasterIndex() override { return m_inner.HasMasterIndex(); }
    uint32_t MasterIndexArchiveCount() override { return m_inner.MasterIndexArchiveCount(); }

    std::vector<uint32_t> indexRequests;
    // The request classes each archive's group and file requests came under.
    std::map<uint32_t, std::set<int32_t>> classes;

private:
    void Note(const ArchiveInfo& archive, const RequestClass* cls)
    {
        // A fetch without a class is stored as -1. It therefore stays visible and breaks a
        // comparison with the set {0} just as a wrong class would.
        classes[archive.number].insert(cls != nullptr ? cls->value : -1);
    }

    ArchiveSource& m_inner;
};

// Drives one manager over a real store and worker and keeps a sample per tick. Call Make first:
// the other methods use the manager without checking it, and Describe also needs at least one
// sample.
class LoadingHarness {
public:
    // store and worker are bound to members of content. That works because content is declared
    // before them, and members are initialised in the order of declaration.
    explicit LoadingHarness(const ContentServerProcess& server)
        : content(server), store(content.store), worker(content.worker)
    {
        storeSource = std::make_unique<ArchiveStoreSource>(*store);
        source = std::make_unique<RecordingSource>(*storeSource);
    }
    // The manager holds pointers and references to source and language, so it is destroyed first,
    // while everything it was given still exists.
    ~LoadingHarness() { manager.reset(); }

    // Records at once, so samples[0] shows the manager before its first Update. A further call
    // replaces the manager but keeps the samples collected so far.
    void Make(bool preload, const CachingModeTable& modes = MakeStartupCachingModes())
    {
        manager = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr, modes, preload);
        Record();
    }
    void Record()
    {
        // Counts lists by their ordinal only; a list that the manager keeps in a member without an
        // ordinal is not part of the number.
        int32_t lists = 0;
        for (int32_t o = 0; o < kTypeOrdinalCount; ++o) lists += manager->GetList(o) != nullptr ? 1 : 0;
        samples.push_back({manager->State(), manager->GetLoadingProgress(), lists, manager->Jobs(),
                           manager->LoadProgress(), manager->LoadTotal(), manager->IsLoadingComplete()});
    }
    // The order matters: the content side moves first, then the manager sees what it brought, and
    // the sample is taken last. Each sample so describes the state after the whole tick.
    void Tick()
    {
        content.Tick();
        manager->Update();
        Record();
    }
    // Each poll runs a full tick before it looks at the condition. The condition therefore sees
    // fresh state, and the samples keep growing while the test waits.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return WaitFor([&] {
            Tick();
            return done();
        }, timeoutMs);
    }
    bool Complete()
    {
        // Both conditions are needed, since completed lists do not say that the jobs are done, and
        // the final progress counts both. A timeout adds a failure that names what was still open,
        // and the false result lets the caller stop.
        const bool done = TickUntil([&] { return manager->IsLoadingComplete() && manager->RunningJobs() == 0; });
        if (!done) ADD_FAILURE() << Describe();
        return done;
    }
    // Text for a failed wait: the state, each running job as archive(done/total), and the rows
    // whose list is absent. A job with 3 of 7 units of archive 12 done shows as 12(3/7).
    std::string Describe() const
    {
        std::string out = "state " + std::to_string(int(manager->State())) + ", lists " +
                          std::to_string(samples.back().lists) + ", master index " +
                          (store->GetMasterIndex() != nullptr ? "yes" : "no") + ", jobs running:";
        for (const auto& job : manager->JobList()) {
            out += " " + std::to_string(job->Archive().number) + "(" + std::to_string(job->DoneUnits()) + "/" +
                   std::to_string(job->UnitCount()) + ")";
        }
        out += ", not sized " + std::to_string(manager->Jobs().notYetSized) + ", rows missing:";
        for (const DefinitionListRow& row : kDefinitionListTable) {
            // Rows with a negative ordinal are skipped, because RowList has no list for them even
            // after a full load and they would always be reported.
            if (row.ordinal >= 0 && manager->RowList(row.row) == nullptr) out += " " + std::to_string(row.row);
        }
        return out;
    }

    // The manager is given the address of this value, so it must stay in place for as long as the
    // manager lives.
    int32_t language = 0;
    test::StoreWithWorker content;
    // References to the objects inside content, not owners. Replacing a pointer in content is
    // therefore seen here at once.
    std::unique_ptr<ArchiveStore>& store;
    std::shared_ptr<Kv5WorkerThread>& worker;
    std::unique_ptr<ArchiveStoreSource> storeSource;
    std::unique_ptr<RecordingSource> source;
    std::unique_ptr<DefinitionManager> manager;
    std::vector<Sample> samples;
};

// A manager with the preload flag that has loaded a packed set from the content server, with
// the FreeType library its fonts need.
struct FullyLoaded {
    explicit FullyLoaded(const std::string& root)
    {
        // Server, font library and harness are started in this order, each only if the one before
        // succeeded. On a failure harness may stay null, so tests must check Ok before they touch
        // it.
        if (server.Start({}, root) && CreateFreeTypeLibrary(fonts)) {
            harness = std::make_unique<LoadingHarness>(server);
            harness->Make(true);
            complete = harness->Complete();
        }
    }
    bool Ok() const { return complete; }

    ContentServerProcess server;
    FreeTypeLibrary fonts;
    // Declared after server and fonts, so it is destroyed before them: the manager and its faces
    // go while the library and the server still exist.
    std::unique_ptr<LoadingHarness> harness;
    bool complete = false;
};

// The archive indexes the server was asked for (master index aside).
std::set<uint32_t> IndexRequests(const ContentServerProcess& server)
{
    // A set, so that repeated requests for one index count once. It tells which indexes were asked
    // for but nothing about their order; for that the tests use the recorded calls.
    std::set<uint32_t> out;
    for (const std::string& line : server.LogLines()) {
        unsigned archive = 0;
        // An index request is logged as group 255/N, either answered or held back by a fault
        // option. A line with 255/17 adds 17, while 255/255 is the master index and is left out.
        if ((std::sscanf(line.c_str(), "reply 255/%u ", &archive) == 1 ||
             std::sscanf(line.c_str(), "fault hold 255/%u ", &archive) == 1) &&
            archive != 255) {
            out.insert(archive);
        }
    }
    return out;
}

// The first request of each archive in keep, in call order.
std::vector<uint32_t> FirstRequests(const std::vector<uint32_t>& requests, const std::vector<uint32_t>& keep)
{
    // With requests 2, 57, 2, 28, 16 and keep 2, 57, 16 the result is 2, 57, 16: the repeated 2
    // and the unlisted 28 drop out, and the order of the calls stays.
    std::vector<uint32_t> out;
    for (uint32_t a : requests) {
        if (std::find(keep.begin(), keep.end(), a) != keep.end() && std::find(out.begin(), out.end(), a) == out.end()) {
            out.push_back(a);
        }
    }
    return out;
}

// Finds the provider's kind by asking for one concrete class after the other. The list must not be
// null and must really be a List, since the downcast is unchecked.
template <typename Record, typename List>
int ProviderKind(TypeList* list)
{
    // The table also has rows whose list type does not derive from TypeList. The cast would not
    // compile for those, so the branch is removed at compile time and they answer 0.
    if constexpr (std::is_base_of_v<TypeList, List>) {
        auto* provider = static_cast<List*>(list)->Provider();
        if (dynamic_cast<TypeCacheProvider<Record>*>(provider) != nullptr) return 1;
        if (dynamic_cast<TypeGroupLoader<Record>*>(provider) != nullptr) return 2;
        if (dynamic_cast<TypePreloadProvider<Record>*>(provider) != nullptr) return 3;
    }
    return 0;
}

// The provider a row's list has: 1 cache, 2 group loader, 3 preload, 0 none.
int ProviderOf(int32_t row, TypeList* list)
{
    // The record and list types are known only at compile time, the row only at run time. The
    // table macro bridges this by writing one case per row, each calling the template with that
    // row's types.
    switch (row) {
#define MRV_PROVIDER_OF(number, Record, List, ordinal, archive, budget, extra, domain) \
    case number:                                                                    \
        return ProviderKind<Record, List>(list);
        MRV_DEFINITION_LIST_TABLE(MRV_PROVIDER_OF)
#undef MRV_PROVIDER_OF
    default:
        // A row outside the table gives -1, distinct from the 0 of a known row whose provider is
        // of no listed kind.
        return -1;
    }
}

// The id of the record a row's list answers Ready for id with, or kNoRecord.
constexpr int32_t kNoRecord = std::numeric_limits<int32_t>::max();
// Asks the list for one id and returns the id the record itself carries, so a caller can tell a
// record made for its id from some other one.
template <typename Record, typename List>
int32_t ReadyRecordId(TypeList* list, int32_t id)
{
    if constexpr (std::is_base_of_v<TypeList, List>) {
        const ArchiveStatus* status = nullptr;
        const auto& record = *static_cast<List*>(list)->Get(id, &status);
        // Both parts count: a list that is not ready and one that is ready without a record each
        // end in kNoRecord, which equals none of the negative ids the tests ask for.
        if (status == ArchiveStatus::Ready && record) return record->Id();
    }
    return kNoRecord;
}
// Picks the types from the row number with the same table switch as ProviderOf; an unknown row
// gives kNoRecord.
int32_t ReadyRecordIdOf(int32_t row, TypeList* list, int32_t id)
{
    switch (row) {
#define MRV_READY_RECORD_OF(number, Record, List, ordinal, archive, budget, extra, domain) \
    case number:                                                                       \
        return ReadyRecordId<Record, List>(list, id);
        MRV_DEFINITION_LIST_TABLE(MRV_READY_RECORD_OF)
#undef MRV_READY_RECORD_OF
    default:
        return kNoRecord;
    }
}

// What a row's record type and list offer beside the provider kind: the cache provider's
// budget (-1 without one) and the record pool's capacity (0: no pool).
template <typename Record, typename List>
int32_t CacheBudgetIn(TypeList* list)
{
    // The budget belongs to the cache provider alone. A group loader, a preload provider or a list
    // type outside TypeList falls through to -1.
    if constexpr (std::is_base_of_v<TypeList, List>) {
        if (auto* cache = dynamic_cast<TypeCacheProvider<Record>*>(static_cast<List*>(list)->Provider())) {
            return cache->Budget();
        }
    }
    return -1;
}
// The pool is a property of the record type and not of a list, so no list is needed. Types without
// a pool give 0, and the branch keeps RecordPool from being instantiated for them.
template <typename Record>
int32_t PoolCapacityOf()
{
    if constexpr (PooledRecord<Record>) {
        return RecordPool<Record>().Capacity();
    } else {
        return 0;
    }
}
// The defaults of -1 mark an unknown row. For a known row a pool of 0 is a real answer, namely
// that the record type has none.
struct RowFacts {
    int32_t budget = -1;
    int32_t pool = -1;
};
RowFacts FactsOf(int32_t row, TypeList* list)
{
    switch (row) {
#define MRV_FACTS_OF(number, Record, List, ordinal, archive, budget, extra, domain) \
    case number:                                                                 \
        return {CacheBudgetIn<Record, List>(list), PoolCapacityOf<Record>()};
        MRV_DEFINITION_LIST_TABLE(MRV_FACTS_OF)
#undef MRV_FACTS_OF
    default:
        return {};
    }
}
// The row of an ordinal's list.
int32_t RowOfOrdinal(int32_t ordinal)
{
    // Ask only for ordinals of 0 or more, because rows without a list slot carry a negative one.
    // The result -1 leads to the default case of the row switches above.
    for (const DefinitionListRow& row : kDefinitionListTable) {
        if (row.ordinal == ordinal) return row.row;
    }
    return -1;
}

// Packs the definition set once and shares the result among the tests of this suite; each test
// then starts its own server on it, so no server or manager state passes between them.
class DefinitionManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        const std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        // On failure the packer's log becomes the message of the assertion, as an empty path alone
        // would not tell what went wrong.
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
        s_manifest = s_root + "/../manifest.json";
    }
    // A fatal failure here keeps the test body from running, so no test starts a server on an
    // empty path.
    void SetUp() override { ASSERT_FALSE(s_root.empty()); }

    // Reads the packer's own input for one file, for example files/12/4/0 below the root for
    // archive 12, group 4, file 0. Comparing with it checks packing, transfer and decoding
    // together.
    static test::ByteVector PackerFile(uint32_t archive, uint32_t group, uint32_t file)
    {
        return test::ReadWholeFile(s_root + "/files/" + std::to_string(archive) + "/" + std::to_string(group) + "/" +
                                   std::to_string(file));
    }
    // Copies the bytes into a vector, so that a comparison covers the length as well as the
    // contents.
    static test::ByteVector BytesOf(const PacketT& p) { return test::ByteVector(p.Data(), p.Data() + p.Size()); }

    static std::string s_root;
    static std::string s_manifest;
};
std::string DefinitionManagerTest::s_root;
std::string DefinitionManagerTest::s_manifest;

TEST_F(DefinitionManagerTest, StatesProgressListsAndIndexRequestsOfAFullLoad)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    LoadingHarness h(server);
    h.Make(true);
    EXPECT_EQ(h.samples[0].progress, 1.0f) << "right after construction";
    ASSERT_TRUE(h.Complete());

    // States move forward one step at a time, each for at least one tick.
    std::vector<int> seen;
    for (const Sample& s : h.samples) {
        // Runs of the same state collapse into one entry, so the list compared below fails on a
        // skipped state as well as on a step back.
        if (seen.empty() || seen.back() != int(s.state)) seen.push_back(int(s.state));
        EXPECT_LE(s.progress, 75.0f);
        // The progress formula divides by counters that start out at zero, so a NaN is looked for
        // on its own; it would not be recognised as such by the limit check.
        EXPECT_FALSE(std::isnan(s.progress));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));

    // Starts at 1, because sample 0 was taken before the first Update and is checked separately
    // above.
    for (size_t i = 1; i < h.samples.size(); ++i) {
        const Sample& s = h.samples[i];
        // The jobs share 30 points, but only after every one of them knows its size; until then
        // the term is 0. With 10 of 40 units done it is 7.5.
        const float jobTerm =
            s.jobs.notYetSized == 0 ? 30.0f * float(s.jobs.unitsDone) / float(s.jobs.unitsTotal) : 0.0f;
        switch (s.state) {
        case DefinitionLoadState::StartJobs:
            EXPECT_EQ(s.progress, 1.0f);
            break;
        case DefinitionLoadState::CreateLists:
        case DefinitionLoadState::CollectLists:
            // Lists bring up to 10 points over 86 ordinals. With the 35 lists of this set it is 1
            // + 350/86, or about 5.07, so this part never reaches 11 here.
            EXPECT_FLOAT_EQ(s.progress, 1.0f + 10.0f * float(s.lists) / 86.0f) << i;
            break;
        case DefinitionLoadState::AwaitIndexes:
            // The list share is now fixed at its full 10 points, so the base jumps to 11 whatever
            // number of lists exists, and the job term joins in.
            EXPECT_FLOAT_EQ(s.progress, 11.0f + jobTerm) << i;
            break;
        case DefinitionLoadState::Ready:
            if (s.complete) {
                // 45 plus the 30 points of finished jobs gives exactly 75, the highest value the
                // manager reports.
                EXPECT_FLOAT_EQ(s.progress, std::min(75.0f, 45.0f + jobTerm)) << i;
            } else {
                // Half of the load total gives 11 + 17 = 28, and all of it 45. The formula
                // therefore meets the completed case above without a jump.
                EXPECT_FLOAT_EQ(s.progress, 11.0f + 34.0f * float(s.loadProgress) / float(s.loadTotal) + jobTerm)
                    << i;
            }
            break;
        }
    }
    // Takes the first sample in CollectLists: that state is entered only with the lists created,
    // so all 35 must already be there.
    const auto collect = std::find_if(h.samples.begin(), h.samples.end(),
                                      [](const Sample& s) { return s.state == DefinitionLoadState::CollectLists; });
    ASSERT_NE(collect, h.samples.end());
    EXPECT_EQ(collect->lists, 35);
    EXPECT_NEAR(collect->progress, 5.0698f, 1e-4);
    EXPECT_EQ(h.samples.back().progress, 75.0f) << "every job done";

    // Exactly the 35 ordinals of the type table, each with the provider its mode picks.
    const std::set<int32_t> expected = {1,  3,  4,  5,  6,  8,  9,  10, 11, 12, 13, 26, 29, 31, 32, 33, 34, 35,
                                        36, 40, 41, 46, 60, 61, 62, 65, 66, 67, 69, 72, 76, 77, 80, 83, 85};
    std::set<int32_t> present;
    for (int32_t o = 0; o < kTypeOrdinalCount; ++o) {
        if (h.manager->GetList(o) != nullptr) present.insert(o);
    }
    EXPECT_EQ(present, expected);
    std::string rowArgs;
    for (const DefinitionListRow& row : kDefinitionListTable) {
        TypeList* list = h.manager->RowList(row.row);
        // Such rows have no place in the ordinal table, so the row lookup has to answer null even
        // after a full load.
        if (row.ordinal < 0) {
            EXPECT_EQ(list, nullptr) << row.recordType << " is kept in its member only";
            continue;
        }
        ASSERT_NE(list, nullptr) << row.recordType;
        EXPECT_EQ(h.manager->GetList(row.ordinal), list) << row.recordType;
        EXPECT_EQ(list->Archive().number, row.archive) << row.recordType;
        // Ordinal 34 is the one caching list and 83 the one that preloads; the other rows are
        // served by group loaders.
        EXPECT_EQ(ProviderOf(row.row, list), row.ordinal == 34 ? 1 : row.ordinal == 83 ? 3 : 2) << row.recordType;
        // Adds ordinal:archive:shift for each list, such as 8:17:8 for the enumerations, as
        // arguments for the script below.
        rowArgs += " " + std::to_string(row.ordinal) + ":" + std::to_string(row.archive) + ":" +
                 std::to_string(GetTypeLocation(row.ordinal).shift);
    }
    ASSERT_NE(h.manager->PhraseMenus(), nullptr);
    ASSERT_NE(h.manager->Phrases(), nullptr);
    int status = 0;
    // The expected total is worked out by a script from the manifest and the rows, not by the
    // manager, so that a mistake in the manager's sum cannot confirm itself.
    const std::string total =
        test::RunCommand("python3 " MRV_TEST_SOURCE_DIR "/tests/load_total.py " + s_manifest + rowArgs, &status);
    ASSERT_EQ(status, 0) << total;
    EXPECT_EQ(h.manager->LoadTotal(), std::stoi(total));

    // The indexes the server was asked for: the manager's own, in its order, and its jobs'.
    EXPECT_EQ(IndexRequests(server), (std::set<uint32_t>{2, 57, 16, 17, 18, 19, 20, 21, 22, 28, 13, 58, 59, 60, 12, 3,
                                                         8, 24, 25, 27, 29, 26, 49}));
    // The order is checked on the calls and not in the server's log. Archives that the jobs ask
    // for as well are left out, since their first request may come from either side.
    EXPECT_EQ(FirstRequests(h.source->indexRequests, kManagerOnly), kManagerOnly);
}

TEST_F(DefinitionManagerTest, LateArchive2IndexHoldsCreateListsAndItsListsAppearTogether)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--hold", "255/2"}, s_root));
    LoadingHarness h(server);
    h.Make(true);
    // Counts by row instead of ordinal, because the archive-2 rows are the first ones of the
    // table, from 1 to kLastArchive2Row.
    auto archive2Lists = [&] {
        int n = 0;
        for (int32_t r = 1; r <= kLastArchive2Row; ++r) n += h.manager->RowList(r) != nullptr ? 1 : 0;
        return n;
    };
    auto otherListsMade = [&] {
        // The sequence list waits for the label-mask list of archive 2.
        for (int32_t r = kLastArchive2Row + 1; r <= kDefinitionListRows; ++r) {
            // Rows are numbered from 1 and the table is indexed from 0, hence the minus one.
            const DefinitionListRow& row = kDefinitionListTable[r - 1];
            if (row.ordinal >= 0 && row.extra != ListExtra::AfterLabelMasks && h.manager->RowList(r) == nullptr) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(h.TickUntil(otherListsMade));
    // Makes sure the server really holds the index. Without this the missing lists could just mean
    // that the request had not gone out yet.
    ASSERT_TRUE(server.WaitLog("fault hold 255/2"));
    // Thirty further ticks show that the state is stable, and that the absent lists are not simply
    // a tick late.
    for (int i = 0; i < 30; ++i) h.Tick();
    EXPECT_EQ(archive2Lists(), 0);
    EXPECT_EQ(h.manager->State(), DefinitionLoadState::CreateLists);

    // The held request dies with the connection; the store asks again and the index arrives.
    const size_t before = h.samples.size();
    h.worker->CloseSocket();
    // The wait ends in the first tick with any archive-2 list. Finding all 27 right after it
    // therefore proves that they appeared in that same tick.
    ASSERT_TRUE(h.TickUntil([&] { return archive2Lists() != 0; }));
    EXPECT_EQ(archive2Lists(), 27) << "every archive-2 list in the one tick the index is ready";
    EXPECT_NE(h.manager->GetList(12), nullptr) << "and the sequence list after its label masks";
    EXPECT_GT(h.samples.size(), before);
    // The sum is 27 lists of archive 2, the seven that did not wait for it, and the sequence list.
    EXPECT_EQ(h.samples.back().lists, 35);
    ASSERT_TRUE(h.Complete());
}

TEST_F(DefinitionManagerTest, WithoutPreloadThreeJobsThirteenArchivesAndAModeZeroTypeHoldsNothing)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    LoadingHarness h(server);
    CachingModeTable modes = MakeStartupCachingModes();
    // Only this one type is switched off; the other entries keep their startup mode, so ordinal 34
    // still has to get its list below.
    modes.Set(GetTypeLocation(36), CachingMode::None);
    h.Make(false, modes);
    h.Tick();
    // After one tick the three jobs run but none knows its size yet, so the job term of the
    // progress is still 0.
    EXPECT_EQ(h.manager->RunningJobs(), 3u);
    EXPECT_EQ(h.manager->Jobs().notYetSized, 3);
    ASSERT_TRUE(h.Complete());
    // The absent type is checked through the ordinal and through the row, as these are two
    // separate lookups.
    EXPECT_EQ(h.manager->GetList(36), nullptr);
    EXPECT_EQ(h.manager->RowList(19), nullptr);
    EXPECT_NE(h.manager->GetList(34), nullptr);
    // The phrase lists exist without preload too, so callers need no null check for them; they
    // just have no groups, because archives 24 and 25 were not copied.
    ASSERT_NE(h.manager->PhraseMenus(), nullptr);
    EXPECT_TRUE(h.manager->PhraseMenus()->First().groups.empty());
    EXPECT_TRUE(h.manager->Phrases()->Second().groups.empty());
    EXPECT_TRUE(h.manager->FirstFiles().empty());
    // Compared with a full load, archives 3, 8, 12, 24, 25, 26, 27, 29 and 49 are missing: their
    // indexes must not even be requested.
    EXPECT_EQ(IndexRequests(server), (std::set<uint32_t>{2, 57, 16, 17, 18, 19, 20, 21, 22, 28, 13, 58, 59, 60}));
    // The job term is a share of the units that exist, so three jobs reach the same 75 as the
    // eight of a preloading manager.
    EXPECT_EQ(h.samples.back().progress, 75.0f);
}

// Every fetch of the loading jobs and of the group loaders goes under the loader class 0, also
// for archive 60, registered under class 1.
TEST_F(DefinitionManagerTest, JobsAndGroupLoadersFetchUnderTheLoaderClass)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    LoadingHarness h(server);
    // Checks the premise of the test: archive 60 has its own class 1, so a recorded 0 can only
    // have been passed explicitly by the caller.
    ASSERT_EQ(h.content.archives->Get(60)->requestClass->value, 1) << "the property tables' own class";
    h.Make(true);
    ASSERT_TRUE(h.Complete());
    // Archives read by the loading jobs; the set after it holds those read by group loaders. They
    // stay apart because the two take different paths to the source.
    const std::set<uint32_t> jobs = {12, 3, 49, 24, 25, 58, 59, 60, 28};
    const std::set<uint32_t> groupLoaded = {2, 16, 17, 18, 19, 20, 21, 22, 57};
    for (const std::set<uint32_t>* archives : {&jobs, &groupLoaded}) {
        for (uint32_t archive : *archives) {
            // The count is asserted first because the index operator on the next line would
            // silently insert an empty set for an archive that was never fetched.
            ASSERT_EQ(h.source->classes.count(archive), 1u) << "archive " << archive << " was fetched";
            // The whole set is compared, so a single fetch under another class, or under none, is
            // enough to fail.
            EXPECT_EQ(h.source->classes[archive], (std::set<int32_t>{0})) << "archive " << archive;
        }
    }
}

TEST_F(DefinitionManagerTest, JobResultsMatchThePackersInputsAndLeaveTheGroupCache)
{
    FullyLoaded loaded(s_root);
    ASSERT_TRUE(loaded.Ok());
    LoadingHarness& h = *loaded.harness;
    const DefinitionManager& m = *h.manager;

    // Archive 12: file 0 of each listed group; the one-byte file and the unlisted group 3 empty.
    ASSERT_EQ(m.FirstFiles().size(), 5u);
    // The vector is indexed by group number, so it runs up to the highest group, 4, and has places
    // for groups without content.
    for (uint32_t g : {0u, 1u, 4u}) EXPECT_EQ(BytesOf(m.FirstFiles()[g]), PackerFile(12, g, 0)) << g;
    EXPECT_EQ(m.FirstFiles()[2].Size(), 0u);
    EXPECT_EQ(m.FirstFiles()[3].Size(), 0u);
    // Archives 3, 49, 24: every file; absent file 2 of 3/0 an empty buffer.
    const GroupTable& three = m.CopiedGroups(0);
    ASSERT_EQ(three.groups.size(), 3u);
    // The file list is indexed by file id as well: files 0, 1 and 3 need four places, and the gap
    // at 2 keeps the later file at its own id.
    ASSERT_EQ(three.groups[0].size(), 4u);
    for (uint32_t f : {0u, 1u, 3u}) EXPECT_EQ(BytesOf(three.groups[0][f]), PackerFile(3, 0, f)) << f;
    EXPECT_EQ(three.groups[0][2].Size(), 0u);
    ASSERT_EQ(three.groups[2].size(), 1u);
    EXPECT_EQ(BytesOf(three.groups[2][0]), PackerFile(3, 2, 0));
    // CopiedGroups is addressed by a position and not by an archive number: 0 is archive 3, 1 is
    // archive 49, 2 is archive 24 and 3 is archive 25.
    ASSERT_EQ(m.CopiedGroups(1).groups.size(), 1u);
    ASSERT_EQ(m.CopiedGroups(1).groups[0].size(), 2u);
    EXPECT_EQ(BytesOf(m.CopiedGroups(1).groups[0][1]), PackerFile(49, 0, 1));
    ASSERT_EQ(m.CopiedGroups(2).groups.size(), 1u);
    EXPECT_EQ(BytesOf(m.CopiedGroups(2).groups[0][0]), PackerFile(24, 0, 0));
    ASSERT_EQ(m.CopiedGroups(3).groups.size(), 4u) << "up to archive 25's largest group";
    EXPECT_TRUE(m.CopiedGroups(3).groups[0].empty()) << "unlisted";
    ASSERT_EQ(m.CopiedGroups(3).groups[3].size(), 2u);
    EXPECT_EQ(BytesOf(m.CopiedGroups(3).groups[3][1]), PackerFile(25, 3, 1));
    GroupCache* cache = h.store->GetGroupCache();
    ASSERT_NE(cache, nullptr);
    // Pairs of archive and group that the jobs have read. Their bytes now live in the manager's
    // results, and a second copy in the group cache would only cost memory.
    for (auto [a, g] : std::vector<std::pair<uint32_t, uint32_t>>{
             {12, 0}, {12, 4}, {3, 0}, {3, 2}, {49, 0}, {24, 0}, {58, 0}, {58, 3}, {59, 0}, {60, 5}, {60, 9}}) {
        EXPECT_EQ(cache->Peek(GroupCache::MakeKey(a, g)), nullptr) << a << "/" << g << " left the group cache";
    }
    // The counterpart to the loop above: a group found in the cache shows that the null answers
    // come from removal and not from a key that never matches.
    EXPECT_NE(cache->Peek(GroupCache::MakeKey(28, 1)), nullptr) << "defaults groups stay";

    // Fonts: a face on DejaVu Sans, faces without typeface for the rest, all in the table.
    ASSERT_EQ(m.Fonts().size(), 4u);
    // In this set the ids run from 0 without gaps, so position and font id agree; the checks below
    // rely on that when they index the table.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m.Fonts()[i].first, int32_t(i));
    EXPECT_TRUE(m.Fonts()[0].second->HasTypeface());
    EXPECT_STREQ(m.Fonts()[0].second->FamilyName(), "DejaVu Sans");
    EXPECT_GT(m.Fonts()[0].second->Metrics('A').width, 0) << "glyphs built";
    EXPECT_FALSE(m.Fonts()[1].second->HasTypeface()) << "absent font-file group";
    EXPECT_FALSE(m.Fonts()[2].second->HasTypeface()) << "outside the font-file slots";
    EXPECT_EQ(m.Fonts()[3].second->Type(), 0);
    EXPECT_FALSE(m.Fonts()[3].second->HasTypeface());
    // The lookup by font id: each stored id gives its own face, ids around them give none.
    const struct {
        int32_t id;
        int32_t slot;  // -1: no face
    } lookups[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, -1}, {4, -1}, {65535, -1}};
    // Ids just below and above the stored ones, and a far one, must give null instead of a
    // neighbouring or default face.
    for (const auto& c : lookups) {
        const std::shared_ptr<FontFace> face = m.GetFontMetrics(c.id);
        if (c.slot < 0) {
            EXPECT_EQ(face, nullptr) << "font " << c.id;
        } else {
            // Compares pointers, so the lookup has to return the very face of the table and not an
            // equal one built anew.
            EXPECT_EQ(face, m.Fonts()[size_t(c.slot)].second) << "font " << c.id;
        }
    }

    // Property tables: parents linked, unsigned key order, first of a repeated key, no cycle.
    const PropertyTableList& tables = m.PropertyTables();
    ASSERT_EQ(tables.size(), 4u);
    // The result of the search is dereferenced right away, so these lines need tables 5 and 7 to
    // exist; a missing one would crash the test instead of failing it.
    const auto& t5 = *FindPropertyTable(tables, 5);
    const auto& t7 = *FindPropertyTable(tables, 7);
    EXPECT_EQ(t5->Parent(), t7);
    EXPECT_EQ(t7->Parent(), nullptr);
    ASSERT_EQ(t5->Entries().size(), 2u);
    EXPECT_EQ(t5->Entries()[0].key, 1u);
    EXPECT_EQ(t5->Entries()[0].value, 2);
    // As a signed number this key would be negative and sort before 1; finding it second proves
    // the unsigned order.
    EXPECT_EQ(t5->Entries()[1].key, 0x80000000u);
    ASSERT_NE(t5->Find(10, true), nullptr);
    // The flag decides whether the parents are searched: key 10 is not in table 5 itself, so the
    // same lookup without the flag finds nothing.
    EXPECT_EQ(t5->Find(10, true)->value, 11) << "found in the parent";
    EXPECT_EQ(t5->Find(10, false), nullptr);
    const auto& t8 = *FindPropertyTable(tables, 8);
    const auto& t9 = *FindPropertyTable(tables, 9);
    // Tables 8 and 9 name each other as parent. The first link is made and the second dropped, so
    // a search through the parents ends.
    EXPECT_EQ(t8->Parent(), t9);
    EXPECT_EQ(t9->Parent(), nullptr) << "the link that would close the cycle is not made";

    // Defaults.
    ASSERT_NE(m.Defaults().group1, nullptr);
    EXPECT_EQ(m.Defaults().group1->first, 5);
    EXPECT_EQ(m.Defaults().group1->second, 9);
    ASSERT_NE(m.Defaults().group4, nullptr);
    EXPECT_EQ(m.Defaults().group4->musicTrack, 256);
    EXPECT_NE(m.GetLevelTableDefaults(), nullptr);
}

TEST_F(DefinitionManagerTest, DeviceLossClearsEveryListAndRestoreChangesNothing)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    LoadingHarness h(server);
    // The device has to exist before Make, as the manager must already be registered with it once
    // it is constructed.
    RenderDevice_OGL device;
    h.Make(true);
    EXPECT_TRUE(device.IsDeviceListenerRegistered(h.manager.get()));
    ASSERT_TRUE(h.Complete());

    auto* grounds = static_cast<GroundTextureTypeList*>(h.manager->GetList(1));
    const ArchiveStatus* status = nullptr;
    // A copy of the shared pointer, not a reference to the list's own, so this record outlives the
    // clearing that follows.
    const std::shared_ptr<GroundTextureType> held = *grounds->Get(2, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(held, nullptr);
    auto* sprites = static_cast<MapSpriteTypeList*>(h.manager->GetList(34));
    auto* spriteCache = static_cast<TypeCacheProvider<MapSpriteType>*>(sprites->Provider());
    // The sprite list caches and so loads on request. Each poll asks again and ticks until the
    // record has arrived.
    ASSERT_TRUE(h.TickUntil([&] { return *sprites->Get(1, &status) != nullptr; }));
    EXPECT_TRUE(spriteCache->Holds(1));
    // Taken once everything needed has arrived. The same number at the end shows that the clears
    // and the decodes after them sent no urgent request.
    const uint32_t sent = h.store->UrgentSent();
    // The map element list's sprite textures go with the records.
    auto* elements = dynamic_cast<MapElementTypeList*>(h.manager->GetList(36));
    ASSERT_NE(elements, nullptr);

    device.OnDeviceReset(1);
    // Compares with the held pointer: the same object must come back, not merely an equal record
    // decoded again.
    EXPECT_EQ(*grounds->Get(2, &status), held) << "a restore keeps the records";
    EXPECT_TRUE(spriteCache->Holds(1));

    // Two ways to lose the device, the explicit notice and a reset with argument 0, have to clear
    // the same things. The reset with 1 above is the restore and clears nothing.
    for (int way = 0; way < 2; ++way) {
        // Keeps the old record alive over the clear. Its memory cannot be reused meanwhile, so a
        // different address below proves that a new record was decoded.
        const std::shared_ptr<GroundTextureType> before = *grounds->Get(2, &status);
        // The loader keeps its most recent answer through a clear; make that another id.
        ASSERT_NE(*grounds->Get(4, &status), nullptr);
        (void)elements->Sprites().Insert(3, std::make_shared<TextureKeepHandle>());
        if (way == 0) {
            device.NotifyDeviceLost();
        } else {
            device.OnDeviceReset(0);
        }
        EXPECT_FALSE(spriteCache->Holds(1)) << way;
        EXPECT_EQ(elements->Sprites().Count(), 0u) << way;
        const std::shared_ptr<GroundTextureType> again = *grounds->Get(2, &status);
        // Ready at the first call, without a tick in between: the group's bytes are still there
        // and only the decoding is repeated.
        EXPECT_EQ(status, ArchiveStatus::Ready) << way;
        ASSERT_NE(again, nullptr) << way;
        EXPECT_NE(again, before) << "decoded again from the kept group: " << way;
        EXPECT_EQ(before->Id(), 2) << "a held record stays valid";
    }
    EXPECT_EQ(held->Id(), 2);
    // Memory event 0 runs the same clearing; others leave the caches.
    ASSERT_TRUE(h.TickUntil([&] { return *sprites->Get(1, &status) != nullptr; }));
    h.manager->OnMemoryEvent(1);
    // Event 1 comes first, while the sprite is in the cache. In the other order the check that it
    // leaves the cache alone would have nothing to find.
    EXPECT_TRUE(spriteCache->Holds(1));
    h.manager->OnMemoryEvent(0);
    EXPECT_FALSE(spriteCache->Holds(1));
    h.store->Update();
    EXPECT_EQ(h.store->UrgentSent(), sent) << "no request for a decode from kept bytes";
}

TEST_F(DefinitionManagerTest, AgeingVariableTypesAndReset)
{
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, s_root));
    LoadingHarness h(server);
    h.Make(true);
    // Built here and so not among the descriptors FindVarDomain gives out. GetVarType has to turn
    // it down even when the manager is fully loaded.
    PlainDomainDescriptor foreign(0, 60, 0, 0);
    const VarDomainDescriptor* domain0 = FindVarDomain(0);
    ASSERT_NE(domain0, nullptr);
    // Waits until the list for domain 0 exists, so the null on the next line comes from the state
    // not being Ready and not from a missing list.
    ASSERT_TRUE(h.TickUntil([&] { return h.manager->GetList(60) != nullptr; }));
    EXPECT_EQ(h.manager->GetVarType(domain0, 1), nullptr) << "before Ready";
    ASSERT_TRUE(h.Complete());
    EXPECT_NE(h.manager->GetVarType(domain0, 1), nullptr);
    EXPECT_EQ(h.manager->GetVarType(&foreign, 1), nullptr) << "not one of the seven descriptors";
    // The accessors named by domain and the ordinal lookup must lead to the same object: domain 0
    // is at ordinal 60 and domain 9 at ordinal 80.
    EXPECT_EQ(h.manager->GetVarTypeList0(), h.manager->GetList(60));
    EXPECT_EQ(h.manager->GetVarTypeList9(), h.manager->GetList(80));
    EXPECT_EQ(h.manager->GetVarTypeList0()->Domain(), domain0);
    EXPECT_NE(h.manager->GetVarBitType(0), nullptr);

    // A mode-1 record nobody holds goes at the 2000th tick after its last use.
    auto* sprites = static_cast<MapSpriteTypeList*>(h.manager->GetList(34));
    auto* cache = static_cast<TypeCacheProvider<MapSpriteType>*>(sprites->Provider());
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(h.TickUntil([&] { return *sprites->Get(3, &status) != nullptr; }));
    // Calls Update alone, which ages the cache without a sample per tick. If the last Get was at
    // clock c, this loop ends at c + 1999 and the Update after it reaches c + 2000.
    for (int tick = 1; tick < 2000; ++tick) {
        h.manager->Update();
    }
    EXPECT_TRUE(cache->Holds(3)) << "after 1999 ticks";
    h.manager->Update();
    EXPECT_FALSE(cache->Holds(3)) << "at the 2000th";

    // Reset brings the manager back to its first state without building it anew; the same object
    // then has to pass through a complete second load.
    h.manager->Reset();
    for (int32_t o = 0; o < kTypeOrdinalCount; ++o) EXPECT_EQ(h.manager->GetList(o), nullptr) << o;
    EXPECT_EQ(h.manager->GetVarType(domain0, 1), nullptr);
    EXPECT_EQ(h.manager->State(), DefinitionLoadState::StartJobs);
    h.Tick();
    // Eight jobs with the preload flag, against three without it: the flag given at construction
    // survives the reset.
    EXPECT_EQ(h.manager->RunningJobs(), 8u) << "the jobs start again";
    ASSERT_TRUE(h.Complete());
    EXPECT_EQ(h.samples.back().lists, 35);
    EXPECT_EQ(h.samples.back().progress, 75.0f);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// Width of a text by FreeType alone on the font file: each glyph sized at the nominal pixel
// size and loaded with the auto-hinter, its advance in whole pixels, plus the pair kerning.
int32_t FreeTypeAdvance(const std::string& path, int32_t pixels, const std::string& text, std::string* family,
                        std::string* style)
{
    // Every failure before the measuring leaves -1, which the caller rejects because it demands a
    // width above 0. The names are written only if the font file opens.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return -1;
    int32_t width = -1;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        *family = face->family_name;
        *style = face->style_name;
        // FreeType takes sizes in 1/64 of a pixel, so 13 pixels are passed as 832.
        FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_NOMINAL, pixels * 64, pixels * 64, 0, 0};
        if (FT_Request_Size(face, &request) == 0) {
            width = 0;
            FT_UInt previous = 0;
            for (unsigned char c : text) {
                const FT_UInt glyph = FT_Get_Char_Index(face, c);
                (void)FT_Load_Glyph(face, glyph, FT_LOAD_FORCE_AUTOHINT);
                // Each advance is cut to whole pixels before it is added: 544/64 counts as 8 and
                // not 8.5. Summing first and dividing once would give another width for the same
                // text.
                width += int32_t(face->glyph->metrics.horiAdvance / 64);
                FT_Vector kern{};
                // Kerning needs a pair, so the first glyph is skipped. A character without a glyph
                // has index 0 and is treated the same way, as if the text began anew after it.
                if (FT_HAS_KERNING(face) && previous != 0 &&
                    FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) {
                    // The value is signed, so a kerning of -64 makes the text one pixel narrower.
                    width += int32_t(kern.x / 64);
                }
                previous = glyph;
            }
        }
        // The face belongs to the library and is released before it.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return width;
}

// The standard set's fonts, loaded by the manager from the content server: every face of the
// description with its typeface, and "Thornvale" as wide as FreeType measures it on the TTF.
TEST(StandardFonts, FacesOfTheDescriptionMeasureAsFreeTypeOnTheFontFiles)
{
    // Font id, font-file group, pixel size and font file, from the description.
    int status = 0;
    // Python prints one font per line as id, group, size and path. The order of the description is
    // kept, because the loop below compares by position.
    const std::string listing = test::RunCommand(
        "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_STANDARD_DESCRIPTION "\"); import content\n"
        "for f, (g, size) in content.FONTS.items(): print(f, g, size, content.FONT_FILES[g])'",
        &status);
    ASSERT_EQ(status, 0) << listing;
    struct Expected {
        int32_t font;
        int32_t group;
        int32_t pixels;
        std::string path;
    };
    std::vector<Expected> expected;
    std::istringstream lines(listing);
    // Stops at the first line that does not give all four fields. Paths are read as one word, so
    // they must not contain spaces; the count check below catches a short read.
    for (Expected e; lines >> e.font >> e.group >> e.pixels >> e.path;) expected.push_back(e);
    ASSERT_EQ(expected.size(), 8u) << listing;  // fonts 0, 1, 2, 3, 30, 31, 32 and 100

    FullyLoaded loaded(MRV_CONTENT_STANDARD_DIR);
    ASSERT_TRUE(loaded.Ok());
    const FontList& table = loaded.harness->manager->Fonts();
    // More entries are allowed, as only the first ones are compared; fewer would make the indexing
    // below run past the end.
    ASSERT_GE(table.size(), expected.size()) << "the bitmap fonts follow the FreeType ones";

    std::set<std::string> families;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE("font " + std::to_string(e.font) + " on " + e.path);
        ASSERT_EQ(table[i].first, e.font);
        const FontFace& face = *table[i].second;
        ASSERT_TRUE(face.HasTypeface());
        EXPECT_EQ(face.SourceId(), e.group);
        std::string family, style;
        const int32_t want = FreeTypeAdvance(e.path, e.pixels, "Thornvale", &family, &style);
        ASSERT_GT(want, 0);
        EXPECT_EQ(std::string(face.FamilyName()), family);
        families.insert(family + " " + style);
        int32_t got = 0;
        uint8_t previous = 0;
        for (unsigned char c : std::string("Thornvale")) {
            // Uses whole-pixel advances with the pair kerning added from the second character on,
            // the same sum that FreeTypeAdvance makes, so both widths can be compared exactly.
            got += face.Metrics(c).advance + (previous != 0 ? face.Kerning(previous, c) : 0);
            previous = c;
        }
        EXPECT_EQ(got, want);
    }
    // The eight fonts share three typefaces. The set merges the repeats and shows that each of the
    // three is used at least once.
    EXPECT_EQ(families, (std::set<std::string>{"DejaVu Sans Book", "DejaVu Sans Bold", "DejaVu Sans Mono Book"}));
}

// Fonts 100 (DejaVu Sans at 13 px), 101 (bitmap, kerning profiles) and 102 (bitmap, divisor 2)
// as served decode to the tables text_expected.py computes from FreeType and the description.
TEST(StandardFonts, ServedFontsDecodeToTheExpectedTables)
{
    const std::string dir = test::ScratchDir();
    // The expected tables are written to a scratch directory first, by a script that does not use
    // the client's decoder.
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/font100.txt " + dir + "/font100.rgba"));
    for (int id : {101, 102}) {
        ASSERT_TRUE(test::RunTextExpected("bitmap " MRV_STANDARD_DESCRIPTION " " + std::to_string(id) + " " + dir +
                                          "/font" + std::to_string(id) + ".txt"));
    }
    FullyLoaded loaded(MRV_CONTENT_STANDARD_DIR);
    ASSERT_TRUE(loaded.Ok());
    const FontList& table = loaded.harness->manager->Fonts();
    for (int id : {100, 101, 102}) {
        SCOPED_TRACE("font " + std::to_string(id));
        const FontFace* face = nullptr;
        // Searches by id, since the ids in this set have gaps and a font's position does not equal
        // its id. An absent font leaves the pointer null and stops the test.
        for (const auto& [fontId, f] : table) {
            if (fontId == id) face = f.get();
        }
        ASSERT_NE(face, nullptr);
        // Only font 100 is built from a font file; the two bitmap fonts bring their own glyphs and
        // so have no typeface.
        EXPECT_EQ(face->HasTypeface(), id == 100);
        test::ExpectFaceEquals(*face, test::ReadExpectedFace(dir + "/font" + std::to_string(id) + ".txt"));
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The record of a loaded list, or null when the list has none or did not decode it.
template <typename T>
const T* Fetch(TypeList* list, int32_t id)
{
    // T must be the record type of the list, because the cast is unchecked. The result is a plain
    // pointer that owns nothing, so use it at once, while the list still keeps the record.
    if (list == nullptr) return nullptr;
    const std::shared_ptr<T>* ref = static_cast<TypeListImpl<T>*>(list)->Get(id);
    // Covers both forms of a missing record: no reference at all, and a reference to an empty
    // shared pointer.
    return ref != nullptr ? ref->get() : nullptr;
}

// Every definition record the description puts in archives 2, 16 to 20 and 57 decodes in
// its list, and every column index of archive 49 in the manager's copy: the records the
// running client reads on demand meet no refusal.
TEST(StandardDefinitions, EveryDescribedRecordDecodesInItsList)
{
    // One line per record: group, file id, kind, then the first field of the record's first
    // opcode (the inventory's slot count, the bit-variable's domain, ...), or -1.
    int status = 0;
    // The description is asked for what it contains, so records added there are checked without a
    // change to the test, provided that their kind is known below.
    const std::string listing = test::RunCommand(
        "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_STANDARD_DESCRIPTION "\"); import content\n"
        "for a in content.ARCHIVES:\n"
        "  if a[\"id\"] not in (2, 16, 17, 18, 19, 20, 49, 57): continue\n"
        "  for g in a[\"groups\"]:\n"
        "    for i, f in content.files_of(g):\n"
        "      v = f[\"value\"]\n"
        "      first = v[0][1] if v and len(v[0]) > 1 and type(v[0][1]) is int else -1\n"
        "      if f[\"record\"] == \"column_index\": first = len(v[0])\n"
        "      print(a[\"id\"], g[\"id\"], i, f[\"record\"], first)'",
        &status);
    ASSERT_EQ(status, 0) << listing;
    FullyLoaded loaded(MRV_CONTENT_STANDARD_DIR);
    ASSERT_TRUE(loaded.Ok());
    DefinitionManager& m = *loaded.harness->manager;
    // Kinds checked by their lookup alone: the list at the group's ordinal and the file's id, or
    // the list of an archive of its own (sequences at ordinal 12, requirement lists 85,
    // enumerations 8) and id (group << 8) | file.
    const auto inGroupList = [](auto* type) {
        return [](DefinitionManager& m, int32_t group, int32_t file) {
            return Fetch<std::remove_pointer_t<decltype(type)>>(m.GetList(group), file) != nullptr;
        };
    };
    // Takes a function to find the list, since these lists are reached in different ways. Group 3
    // with file 5 becomes (3 << 8) | 5 = 773.
    const auto inList = [](auto* type, TypeList* (*listOf)(DefinitionManager&)) {
        return [listOf](DefinitionManager& m, int32_t group, int32_t file) {
            return Fetch<std::remove_pointer_t<decltype(type)>>(listOf(m), (group << 8) | file) != nullptr;
        };
    };
    // Maps the kind names of the listing to their checks. The kinds that need more than a lookup
    // are handled in the loop before this map is consulted.
    const std::map<std::string, std::function<bool(DefinitionManager&, int32_t, int32_t)>> lookups = {
        {"param_type", inGroupList((ParamType*)nullptr)},
        {"light_anim_type", inGroupList((LightAnimType*)nullptr)},
        {"quest_type", inGroupList((QuestType*)nullptr)},
        {"label_mask_type", inGroupList((LabelMaskType*)nullptr)},
        {"move_anim_set_type", inGroupList((MoveAnimSetType*)nullptr)},
        {"ground_texture_type", inGroupList((GroundTextureType*)nullptr)},
        {"ground_colour_type", inGroupList((GroundColourType*)nullptr)},
        {"environment_type", inGroupList((EnvironmentType*)nullptr)},
        {"environment_placement_type", inGroupList((EnvironmentPlacementType*)nullptr)},
        {"db_table_type", inGroupList((DbTableType*)nullptr)},
        {"db_row_type", inGroupList((DbRowType*)nullptr)},
        {"overhead_bar_type", inGroupList((OverheadBarType*)nullptr)},
        {"overhead_marker_type", inGroupList((OverheadMarkerType*)nullptr)},
        {"cursor_type", inGroupList((CursorType*)nullptr)},
        {"body_kit_type", inGroupList((BodyKitType*)nullptr)},
        {"sky_box_type", inGroupList((SkyBoxType*)nullptr)},
        {"map_element_type", inGroupList((MapElementType*)nullptr)},
        // The map sprite list caches: its records arrive on request.
        {"map_sprite_type",
         [&loaded](DefinitionManager& m, int32_t group, int32_t file) {
             auto* list = static_cast<TypeListImpl<MapSpriteType>*>(m.GetList(group));
             const MapSpriteType* sprite = nullptr;
             // Ticks until the answer is no longer Pending. A refused record ends the wait too and
             // leaves sprite null, so it is reported as a failure and not as a timeout.
             loaded.harness->TickUntil([&] {
                 const ArchiveStatus* status = nullptr;
                 const std::shared_ptr<MapSpriteType>* ref = list->Get(file, &status);
                 sprite = ref != nullptr ? ref->get() : nullptr;
                 return status != ArchiveStatus::Pending;
             });
             return sprite != nullptr;
         }},
        {"loc_type", inList((LocType*)nullptr, [](DefinitionManager& m) -> TypeList* { return m.Locs(); })},
        {"npc_type", inList((NpcType*)nullptr, [](DefinitionManager& m) -> TypeList* { return m.Npcs(); })},
        {"obj_type", inList((ObjType*)nullptr, [](DefinitionManager& m) -> TypeList* { return m.Objects(); })},
        {"seq_type", inList((AnimSequenceType*)nullptr, [](DefinitionManager& m) { return m.GetList(12); })},
        {"requirement_list_type",
         inList((RequirementListType*)nullptr, [](DefinitionManager& m) { return m.GetList(85); })},
        {"enum_type", inList((EnumType*)nullptr, [](DefinitionManager& m) { return m.GetList(8); })},
    };
    // For the variable types the group number is the list's ordinal, while GetVarType wants a
    // domain. An ordinal absent from this map throws at the lookup and fails the test.
    const std::map<int32_t, int32_t> domainOfOrdinal = {{60, 0}, {61, 1}, {62, 2}, {65, 5}, {66, 6}, {67, 7}, {80, 9}};
    std::istringstream lines(listing);
    size_t records = 0;
    uint32_t archive = 0;
    int32_t group = 0, file = 0, first = 0;
    std::string kind;
    // Reads five fields per record; the names of the kinds hold no spaces, so plain extraction is
    // enough.
    while (lines >> archive >> group >> file >> kind >> first) {
        SCOPED_TRACE(std::to_string(archive) + "/" + std::to_string(group) + "/" + std::to_string(file) + " " + kind);
        ++records;
        if (kind == "var_type") {
            EXPECT_NE(m.GetVarType(FindVarDomain(domainOfOrdinal.at(group)), file), nullptr);
        } else if (kind == "var_bit_type") {
            const VarBitType* bits = Fetch<VarBitType>(m.GetList(group), file);
            ASSERT_NE(bits, nullptr);
            // Here first is the domain from the description, so this checks the decoded content
            // and not just that a record exists.
            EXPECT_EQ(bits->Base()->Domain(), FindVarDomain(first));
        } else if (kind == "inventory_type") {
            const InventoryType* inventory = Fetch<InventoryType>(m.GetList(group), file);
            ASSERT_NE(inventory, nullptr);
            EXPECT_EQ(inventory->slotCount, first);
        } else if (kind == "column_index" || kind == "no_index") {
            // The manager's copy of archive 49: one file list per table.
            const GroupTable& indexes = m.CopiedGroups(1);
            // Both bounds are asserted before the element is taken: a table or column absent from
            // the copy then fails with its name instead of reading past the end.
            ASSERT_LT(size_t(group), indexes.groups.size());
            ASSERT_LT(size_t(file), indexes.groups[group].size());
            PacketT bytes = indexes.groups[group][file];
            if (kind == "no_index") {
                // A column without an index keeps an empty place, so that the file id still equals
                // the column number.
                EXPECT_EQ(bytes.Size(), 0u);
            } else {
                const DbColumnIndex index(bytes, file);
                EXPECT_FALSE(index.Refused());
                // For this kind the listing gives the number of entries in the first part of the
                // value, which has to match the decoded sub-indexes.
                EXPECT_EQ(index.SubIndexes().size(), size_t(first));
            }
        } else if (const auto lookup = lookups.find(kind); lookup != lookups.end()) {
            EXPECT_TRUE(lookup->second(m, group, file));
        } else {
            // An unknown kind fails instead of being passed over, so a new record type in the
            // description needs an entry here.
            ADD_FAILURE() << "no list check for this kind";
        }
    }
    // A nearly empty listing would let the loop pass without checking anything; this demands a
    // reasonable number of records.
    EXPECT_GT(records, 20u) << listing;
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The phrase menus and phrases of the standard set's two data sets (archives 24 and 25, as the
// manager copied them) through the two lists, against the description, and the search index
// over both sets.
TEST(StandardPhrases, BothDataSetsDecodeThroughTheListsAndTheSearchIndex)
{
    // "menu ID NAME|ENTRY..." and "phrase ID SLOTS SEARCHABLE TEXT" per record; "sets A B".
    int status = 0;
    // Ids of the second set are shifted by 32768: file 1 of archive 25 is listed as 32769. The
    // count line is printed last, after both archives were seen.
    const std::string listing = test::RunCommand(
        "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_STANDARD_DESCRIPTION "\"); import content\n"
        "counts = []\n"
        "for a in content.ARCHIVES:\n"
        "  if a[\"id\"] not in (24, 25): continue\n"
        "  base = 0 if a[\"id\"] == 24 else 32768\n"
        "  for g in a[\"groups\"]:\n"
        "    files = content.files_of(g)\n"
        "    if g[\"id\"] == 1: counts.append(len(files))\n"
        "    for i, f in files:\n"
        "      ops = dict((op[0], op[1:]) for op in f[\"value\"])\n"
        "      if g[\"id\"] == 0:\n"
        "        print(\"menu\", base + i, ops[1][0] + \"|\" + \" \".join(str(e[0]) for e in ops.get(2, [[]])[0]))\n"
        "      else:\n"
        "        print(\"phrase\", base + i, len(ops.get(3, [[]])[0]), 0 if 4 in ops else 1, ops[1][0])\n"
        "print(\"sets\", counts[0], counts[1])'",
        &status);
    ASSERT_EQ(status, 0) << listing;
    FullyLoaded loaded(MRV_CONTENT_STANDARD_DIR);
    ASSERT_TRUE(loaded.Ok());
    DefinitionManager& m = *loaded.harness->manager;
    ASSERT_NE(m.Phrases(), nullptr);
    ASSERT_NE(m.PhraseMenus(), nullptr);
    std::istringstream lines(listing);
    int32_t first = -1, second = -1;
    size_t records = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string kind;
        int32_t id = 0;
        in >> kind >> id;
        // On the count line the field already read as id is the size of the first set. The line is
        // no record, so it is neither counted nor compared.
        if (kind == "sets") {
            first = id;
            in >> second;
            continue;
        }
        ++records;
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (kind == "menu") {
            const auto menu = m.PhraseMenus()->Get(uint32_t(id));
            ASSERT_TRUE(menu);
            // Names may contain spaces, so a bar separates them from the entry ids. The text
            // "Trade|1 2" has the name Trade and the entries 1 and 2.
            const size_t bar = rest.find('|');
            EXPECT_EQ(menu->name, rest.substr(0, bar));
            std::istringstream entries(rest.substr(bar + 1));
            size_t n = 0;
            for (int32_t entry; entries >> entry; ++n) {
                ASSERT_LT(n, menu->firstEntries.size());
                EXPECT_EQ(menu->firstEntries[n].id, id > 32768 ? entry + 32768 : entry);
            }
            // The loop catches a menu with too few entries, this one with too many.
            EXPECT_EQ(menu->firstEntries.size(), n);
        } else {
            const auto phrase = m.Phrases()->Get(uint32_t(id));
            ASSERT_TRUE(phrase);
            std::istringstream fields(rest);
            size_t slots = 0;
            int searchable = 0;
            fields >> slots >> searchable;
            std::string text;
            std::getline(fields >> std::ws, text);
            EXPECT_EQ(phrase->slotKinds.size(), slots);
            EXPECT_EQ(phrase->searchable, searchable);
            std::string joined;
            // The description writes a slot as "<" within the text, while the decoder splits the
            // text there. Joining the pieces with the same sign has to restore the original.
            for (size_t i = 0; i < phrase->pieces.size(); ++i) joined += (i != 0 ? "<" : "") + phrase->pieces[i];
            EXPECT_EQ(joined, text);
        }
    }
    EXPECT_GE(records, 9u);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    const auto coins = m.Phrases()->Get(32768 + 1);
    ASSERT_TRUE(coins);
    // The slot's number is read from four bytes, highest first: 00 00 01 2C is 256 + 44 = 300.
    // Only the last two are set here, so the packet has to start out zeroed.
    PacketT message(4);
    message.Data()[2] = 0x01;
    message.Data()[3] = 0x2C;
    EXPECT_EQ(coins->BuildText(message), "You have 300 coins.");

    // The search index is empty work until it is built, so this call has to come before
    // SearchIndex is read.
    PhraseSearchIndex::Build(*m.Phrases());
    const std::vector<PhraseSearchEntry>& index = m.Phrases()->SearchIndex();
    ASSERT_EQ(index.size(), size_t(first + second));
    for (int32_t i = 0; i < first + second; ++i) {
        // The first set comes first with its plain ids, then the second with its shift: position
        // first has the id 32768.
        EXPECT_EQ(index[size_t(i)].id, i < first ? i : i - first + 32768) << i;
    }
    // One place after the start of the second set is phrase 32769, the one built above; in the
    // index its slot is shown as three dots.
    EXPECT_EQ(index[size_t(first) + 1].text, "You have ... coins.");
}

// The lists of the standard set, one row per record type: its type, provider, archive,
// location, the budget its cache provider gets when every type caches, and its record pool.
TEST_F(DefinitionManagerTest, TheTwentyFourListsOfTheStandardSet)
{
    constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
    // The values are those ProviderKind returns, so the two can be compared directly.
    enum Kind { kCache = 1, kGroupLoader = 2, kPreload = 3 };
    // The first manager, with the startup modes, is checked against kind and pool; budget only has
    // a meaning for the second one, where every list has a cache provider.
    struct Expected {
        int32_t ordinal;
        const char* type;
        int kind;
        uint32_t archive;
        int32_t shift;
        int32_t budget;
        int32_t pool;
    };
    // Budget and pool are separate limits and often differ: VarBitType caches 512 records but has
    // a pool of 8192, while MapSpriteType caches 256 with a pool of 32.
    const std::vector<Expected> rows = {
        {11, "ParamType", kGroupLoader, 2, 0, 640, 640},
        {41, "DbRowType", kGroupLoader, 2, 0, 128, 128},
        {40, "DbTableType", kGroupLoader, 2, 0, 4, 4},
        {5, "InventoryType", kGroupLoader, 2, 0, 32, 32},
        {69, "VarBitType", kGroupLoader, 2, 0, 512, 8192},
        {32, "MoveAnimSetType", kGroupLoader, 2, 0, 64, 96},
        {1, "GroundTextureType", kGroupLoader, 2, 0, 128, 128},
        {4, "GroundColourType", kGroupLoader, 2, 0, 128, 128},
        {46, "OverheadMarkerType", kGroupLoader, 2, 0, 32, 32},
        {72, "OverheadBarType", kGroupLoader, 2, 0, 32, 32},
        {3, "BodyKitType", kGroupLoader, 2, 0, 32, 32},
        {36, "MapElementType", kGroupLoader, 2, 0, kNoLimit, 2048},
        {34, "MapSpriteType", kCache, 2, 0, 256, 32},
        {35, "QuestType", kGroupLoader, 2, 0, 32, 320},
        {77, "LabelMaskType", kGroupLoader, 2, 0, 64, 64},
        {31, "LightAnimType", kGroupLoader, 2, 0, 32, 32},
        {29, "SkyBoxType", kGroupLoader, 2, 0, 4, 16},
        {76, "EnvironmentType", kGroupLoader, 2, 0, 16, 16},
        {33, "CursorType", kGroupLoader, 2, 0, 64, 64},
        {83, "EnvironmentPlacementType", kPreload, 2, 0, kNoLimit, 1024},
        {8, "EnumType", kGroupLoader, 17, 8, 128, 128},
        {13, "EffectAnimType", kGroupLoader, 21, 8, 256, 256},
        {26, "ParamSetType", kGroupLoader, 22, 5, 128, 0},
        {85, "RequirementListType", kGroupLoader, 57, 7, 256, 256},
    };
    ASSERT_EQ(rows.size(), 24u);

    FullyLoaded loaded(MRV_CONTENT_STANDARD_DIR);
    ASSERT_TRUE(loaded.Ok());
    DefinitionManager& manager = *loaded.harness->manager;
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.type);
        const int32_t row = RowOfOrdinal(e.ordinal);
        TypeList* list = manager.GetList(e.ordinal);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list->TypeName(), e.type);
        EXPECT_EQ(ProviderOf(row, list), e.kind);
        EXPECT_EQ(list->Archive().number, e.archive);
        EXPECT_EQ(list->Location().ordinal, e.ordinal);
        EXPECT_EQ(list->Location().shift, e.shift);
        EXPECT_EQ(FactsOf(row, list).pool, e.pool);
        if (e.kind == kGroupLoader) {
            // Only group loaders are asked. The answer must be Ready in the same call, with a
            // record that carries the requested id, both just below zero and far outside the id
            // range.
            for (int32_t id : {-2, -70000}) {
                EXPECT_EQ(ReadyRecordIdOf(row, list, id), id) << "a negative id: a record of the type's defaults";
            }
        }
    }
    // The same for the loc, NPC and object lists.
    for (const auto& [ordinal, list] : {std::pair<int32_t, TypeList*>{6, manager.Locs()}, {9, manager.Npcs()},
                                        {10, manager.Objects()}}) {
        ASSERT_NE(list, nullptr) << ordinal;
        // These three lists are reached through their own accessors, but their row is still needed
        // to pick the record type.
        EXPECT_EQ(ReadyRecordIdOf(RowOfOrdinal(ordinal), list, -3), -3) << ordinal;
    }
    // The quest and requirement lists know the manager before anybody asks them.
    EXPECT_EQ(static_cast<QuestTypeList*>(manager.GetList(35))->Manager(), &manager);
    EXPECT_EQ(static_cast<RequirementListTypeList*>(manager.GetList(85))->Manager(), &manager);
    // Ends the first manager before the second is made, while the server in loaded keeps running
    // and serves both.
    loaded.harness.reset();

    // Every type caching: the second manager's lists all have cache providers.
    LoadingHarness caching(loaded.server);
    caching.Make(true, CachingModeTable(CachingMode::Cache));
    // Waits only until the lists exist. Their providers are fixed by then, so the records need not
    // be loaded.
    ASSERT_TRUE(caching.TickUntil([&] {
        return std::all_of(rows.begin(), rows.end(), [&](const Expected& e) { return caching.manager->GetList(e.ordinal); });
    })) << caching.Describe();
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.type);
        const int32_t row = RowOfOrdinal(e.ordinal);
        TypeList* list = caching.manager->GetList(e.ordinal);
        // Includes the types that use a group loader or a preload provider by default: the mode
        // alone decides about the provider.
        EXPECT_EQ(ProviderOf(row, list), int(kCache));
        EXPECT_EQ(FactsOf(row, list).budget, e.budget);
        EXPECT_EQ(list->Archive().number, e.archive);
    }
}

}  // namespace
}  // namespace mrv
