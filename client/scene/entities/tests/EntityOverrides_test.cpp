// The small entity operations: the character's variable face (type defaults, bit ranges), the
// NPC's target tag, the pending-build count-down, and the appearance part sets' copies and
// releases by use counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/config/tests/VarDomainTestSupport.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/AppearancePartSet.h"
#include "client/scene/entities/CharacterVarDomain.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/values/Variant.h"

namespace mrv {
namespace {

// Variable 3 of domain 1 (the NPC domain), value type 1: its domain default is -1.
class OneVariable final : public VarTypeSource {
public:
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
    {
        const bool found = domain != nullptr && domain->Domain() == 1 && id == 3;
        if (status != nullptr) *status = found ? ArchiveStatus::Ready : ArchiveStatus::Missing;
        return found ? type : nullptr;
    }
    VarTypeRef type;
};

class CharacterVarDomainTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        auto type = std::make_shared<VarType>(nullptr, 3, FindVarDomain(1));
        PacketT typeBytes = test::PacketOf({3, 1, 0});
        ASSERT_EQ(type->Decode(typeBytes), ArchiveStatus::Ready);
        source.type = type;
        // Domain 1, base 3 (big smart), bits 4 to 11.
        bits = std::make_shared<VarBitType>(nullptr, 9, &source);
        PacketT bitBytes = test::PacketOf({1, 1, 0, 3, 2, 4, 11, 0});
        bits->Decode(bitBytes);
        ASSERT_TRUE(bits->Base());
    }
    void TearDown() override
    {
        bits.reset();
        source.type.reset();
        test::VarDefinitionsTest::TearDown();
    }
    static Variant Int(int32_t v)
    {
        Variant value;
        value.SetInt(v);
        return value;
    }

    OneVariable source;
    std::shared_ptr<VarBitType> bits;
};

TEST_F(CharacterVarDomainTest, UnsetReadsTheDefaultAndBitsAreTheShiftedMaskedBase)
{
    SimpleVarDomain inner;
    CharacterVarDomain domain(inner);
    EXPECT_EQ(domain.GetValue(source.type).AsInt(), -1) << "the type's default, not a stored 0";
    // (value >> 4) & 0xFF by hand; the shift of a negative value brings no sign bits in.
    struct Case {
        int32_t value;
        int32_t bits;
    };
    for (const Case& c : {Case{0xABC, 0xAB}, Case{-1, 0xFF}, Case{0x0F, 0}, Case{0x7FFFF00F, 0}}) {
        domain.SetValue(source.type, Int(c.value));
        EXPECT_EQ(inner.FindCopy(3).AsInt(), c.value);
        EXPECT_EQ(domain.GetBits(bits), c.bits) << c.value;
    }
    // Bits 4-11 of 0xABC replaced by 0x12: 0x12C, written to the inner store.
    domain.SetValue(source.type, Int(0xABC));
    domain.SetBits(bits, 0x12);
    EXPECT_EQ(inner.FindCopy(3).AsInt(), 0x12C);
}

TEST(EntityOverrides, TargetTagsAndTheBuildCountDown)
{
    NpcEntity npc;
    npc.index = 5;
    EXPECT_EQ(npc.GetTargetTag(), 0x10005u);
    const SceneEntity& asEntity = npc;
    EXPECT_EQ(asEntity.GetTargetTag(), 0x10005u);

    npc.pendingBuilds = 2;
    EXPECT_EQ(npc.CountDownPendingBuilds(), 1);
    EXPECT_EQ(npc.CountDownPendingBuilds(), 0);
    EXPECT_EQ(npc.CountDownPendingBuilds(), 0);
    EXPECT_EQ(npc.pendingBuilds, 0);

    // The constructor handed the model component one count-down bound to this NPC: calls
    // through the component lower the NPC's own counter, down to 0 and no further.
    ASSERT_EQ(npc.modelComponent.CountDownCount(), 1u);
    npc.pendingBuilds = 2;
    for (int32_t want : {1, 0, 0}) {
        EXPECT_EQ(npc.modelComponent.CountDownBuilds(), want);
        EXPECT_EQ(npc.pendingBuilds, want);
    }
    // A second NPC's component counts down that NPC only.
    NpcEntity other;
    other.pendingBuilds = 5;
    npc.pendingBuilds = 3;
    EXPECT_EQ(other.modelComponent.CountDownBuilds(), 4);
    EXPECT_EQ(npc.pendingBuilds, 3);
}

// A job of the base behaviour only.
class PlainJob final : public AssetJob {
public:
    PlainJob() : AssetJob(0, 0) {}
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Ready; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
};

TEST(EntityOverrides, CancellingTwiceKeepsTheFlagAndTheResultPassesThrough)
{
    PlainJob job;
    job.Cancel();
    job.Cancel();
    EXPECT_TRUE(job.IsCancelled());
    EXPECT_EQ(job.State(), AssetJobState::New);
    auto output = std::make_shared<int>(4);
    const std::shared_ptr<void> taken = job.TakeResult(output);
    EXPECT_EQ(taken.get(), output.get());
    EXPECT_EQ(output.use_count(), 2);
}

TEST(AppearancePartSet, CopiesMoveEveryHandleReferenceAndASecondReleaseDoesNothing)
{
    auto a = std::make_shared<Model>(), b = std::make_shared<Model>(), c = std::make_shared<Model>();
    AppearancePartSet source;
    source.id = 7;
    source.partKeys = {11, 12};
    source.partHandles = {a, b};
    source.bytesA = {1, 2};
    source.bytesB = {3, 4};
    AppearancePartSet target;
    target.partKeys = {0, 0};
    target.partHandles = {c, c};
    target.bytesA = {9, 9};
    target.bytesB = {9, 9};
    const uint64_t* keys = target.partKeys.data();
    target.CopyFrom(source);
    EXPECT_EQ(target.partKeys.data(), keys) << "equal counts reuse the storage";
    EXPECT_EQ(target.id, 7);
    EXPECT_EQ(target.partKeys, (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(target.bytesB, (std::vector<uint8_t>{3, 4}));
    // a and b: the test's, the source's and the target's; c only the test's.
    EXPECT_EQ(a.use_count(), 3);
    EXPECT_EQ(b.use_count(), 3);
    EXPECT_EQ(c.use_count(), 1);

    target.CopyFrom(target);
    EXPECT_EQ(a.use_count(), 3);

    // A copy of another count, then the releases.
    AppearancePartSet longer;
    longer.partHandles = {a, a, a};
    target.CopyFrom(longer);
    EXPECT_EQ(target.partHandles.size(), 3u);
    EXPECT_EQ(a.use_count(), 8);
    EXPECT_EQ(b.use_count(), 2);
    target.Release();
    EXPECT_EQ(a.use_count(), 5);
    EXPECT_TRUE(target.partHandles.empty());
    target.Release();
    EXPECT_EQ(a.use_count(), 5);

    AppearanceModelParts parts;
    parts.groups[0].set.CopyFrom(source);
    parts.groups[3].handle = c;
    EXPECT_EQ(a.use_count(), 6);
    parts.ReleaseAll();
    EXPECT_EQ(a.use_count(), 5);
    EXPECT_EQ(c.use_count(), 1);

    auto pair = MakeAppearancePartPair(a, b);
    EXPECT_EQ(b.use_count(), 3);
    pair.reset();
    EXPECT_EQ(a.use_count(), 5);
    EXPECT_EQ(b.use_count(), 2);
}

}  // namespace
}  // namespace mrv
