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

using test::EveryCutIsRefused;

TEST(RecordTruncation, EveryCutOfEveryFileIsRefused)
{
    CreateValueKinds();
    RegisterValueTypes();
    EveryCutIsRefused<LocType>(test::LocFixtures());
    EveryCutIsRefused<ParamType>(test::ParamFixtures());
    EveryCutIsRefused<InventoryType>(test::InventoryFixtures());
    EveryCutIsRefused<LightAnimType>(test::LightAnimFixtures());
    EveryCutIsRefused<QuestType>(test::QuestFixtures());
}

}  // namespace
}  // namespace mrv
