// Variable and bit-variable lists loading over the archive store and the content worker from
// the loopback content server: archives packed by the content packer from the record-packer
// files, a bit-variable waiting for its base while that loads, refusals, and the player's
// store reading through the loaded definitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarTypeList.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Runs the variable lists end to end: fixture bytes become hex in a JSON manifest, the packer
// turns that into archives, a local server hands them out, and the lists decode records as they
// arrive. Nothing arrives without ticks, so Get answers Pending at first and the tests repeat it
// through Await or TickUntil. The bit-variable list finds its bases through ListedVarTypes, which
// passes each question on to the list of that domain; a base that is still loading keeps the
// bit-variable Pending too.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    // Two hex digits and the terminating zero that snprintf writes.
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", b);
        out += pair;
    }
    return out;
}

// Builds one group object of the manifest. The first number of each pair is the file id, which is
// also the id the lists are asked for; the second names the fixture with its bytes.
std::string GroupJson(uint32_t group, const std::vector<std::pair<uint32_t, const char*>>& files)
{
    std::string out = "{\"id\": " + std::to_string(group) + ", \"files\": [";
    for (size_t i = 0; i < files.size(); ++i) {
        // The std::string in the middle is needed: the separator is a plain character pointer, and
        // two of those cannot be joined with +.
        out += (i != 0 ? ", " : "") + std::string("{\"id\": ") + std::to_string(files[i].first) + ", \"hex\": \"" +
               Hex(test::ReadFixture(files[i].second)) + "\"}";
    }
    return out + "]}";
}

// Archive 2: domain 0's variables (group 60), domain 5's (group 65), the bit-variables (69).
std::string VariableManifest()
{
    // File ids are picked per test: bit-variable 0 rests on domain 0 id 1 and number 4 on domain 5
    // id 7, while 1, 3 and 5 are to be refused.
    const std::string groups[] = {
        GroupJson(60, {{1, "var_type1"}, {2, "var_code_flag_type1"}, {3, "var_type0"}, {4, "var_code6"},
                       {5, "var_string"}}),
        GroupJson(65, {{7, "var_type1"}}),
        GroupJson(69, {{0, "bit_base_d0_1"}, {1, "bit_domain3"}, {2, "bit_range_3_5"}, {3, "bit_missing_base_d5"},
                       {4, "bit_base_d5_7"}, {5, "bit_high_above_31"}, {6, "bit_missing_base"}}),
    };
    return "{\"archiveCount\": 61, \"archives\": [{\"id\": 2, \"groups\": [" + groups[0] + ", " + groups[1] + ", " +
           groups[2] + "]}]}";
}

// The lookup the definition manager answers, over the domains' lists.
class ListedVarTypes final : public VarTypeSource {
public:
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
    {
        auto it = lists.find(domain);
        // A domain without a list answers Missing, not Pending, since no amount of waiting would
        // bring its records. The status pointer may be null here.
        if (it == lists.end()) {
            if (status != nullptr) *status = ArchiveStatus::Missing;
            return nullptr;
        }
        return *it->second->Get(id, status);
    }
    // Keyed by descriptor address. The lists are not owned; the fixture keeps them alive and must
    // fill this map before a bit-variable is asked for.
    std::map<const VarDomainDescriptor*, VarTypeList*> lists;
};

class VarListsTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        std::string log;
        const std::string root = test::PackManifest(VariableManifest(), &log);
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with members that were never set.
        ASSERT_FALSE(root.empty()) << log;
        packed = std::filesystem::path(root).parent_path();
        ASSERT_TRUE(server.Start({}, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        const ArchiveInfo& info = *harness->archives->Get(2);
        // The archive's index has to be in before the lists are built on it.
        ASSERT_TRUE(TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, &language, source.get(), &info};
        // The two domains load differently on purpose: this list fetches records one by one
        // through its cache, while domain 5's brings in its whole group. The tests below depend on
        // that difference for waiting and for absent files.
        domain0 = std::make_unique<VarTypeList>(context, CachingMode::Cache, VarTypeList::kCacheBudget, FindVarDomain(0));
        domain5 =
            std::make_unique<VarTypeList>(context, CachingMode::GroupLoad, VarTypeList::kCacheBudget, FindVarDomain(5));
        lookup.lists = {{FindVarDomain(0), domain0.get()}, {FindVarDomain(5), domain5.get()}};
        bits = std::make_unique<VarBitTypeList>(context, CachingMode::Cache, VarBitTypeList::kCacheBudget, &lookup);
    }
    void TearDown() override
    {
        // Taken down from user to used: the bit-variables look into the domain lists, the lists
        // read from the source, and the source refers to the harness's store.
        bits.reset();
        domain5.reset();
        domain0.reset();
        source.reset();
        harness.reset();
        // Stays empty when packing failed, and then there is nothing to remove.
        if (!packed.empty()) std::filesystem::remove_all(packed);
        test::VarDefinitionsTest::TearDown();
    }
    void Tick() { harness->Tick(); }
    bool TickUntil(const std::function<bool()>& done) { return harness->TickUntil(done); }
    // Asks until the answer is not Pending; the answer and how many answers were Pending.
    template <typename List>
    const typename List::Ref& Await(List& list, int32_t id, const ArchiveStatus** status, int* pending = nullptr)
    {
        const typename List::Ref* ref = nullptr;
        int waits = 0;
        // Each round asks again, since asking is also what starts a load. If TickUntil ends
        // without success, the caller finds status still at Pending.
        TickUntil([&] {
            ref = list.Get(id, status);
            if (*status == ArchiveStatus::Pending) ++waits;
            return *status != ArchiveStatus::Pending;
        });
        if (pending != nullptr) *pending = waits;
        return *ref;
    }

    std::filesystem::path packed;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    int32_t language = 0;
    std::unique_ptr<VarTypeList> domain0;
    std::unique_ptr<VarTypeList> domain5;
    ListedVarTypes lookup;
    std::unique_ptr<VarBitTypeList> bits;
};

TEST_F(VarListsTest, VariablesOfEachDomainList)
{
    // For these two lists the group is 60 plus the domain number, so domain 5 reads group 65.
    EXPECT_EQ(domain0->Location().ordinal, 60);
    EXPECT_EQ(domain5->Location().ordinal, 65);
    EXPECT_EQ(bits->Location().ordinal, 69);
    const ArchiveStatus* status = nullptr;
    const auto& second = Await(*domain0, 2, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Domain(), FindVarDomain(0)) << "the list's descriptor";
    EXPECT_EQ(second->ValueType(), FindValueTypeById(1));
    EXPECT_EQ(second->ClientCode(), 5);
    EXPECT_FALSE(second->DefaultFlag());
    EXPECT_EQ(second->GetDefaultValue().AsInt(), 0);
    EXPECT_EQ(Await(*domain0, 1, &status)->GetDefaultValue().AsInt(), -1);
    EXPECT_EQ(Await(*domain0, 3, &status)->GetDefaultValue().AsInt(), 0);
    EXPECT_EQ(Await(*domain0, 5, &status)->GetDefaultValue().Kind(), GetStringValueKind());

    // This list is ready as a whole, so it is polled until its group is in before a single record
    // is asked for.
    ASSERT_TRUE(TickUntil([&] { return domain5->Poll() == ArchiveStatus::Ready; }));
    const auto& five = Await(*domain5, 7, &status);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->Domain(), FindVarDomain(5));
    EXPECT_EQ(five->GetDefaultValue().AsInt(), 0) << "the same record reads 0 in domain 5";
}

TEST_F(VarListsTest, BitVariableWaitsForItsBaseThenHoldsIt)
{
    const ArchiveStatus* status = nullptr;
    int pending = 0;
    // Nothing has asked domain 0 for id 1 yet, so the bit-variable's own lookup has to start that
    // load. The pending count covers the wait for its own file as well as for the base.
    const auto& bit = Await(*bits, 0, &status, &pending);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(bit);
    EXPECT_GT(pending, 0);
    const ArchiveStatus* baseStatus = nullptr;
    // The base is already Ready at the first question, and the pointers are equal: the
    // bit-variable shares the list's record and has no copy of its own.
    EXPECT_EQ(bit->Base(), *domain0->Get(1, &baseStatus)) << "the domain list's own record";
    EXPECT_EQ(baseStatus, ArchiveStatus::Ready);
    EXPECT_EQ(bit->HighBit(), 7);

    // Domain 5's list loads by group: the bit-variable waits until the whole list is in.
    for (int i = 0; i < 3; ++i) {
        // While Pending, Get still returns a valid pointer, to an empty reference, so it can be
        // dereferenced before the status is checked.
        EXPECT_FALSE(*bits->Get(4, &status));
        EXPECT_EQ(status, ArchiveStatus::Pending);
        Tick();
    }
    ASSERT_TRUE(TickUntil([&] { return domain5->Poll() == ArchiveStatus::Ready; }));
    const auto& fromFive = Await(*bits, 4, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(fromFive->Base(), *domain5->Get(7, &baseStatus));
    EXPECT_EQ(fromFive->LowBit(), 4);
}

TEST_F(VarListsTest, RefusedBitVariablesNameTypeIdAndReason)
{
    struct Case {
        int32_t id;
        const char* reason;
    };
    const Case cases[] = {{1, "domain not registered"}, {3, "base variable type missing"}, {5, "above bit 31"}};
    // Needed for id 3, whose base is absent from domain 5: until that group is loaded the lookup
    // can only say Pending, and afterwards it can say Missing.
    ASSERT_TRUE(TickUntil([&] { return domain5->Poll() == ArchiveStatus::Ready; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const uint64_t errors = DefinitionDecodeErrorCount();
        const ArchiveStatus* status = nullptr;
        const auto& bit = Await(*bits, c.id, &status);
        EXPECT_FALSE(bit);
        // Exactly one error although the record may have been asked for several times: the Pending
        // answers before the refusal add none.
        EXPECT_EQ(DefinitionDecodeErrorCount() - errors, 1u);
        EXPECT_EQ(LastDefinitionDecodeError().type, "VarBitType");
        EXPECT_EQ(LastDefinitionDecodeError().id, c.id);
        EXPECT_NE(LastDefinitionDecodeError().reason.find(c.reason), std::string::npos)
            << LastDefinitionDecodeError().Text();
    }
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(Await(*bits, 2, &status)->HighBit(), 5);
    // The cache provider answers an absent file with a record of defaults: a base without
    // value type, which reads the shared empty value.
    const auto& defaulted = Await(*bits, 6, &status);
    ASSERT_TRUE(defaulted);
    // In contrast to id 3, a base absent from domain 0 does not refuse the bit-variable, because
    // that list loads through the cache.
    ASSERT_TRUE(defaulted->Base());
    EXPECT_EQ(defaulted->Base()->ValueType(), nullptr);
    EXPECT_EQ(&defaulted->Base()->GetDefaultValue(), &Variant::EmptyValue());
}

TEST_F(VarListsTest, StoreReadsAndCollectsThroughTheLoadedDefinitions)
{
    const ArchiveStatus* status = nullptr;
    // Both are copied out as shared references and not bound to the list's entry, so they stay
    // valid whatever the lists do during the next waits.
    const VarTypeRef code6 = Await(*domain0, 4, &status);
    const VarBitTypeRef low8 = Await(*bits, 0, &status);
    ASSERT_TRUE(code6 && low8);
    VarDomainStore varStore;
    varStore.AttachDefinitions(&lookup);
    FrameClock::Reset();
    // 5 seconds in nanoseconds, a fixed start for the store's due times.
    FrameClock::UpdateAt(5000000000u);
    EXPECT_EQ(varStore.GetBits(low8), 255) << "a flagged type-1 variable of domain 0 reads -1";
    // An empty value from the server still counts as a change, so id 4 is expected among the
    // collected ids.
    varStore.SetFromServer(code6, Variant());
    // Goes into the default of the base, domain 0 id 1: the low byte of -1 becomes 9, which gives
    // 0xFFFFFF09, or -256 + 9 = -247.
    varStore.SetBitsFromServer(low8, 9);
    std::set<int32_t> collected;
    for (int32_t id = varStore.CollectChanges(); id != -1; id = varStore.CollectChanges()) collected.insert(id);
    EXPECT_EQ(collected, (std::set<int32_t>{1, 4}));
    EXPECT_EQ(varStore.GetBits(low8), 9);
    EXPECT_EQ(varStore.GetValue(low8->Base()).AsInt(), -256 + 9);
    // The clock is shared by the whole test program, so the time set here must not carry over into
    // the next test.
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
