// Every cut of every record file of the five record types is refused with an error naming the
// type and the record, and nothing is read past the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/records/InventoryType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/LocType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

template <typename T>
void EveryCutIsRefused(const std::vector<std::string>& fixtures)
{
    for (const std::string& name : fixtures) {
        const std::vector<uint8_t> bytes = test::ReadFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(name + " cut to " + std::to_string(cut));
            PacketT packet = test::PacketOf(bytes, cut);
            T record(nullptr, 77);
            const uint64_t errors = DefinitionDecodeErrorCount();
            EXPECT_EQ(record.Decode(packet), ArchiveStatus::Missing);
            EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
            EXPECT_EQ(LastDefinitionDecodeError().type, T::kTypeName);
            EXPECT_EQ(LastDefinitionDecodeError().id, 77);
            EXPECT_LE(LastDefinitionDecodeError().offset, cut);
            EXPECT_LE(packet.position, cut);
        }
    }
}

class RecordTruncation : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateValueKinds();
        RegisterValueTypes();
    }
    void TearDown() override
    {
        UnregisterValueTypes();
        DestroyValueKinds();
    }
};

TEST_F(RecordTruncation, EveryCutOfEveryFileIsRefused)
{
    EveryCutIsRefused<LocType>(test::LocFixtures());
    EveryCutIsRefused<ParamType>(test::ParamFixtures());
    EveryCutIsRefused<InventoryType>(test::InventoryFixtures());
    EveryCutIsRefused<LightAnimType>(test::LightAnimFixtures());
    EveryCutIsRefused<QuestType>(test::QuestFixtures());
}

}  // namespace
}  // namespace mrv
