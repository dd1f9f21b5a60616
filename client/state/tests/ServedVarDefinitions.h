// A suite over records of archive 2 that read the player's variables: the archives one
// manifest packs to, served by the loopback content server to the archive store and its content
// worker; domain 0's variable list and the bit-variable list loading from them; the store
// whose values the records read, and the lookups the records ask (themselves the test).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/VarTypeList.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

class ServedVarDefinitions : public VarDefinitionsTest, public MapVarDefinitions {
protected:
    // Packs and serves the manifest, then loads the variables varIds of domain 0 and
    // bit-variable 1. context is ready for the test's own lists afterwards.
    void Serve(const std::string& manifest, const std::vector<int32_t>& varIds)
    {
        VarDefinitionsTest::SetUp();
        std::string log;
        const std::string root = PackManifest(manifest, &log);
        ASSERT_FALSE(root.empty()) << log;
        packed = std::filesystem::path(root).parent_path();
        ASSERT_TRUE(server.Start({}, root));
        harness = std::make_unique<StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        const ArchiveInfo& info = *harness->archives->Get(2);
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; }));
        context = TypeListContext{nullptr, &language, source.get(), &info};
        vars = std::make_unique<VarTypeList>(context, CachingMode::Cache, VarTypeList::kCacheBudget, FindVarDomain(0));
        lookup.lists = vars.get();
        bits = std::make_unique<VarBitTypeList>(context, CachingMode::Cache, VarBitTypeList::kCacheBudget, &lookup);
        for (int32_t id : varIds) types[id] = Await(*vars, id);
        bit1 = Await(*bits, 1);
        ASSERT_TRUE(bit1 && bit1->Base());
        store.AttachDefinitions(&lookup);
        FrameClock::Reset();
    }
    // The test's own lists go first.
    void TearDown() override
    {
        bits.reset();
        vars.reset();
        source.reset();
        harness.reset();
        if (!packed.empty()) std::filesystem::remove_all(packed);
        FrameClock::Reset();
        VarDefinitionsTest::TearDown();
    }

    VarTypeRef GetMapVarType(int32_t id) override { return types.count(id) != 0 ? types[id] : nullptr; }
    VarBitTypeRef GetMapVarBitType(int32_t id) override { return id == 1 ? bit1 : nullptr; }

    template <typename List>
    typename List::Ref Await(List& list, int32_t id)
    {
        const ArchiveStatus* status = ArchiveStatus::Pending;
        typename List::Ref ref;
        EXPECT_TRUE(harness->TickUntil([&] {
            ref = *list.Get(id, &status);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready) << id;
        return ref;
    }
    void Set(int32_t var, int32_t value) { store.SetValue(types[var], Int(value)); }

    struct Lookup final : VarTypeSource {
        VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
        {
            if (domain != FindVarDomain(0)) {
                if (status != nullptr) *status = ArchiveStatus::Missing;
                return nullptr;
            }
            return *lists->Get(id, status);
        }
        VarTypeList* lists = nullptr;
    };

    int32_t language = 0;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    TypeListContext context{};
    std::filesystem::path packed;
    std::unique_ptr<VarTypeList> vars;
    std::unique_ptr<VarBitTypeList> bits;
    Lookup lookup;
    std::map<int32_t, VarTypeRef> types;
    VarBitTypeRef bit1;
    VarDomainStore store;
};

}  // namespace mrv::test
