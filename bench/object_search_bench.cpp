// The object name search (instruction 835) through the interpreter over 20,000 objects the
// content packer wrote (bench/object_search_set.py), served by the loopback content server into
// a real archive store and definition manager, beside a plain loop over the same decoded names
// doing the same lowering, substring test and sort. Keys and content are made when the program
// starts. Run: build/bench/bench_object_search
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/TypeLocation.h"
#include "client/config/records/ObjType.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/Kv5WorkerHarness.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptSystem.h"
#include "core/crypto/PublicKeyFile.h"

namespace {

using namespace mrv;

constexpr int32_t kObjects = 20000;

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script client: the served definitions; a report marks the run failed.
class SearchClient : public ScriptClient {
public:
    void ReportScriptError(const char*, const CallStackRecord*, int32_t) override { failed = true; }
    DefinitionManager* Definitions() override { return manager; }
    DefinitionManager* manager = nullptr;
    bool failed = false;
};

// Keys, the standard set, the 20,000-object set signed with the keys and the search's expected
// ids; the folder, empty when something could not be made.
std::string PrepareFolder(benchmark::State& state)
{
    char dirTemplate[] = "/tmp/mrv-object-search-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (made == nullptr) {
        state.SkipWithError("no scratch folder");
        return {};
    }
    const std::string dir = made;
    const std::string source = MRV_SOURCE_DIR;
    const std::string pack = MRV_CONTENTPACK;
    if (!Run(source + "/scripts/make-keys.sh '" + dir + "/keys' >/dev/null 2>&1") ||
        !Run(pack + " --standard 1 --key '" + dir + "/keys/master_index.pem' --out '" + dir +
             "/standard' >/dev/null 2>&1") ||
        !Run(std::string(MRV_PYTHON) + " '" + source + "/bench/object_search_set.py' '" + dir + "/standard' '" + dir +
             "/objects' " + std::to_string(kObjects)) ||
        !Run(pack + " --manifest '" + dir + "/objects/manifest.json' --key '" + dir + "/keys/master_index.pem' --out '" +
             dir + "/set' >/dev/null 2>&1")) {
        state.SkipWithError("the keys or the object set could not be made");
        return {};
    }
    return dir;
}

// The content server, the archive store on the real content worker (ticked on this thread) and
// the definition manager over them.
struct ServedSet {
    explicit ServedSet(const std::string& dir)
    {
        std::string error;
        if (!content.Start({}, dir + "/set") ||
            !ReadPublicKeyFile(Path(dir + "/keys/keys"), kNeedMasterIndexKey, keys, error))
            return;
        archives = &RegisterArchives(nullptr);
        RegisterKv5WorkerType();
        worker.reset(static_cast<Kv5WorkerThread*>(WorkerRegistry::Instance().CreateWorker("Kv5WorkerThread")));
        const test::ByteVector handshake = test::Handshake("", 0);
        auto configure = MakeConfigureTask(content.SecureAddress(), content.HttpBase(), content.PlainAddress(),
                                           handshake.data(), uint16_t(handshake.size()), 31);
        store = std::make_unique<ArchiveStore>(worker, configure, "Thornvale", *archives, keys.masterIndex,
                                               LanguageTable::English, false);
        worker->SetMessageHandler([s = store.get()](PacketT& message) { s->HandleMessage(message); });
        if (!WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", worker) ||
            !test::WaitFor([&] { return worker->IsStarted(); }))
            return;
        source = std::make_unique<ArchiveStoreSource>(*store);
        manager = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr,
                                                      MakeStartupCachingModes(), true);
        started = true;
    }
    ~ServedSet()
    {
        manager.reset();
        source.reset();
        if (store) {
            store.reset();
            WorkerRegistry::Instance().RunCallbacks();
        }
        if (archives != nullptr) UnregisterArchives();
    }
    // Ticks the store and the manager until done() holds, at most timeoutMs.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs)
    {
        return test::WaitFor([&] {
            store->Update();
            WorkerRegistry::Instance().RunCallbacks();
            manager->Update();
            return done();
        }, timeoutMs);
    }

    test::ContentServerProcess content;
    PublicKeys keys;
    ArchiveList* archives = nullptr;
    std::shared_ptr<Kv5WorkerThread> worker;
    std::unique_ptr<ArchiveStore> store;
    std::unique_ptr<ArchiveStoreSource> source;
    int32_t language = 0;
    std::unique_ptr<DefinitionManager> manager;
    bool started = false;
};

void LowerInto(std::string_view text, std::string& out)
{
    out.assign(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
}

bool NameBytesBefore(std::string_view x, std::string_view y)
{
    const size_t common = std::min(x.size(), y.size());
    const int order = common != 0 ? std::memcmp(x.data(), y.data(), common) : 0;
    return order != 0 ? order < 0 : x.size() < y.size();
}

// The search done directly over records (the decoded ObjType records, or copies of their names
// in one array): the listing rule for filter 0, the lowering into one buffer, the substring test
// and the sort by the names' bytes.
bool Listed(const ObjType& o)
{
    return o.templates[0].templateId == ObjType::kNone16 && o.templates[1].templateId == ObjType::kNone16 &&
           o.templates[2].templateId == ObjType::kNone16 && o.byte96 == 0;
}
std::string_view NameOf(const ObjType* o) { return o->name.View(); }

struct CopiedObject {
    int32_t id;
    std::string name;
    bool listed;
};
bool Listed(const CopiedObject& o) { return o.listed; }
std::string_view NameOf(const CopiedObject* o) { return o->name; }

template <typename T>
size_t PlainSearch(const std::vector<T*>& objects, const std::string& query, std::vector<T*>& found)
{
    std::string lowered;
    LowerInto(query, lowered);
    found.clear();
    std::string name;
    for (T* object : objects) {
        if (!Listed(*object)) continue;
        LowerInto(NameOf(object), name);
        if (name.find(lowered) == std::string::npos) continue;
        found.push_back(object);
    }
    std::sort(found.begin(), found.end(), [](T* a, T* b) { return NameBytesBefore(NameOf(a), NameOf(b)); });
    return found.size();
}

std::shared_ptr<Script> LoadSearchScript()
{
    const std::string bytes = ReadAll(MRV_OBJECT_SEARCH_SCRIPT);
    PacketT group(bytes.size());
    if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
    auto script = std::make_shared<Script>(1);
    if (bytes.empty() || Script::Decode(*script, group, nullptr) != ArchiveStatus::Ready) return nullptr;
    return script;
}

// The served set with every object decoded, the script system over it and the plain loops'
// inputs; made once for both benchmarks.
struct SearchSetup {
    std::string error;
    std::string dir;
    std::unique_ptr<ServedSet> served;
    std::shared_ptr<Script> script;
    SearchClient client;
    std::unique_ptr<ScriptSystem> system;
    std::string query;
    int32_t count = 0;
    std::vector<std::shared_ptr<ObjType>> held;
    std::vector<const ObjType*> records;
    std::vector<CopiedObject> copies;
    std::vector<const CopiedObject*> copied;

    // One search through the interpreter: the count it pushed (-2 when it pushed none).
    int32_t Search()
    {
        PooledScriptState* run = system->AcquireState(script);
        system->Execute(*run, ScriptSystem::kRunBudget);
        return run->IntCount() == 1 ? run->PopInt() : -2;
    }

    void Make(benchmark::State& state)
    {
        script = LoadSearchScript();
        if (!script) {
            error = "the assembled search script did not load";
            return;
        }
        dir = PrepareFolder(state);
        if (dir.empty()) {
            error = "the keys or the object set could not be made";
            return;
        }
        std::istringstream expected(ReadAll(dir + "/objects/expected.txt"));
        std::getline(expected, query);
        std::vector<int32_t> expectedIds;
        for (int32_t id; expected >> id;) expectedIds.push_back(id);
        served = std::make_unique<ServedSet>(dir);
        if (!served->started) {
            error = "the content server or the store did not start";
            return;
        }
        if (!served->TickUntil([&] { return served->manager->IsLoadingComplete(); }, 60000)) {
            error = "the definitions did not load";
            return;
        }
        ObjTypeList* list = served->manager->Objects();
        if (list == nullptr || list->IdEnd() < kObjects) {
            error = "the object list does not hold the packed objects";
            return;
        }
        const bool loaded = served->TickUntil([&] {
            for (int32_t id = 0; id < kObjects; ++id) {
                const ArchiveStatus* status = nullptr;
                (void)list->Get(id, &status);
                if (status == ArchiveStatus::Pending) return false;
            }
            return true;
        }, 60000);
        for (int32_t id = 0; loaded && id < kObjects; ++id) {
            const ArchiveStatus* status = nullptr;
            const std::shared_ptr<ObjType>* object = list->Get(id, &status);
            if (status != ArchiveStatus::Ready || object == nullptr || !*object) continue;
            held.push_back(*object);
            records.push_back(object->get());
            copies.push_back({id, std::string((*object)->name.View()), Listed(**object)});
        }
        for (const CopiedObject& c : copies) copied.push_back(&c);
        if (int32_t(records.size()) != kObjects) {
            error = "not every packed object decoded";
            return;
        }
        ScriptSystem::RegisterOps();
        client.manager = served->manager.get();
        system = std::make_unique<ScriptSystem>(nullptr, &client);
        // One search and its list, and both plain loops, against python3's answer.
        count = Search();
        std::vector<int32_t> walked;
        for (const auto& entry : system->SearchResults().objects.entries) walked.push_back(entry->Id());
        std::vector<const ObjType*> foundRecords;
        std::vector<const CopiedObject*> foundCopies;
        PlainSearch(records, query, foundRecords);
        PlainSearch(copied, query, foundCopies);
        std::vector<int32_t> recordIds, copyIds;
        for (const ObjType* o : foundRecords) recordIds.push_back(o->Id());
        for (const CopiedObject* o : foundCopies) copyIds.push_back(o->id);
        if (client.failed || count != int32_t(expectedIds.size()) || walked != expectedIds ||
            recordIds != expectedIds || copyIds != expectedIds)
            error = "a search does not list python3's objects";
    }
};

// Made by the first benchmark, ended after the last one (the content server stops with it).
std::unique_ptr<SearchSetup> g_setup;

SearchSetup& Setup(benchmark::State& state)
{
    if (!g_setup) {
        g_setup = std::make_unique<SearchSetup>();
        g_setup->Make(state);
    }
    return *g_setup;
}

template <typename T>
void RunBesidePlain(benchmark::State& state, const std::vector<T*>& objects)
{
    SearchSetup& s = Setup(state);
    bool same = true;
    std::vector<T*> found;
    bench::RunBesidePeer(
        state, 1,
        [&] { same = same && s.Search() == s.count; },
        [&] { same = same && PlainSearch(objects, s.query, found) == size_t(s.count); });
    if (!same || s.client.failed) state.SkipWithError("a timed search listed another count");
    state.counters["objects"] = double(kObjects);
    state.counters["listed"] = double(s.count);
}

// The peer reads the decoded records where the definition list keeps them.
void BM_ObjectSearchBesidePlainLoop(benchmark::State& state)
{
    SearchSetup& s = Setup(state);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    RunBesidePlain(state, s.records);
}
BENCHMARK(BM_ObjectSearchBesidePlainLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The peer reads copies of the names in one array (no record to reach per object).
void BM_ObjectSearchBesideCopiedNames(benchmark::State& state)
{
    SearchSetup& s = Setup(state);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    RunBesidePlain(state, s.copied);
}
BENCHMARK(BM_ObjectSearchBesideCopiedNames)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string dir = g_setup ? g_setup->dir : std::string();
    g_setup.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    return 0;
}
