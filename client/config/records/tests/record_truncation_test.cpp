// Every cut of every record file of the record types is refused with an error naming the
// type and the record, and nothing is read past the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/InventoryType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/LocType.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/RequirementListType.h"
#include "client/config/records/tests/NpcObjTestSupport.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/records/tests/SequenceRequirementFixtures.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::EveryCutIsRefused;

// Feeds the fixture files of ten record types to EveryCutIsRefused, which is told the record type
// by its template argument. The fixture sets up the value kinds and value types around each test,
// so neither test depends on the other having run. A new record type is covered once its fixtures
// are passed to one of the two tests.
class RecordTruncation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kinds are created before the value types are registered, and TearDown undoes the two
        // steps in reverse.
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
    // The type and the fixtures must belong together, since the template argument alone selects
    // the record type.
    EveryCutIsRefused<LocType>(test::LocFixtures());
    EveryCutIsRefused<ParamType>(test::ParamFixtures());
    EveryCutIsRefused<InventoryType>(test::InventoryFixtures());
    EveryCutIsRefused<LightAnimType>(test::LightAnimFixtures());
    EveryCutIsRefused<QuestType>(test::QuestFixtures());
    EveryCutIsRefused<LabelMaskType>(test::LabelMaskFixtures());
    EveryCutIsRefused<AnimSequenceType>(test::SequenceFixtures());
    EveryCutIsRefused<RequirementListType>(test::RequirementFixtures());
}

TEST_F(RecordTruncation, EveryCutOfEveryNpcAndObjectFileIsRefused)
{
    // These fixtures are a test of their own, so a failure here is reported apart from the other
    // eight types.
    EveryCutIsRefused<NpcType>(test::NpcFixtures());
    EveryCutIsRefused<ObjType>(test::ObjFixtures());
}

}  // namespace
}  // namespace mrv
