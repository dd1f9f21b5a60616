// The client variable domain over a real per-user "vt-varc" table (read back with the sqlite3
// tool): keys and stored forms, the 80-code-point cut, lazy reads after the load, changes of
// tracked variables collected into the upload batch, the acknowledgement, the bit writers and
// Reset.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "client/state/ClientVarDomain.h"
#include "client/state/tests/VarTestSupport.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::Int;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

Variant Text(std::string_view text)
{
    Variant value;
    value.AssignStringView(text);
    return value;
}

Variant Long(int64_t v)
{
    Variant value;
    value.SetInt64(v);
    return value;
}

Variant Vector(int32_t tag, float x, float y, float z)
{
    Variant value;
    value.AssignVector({tag, x, y, z});
    return value;
}

std::string Repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class ClientVarDomainTest : public test::VarDefinitionsTest {
protected:
    static constexpr int32_t kPersistedInt = 10;
    static constexpr int32_t kPersistedLong = 11;
    static constexpr int32_t kPersistedString = 12;
    static constexpr int32_t kTrackedInt = 13;
    static constexpr int32_t kTrackedString = 14;
    static constexpr int32_t kMemoryInt = 15;
    static constexpr int32_t kPersistedVector = 16;

    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        types.Add("cvar_persisted_int", 2, kPersistedInt);
        types.Add("cvar_persisted_long", 2, kPersistedLong);
        types.Add("cvar_persisted_string", 2, kPersistedString);
        types.Add("cvar_tracked_int", 2, kTrackedInt);
        types.Add("cvar_tracked_string", 2, kTrackedString);
        types.Add("cvar_memory_int", 2, kMemoryInt);
        types.Add("cvar_persisted_vector", 2, kPersistedVector);
        types.Add("cvar_persisted_int", 2, 20);
        types.Add("cvar_tracked_int", 2, 21);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string("cvars-") + info->name();
    }
    void TearDown() override
    {
        domain.reset();
        FileSystemSQL::ProcessAllStores();
        test::VarDefinitionsTest::TearDown();
    }

    VarTypeRef Type(int32_t id) { return types.types.at({2, id}); }
    VarBitTypeRef Bits(const char* fixture)
    {
        const ArchiveStatus* status = nullptr;
        auto bits = test::DecodeVarBitType(fixture, 1, &types, &status);
        EXPECT_EQ(status, ArchiveStatus::Ready) << fixture;
        return bits;
    }
    // A domain over this test's folder, its table loaded.
    std::unique_ptr<ClientVarDomain> OpenLoaded()
    {
        auto opened = std::make_unique<ClientVarDomain>(folder.c_str());
        EXPECT_TRUE(testing::PumpUntil([&] { return opened->Loaded(); }));
        return opened;
    }
    // Waits until every write reached the file, then asks sqlite3.
    std::string Stored(const std::string& sql)
    {
        EXPECT_TRUE(testing::Drain(domain->Table()->GetStore()));
        return testing::Sqlite(testing::PrivateHome::Root() + "/" + folder + "/Settings.kcache", sql);
    }
    std::string Row(int32_t id)
    {
        return Stored("SELECT CAST(DATA AS TEXT) FROM 'vt-varc' WHERE CAST(KEY AS TEXT)='" + std::to_string(id) + "'");
    }

    test::DecodedVarTypes types;
    std::string folder;
    std::unique_ptr<ClientVarDomain> domain;
};

TEST_F(ClientVarDomainTest, PersistedValuesGoToTheTableUnderTheirDecimalIds)
{
    domain = OpenLoaded();
    domain->SetValue(Type(kPersistedInt), Int(-42));
    domain->SetValue(Type(kPersistedLong), Long(INT64_C(1) << 40));
    domain->SetValue(Type(kPersistedString), Text("caf\xC3\xA9"));
    domain->SetValue(Type(kMemoryInt), Int(9));
    domain->SetValue(Type(kTrackedInt), Int(8));
    EXPECT_EQ(Stored("SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM 'vt-varc' ORDER BY KEY"),
              "10=-42\n11=1099511627776\n12=caf\xC3\xA9\n");

    // A second run reads them back on first use; keys it never stored answer the defaults.
    domain = OpenLoaded();
    EXPECT_EQ(domain->GetValue(Type(kPersistedInt)).AsInt(), -42);
    EXPECT_EQ(domain->GetValue(Type(kPersistedLong)).AsInt64(), INT64_C(1) << 40);
    EXPECT_EQ(domain->GetValue(Type(kPersistedString)).AsString(), "caf\xC3\xA9");
    EXPECT_EQ(domain->GetValue(Type(kMemoryInt)), Type(kMemoryInt)->GetDefaultValue());
    EXPECT_TRUE(domain->IsLookedUp(kPersistedInt));
    EXPECT_TRUE(domain->IsLookedUp(kMemoryInt)) << "looked up whether persisted or not";
}

TEST_F(ClientVarDomainTest, AValueSetAfterTheLoadReadsBackAsSetAndOnlyTableFormsOutliveTheRun)
{
    const struct {
        const char* name;
        int32_t id;
        Variant value;
        std::string row;  // as sqlite3 prints it; empty when nothing is stored
        bool keptNextRun;
    } cases[] = {
        {"int", kPersistedInt, Int(31), "31\n", true},
        {"string", kPersistedString, Text("north"), "north\n", true},
        {"record kind", kPersistedVector, Vector(3, 1.5f, -2.0f, 64.0f), "", false},
    };
    domain = OpenLoaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domain->SetValue(Type(c.id), c.value);
        EXPECT_EQ(domain->GetValue(Type(c.id)), c.value);
        EXPECT_EQ(domain->GetValue(Type(c.id)), c.value) << "a second read";
        EXPECT_EQ(Row(c.id), c.row);
    }
    domain = OpenLoaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(domain->GetValue(Type(c.id)), c.keptNextRun ? c.value : Type(c.id)->GetDefaultValue());
    }
}

TEST_F(ClientVarDomainTest, PersistedTextsKeepEightyCodePointsAndWholeSequences)
{
    const struct {
        const char* name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"81 ascii", Repeat("a", 81), Repeat("a", 80)},
        {"80 two-byte", Repeat("\xC3\xA9", 80), Repeat("\xC3\xA9", 80)},
        {"81 two-byte", Repeat("\xC3\xA9", 81), Repeat("\xC3\xA9", 80)},
        {"81 three-byte", Repeat("\xE2\x82\xAC", 81), Repeat("\xE2\x82\xAC", 80)},
        {"four-byte 80th", Repeat("a", 79) + "\xF0\x9F\x98\x80" + "b", Repeat("a", 79) + "\xF0\x9F\x98\x80"},
        {"cut sequence last", Repeat("a", 80) + "\xE2\x82", Repeat("a", 80)},
    };
    domain = OpenLoaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domain->SetValue(Type(kPersistedString), Text(c.text));
        EXPECT_EQ(domain->GetValue(Type(kPersistedString)).AsString(), c.kept);
        EXPECT_EQ(Row(kPersistedString), c.kept + "\n");
    }
    // Variables that are not persisted keep their texts whole.
    domain->SetValue(Type(kTrackedString), Text(Repeat("a", 81)));
    EXPECT_EQ(domain->GetValue(Type(kTrackedString)).AsString().size(), 81u);
}

TEST_F(ClientVarDomainTest, BeforeTheLoadTheTableIsNotConsulted)
{
    {
        domain = OpenLoaded();
        domain->SetValue(Type(kPersistedInt), Int(77));
        ASSERT_EQ(Row(kPersistedInt), "77\n");
    }
    // No store is driven between opening and these reads: the load cannot have finished.
    domain = std::make_unique<ClientVarDomain>(folder.c_str());
    ASSERT_FALSE(domain->Loaded());
    EXPECT_EQ(domain->GetValue(Type(kPersistedInt)), Type(kPersistedInt)->GetDefaultValue());
    EXPECT_FALSE(domain->IsLookedUp(kPersistedInt));
    domain->SetValue(Type(kPersistedInt), Int(5));
    EXPECT_EQ(domain->GetValue(Type(kPersistedInt)).AsInt(), 5) << "held in memory";
    EXPECT_FALSE(domain->IsLookedUp(kPersistedInt));

    ASSERT_TRUE(testing::PumpUntil([&] { return domain->Loaded(); }));
    EXPECT_EQ(domain->GetValue(Type(kPersistedInt)).AsInt(), 77) << "the stored value replaces the early write";
    EXPECT_TRUE(domain->IsLookedUp(kPersistedInt));
    EXPECT_EQ(Row(kPersistedInt), "77\n") << "the early write never reached the table";
}

TEST_F(ClientVarDomainTest, TrackedChangesAreCollectedInOrderOfTheFirstChange)
{
    domain = OpenLoaded();
    const VarTypeRef tracked = Type(kTrackedInt);
    // The default, with no stored value, is no change.
    domain->SetValue(tracked, tracked->GetDefaultValue());
    EXPECT_EQ(domain->ChangedCount(), 0u);
    domain->SetValue(Type(kTrackedString), Text("x"));
    domain->SetValue(tracked, Int(3));
    domain->SetValue(tracked, Int(4));
    domain->SetValue(Type(kMemoryInt), Int(1));
    domain->SetValue(Type(kPersistedInt), Int(1));
    EXPECT_EQ(domain->ChangedCount(), 2u);

    ASSERT_TRUE(domain->CollectChanges());
    const auto& entries = domain->Upload().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, kTrackedString);
    EXPECT_EQ(entries[0].value.AsString(), "x");
    EXPECT_EQ(entries[1].id, kTrackedInt);
    EXPECT_EQ(entries[1].value.AsInt(), 4) << "the current value, not the first changed one";
    EXPECT_EQ(domain->ChangedCount(), 0u);

    // The current value again is no change; a new one waits for the next batch.
    domain->SetValue(tracked, Int(4));
    EXPECT_EQ(domain->ChangedCount(), 0u);
    domain->SetValue(tracked, Int(5));
    EXPECT_FALSE(domain->CollectChanges()) << "the batch still holds entries";
    EXPECT_EQ(domain->Upload().Size(), 2u);
    EXPECT_TRUE(domain->IsChanged(kTrackedInt));
}

TEST_F(ClientVarDomainTest, AcknowledgementDropsOnlyAFullySentBatch)
{
    domain = OpenLoaded();
    EXPECT_FALSE(domain->ClearAcknowledged()) << "empty";
    domain->SetValue(Type(kTrackedInt), Int(3));
    domain->SetValue(Type(kTrackedString), Text("y"));
    ASSERT_TRUE(domain->CollectChanges());
    ClientVarUploadQueue& upload = domain->Upload();
    for (int32_t sent : {0, 1}) {
        upload.SetSentCount(sent);
        EXPECT_FALSE(domain->ClearAcknowledged()) << sent;
        EXPECT_EQ(upload.Size(), 2u);
        EXPECT_EQ(upload.SentCount(), sent) << "unsent entries keep the batch as it was";
    }
    upload.SetSentCount(2);
    EXPECT_TRUE(domain->ClearAcknowledged());
    EXPECT_TRUE(upload.Empty());
    EXPECT_EQ(upload.SentCount(), 0);
}

TEST_F(ClientVarDomainTest, BitWriters)
{
    domain = OpenLoaded();
    const VarBitTypeRef low3 = Bits("bit_d2_20_3_5");  // bits 3..5 of persisted id 20
    const VarBitTypeRef full = Bits("bit_d2_21_full");  // bits 0..31 of tracked id 21
    ASSERT_TRUE(low3 && full);

    domain->SetValue(Type(20), Int(0b1101000));
    EXPECT_EQ(domain->GetBits(low3), 5);

    const struct {
        int32_t value;
        bool fits;
        int32_t base;
    } cases[] = {{-1, false, 0b1101000}, {8, false, 0b1101000}, {7, true, 0b1111000}, {0, true, 0b1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The row is dropped first, so a row after the write shows that the base was written.
        domain->Table()->Erase("20");
        bool fitted = !c.fits;
        domain->SetBits(low3, c.value, &fitted);
        EXPECT_EQ(fitted, c.fits);
        EXPECT_EQ(domain->GetValue(Type(20)).AsInt(), c.base);
        EXPECT_EQ(Row(20), std::to_string(c.base) + "\n");
        if (c.fits) domain->SetBits(low3, 5);  // back to 0b1101000
    }

    for (int32_t value : {-1, INT_MIN, INT_MAX, 0, 0x12345678}) {
        SCOPED_TRACE(value);
        bool fitted = false;
        domain->SetBits(full, value, &fitted);
        EXPECT_TRUE(fitted);
        EXPECT_EQ(domain->GetBits(full), value);
        EXPECT_EQ(domain->GetValue(Type(21)).AsInt(), value);
    }
}

TEST_F(ClientVarDomainTest, ResetEmptiesAllButTheTable)
{
    domain = OpenLoaded();
    domain->SetValue(Type(kPersistedInt), Int(12));
    domain->SetValue(Type(kTrackedInt), Int(3));
    ASSERT_TRUE(domain->CollectChanges());
    domain->Upload().SetSentCount(1);
    domain->SetValue(Type(kTrackedString), Text("z"));
    domain->SetNextSendTime(5000);

    domain->Reset();
    EXPECT_EQ(domain->ValueCount(), 0u);
    EXPECT_EQ(domain->ChangedCount(), 0u);
    EXPECT_TRUE(domain->Upload().Empty());
    EXPECT_EQ(domain->Upload().SentCount(), 0);
    EXPECT_EQ(domain->NextSendTime(), 0u);
    EXPECT_FALSE(domain->IsLookedUp(kPersistedInt));
    EXPECT_TRUE(domain->Loaded());
    EXPECT_EQ(domain->GetValue(Type(kPersistedInt)).AsInt(), 12) << "read from the table again";
    EXPECT_EQ(domain->GetValue(Type(kTrackedInt)), Type(kTrackedInt)->GetDefaultValue());
    EXPECT_EQ(Row(kPersistedInt), "12\n");
}

TEST(ClientVarDomainNoTable, WithoutAFolderEveryVariableLivesInMemory)
{
    CreateValueKinds();
    RegisterValueTypes();
    RegisterVarDomains();
    {
        test::DecodedVarTypes types;
        const VarTypeRef persisted = types.Add("cvar_persisted_int", 2, 1);
        ClientVarDomain domain(nullptr);
        EXPECT_EQ(domain.Table(), nullptr);
        domain.SetValue(persisted, Int(6));
        EXPECT_EQ(domain.GetValue(persisted).AsInt(), 6);
    }
    UnregisterVarDomains();
    UnregisterValueTypes();
    DestroyValueKinds();
}

}  // namespace
}  // namespace mrv
