// Archive registration: the table, the enable mask, the texture classes from the render
// device, and the counting switches of the texture archives.
#include <gtest/gtest.h>

#include "client/content/ArchiveRegistration.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Checks which archives RegisterArchives puts in the list, how a byte mask narrows that set, and
// how compression support and a later mode switch change texture archives 52, 54 and 55. Each test
// registers its own list, then reads it through the returned reference or through GetArchiveInfo,
// which look at the same global list. That list outlives a test body, so the fixture takes it down
// afterwards.
class ArchiveRegistrationTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a list can't leak into the next test. After the first
    // test, which unregisters by itself, this is a second call in a row.
    void TearDown() override { UnregisterArchives(); }
};

// Gives -1 for an unregistered number, so a missing archive fails a comparison instead of
// dereferencing null.
int32_t ClassOf(uint32_t number)
{
    const ArchiveInfo* info = GetArchiveInfo(number);
    return info != nullptr ? info->requestClass->value : -1;
}

TEST_F(ArchiveRegistrationTest, WithoutMaskEveryArchiveIsRegistered)
{
    ASSERT_EQ(GetRenderDevice(), nullptr);
    ArchiveList& list = RegisterArchives(nullptr);
    EXPECT_EQ(GetArchiveList(), &list);
    EXPECT_EQ(list.RegisteredCount(), 37u);
    EXPECT_EQ(list.LargestNumber(), 60);
    EXPECT_EQ(list.SlotCount(), 61u);
    // Slots run from 0 to the largest number: 60 + 1 = 61, of which 61 - 37 = 24 are gaps that Get
    // answers with null.
    EXPECT_EQ(list.SlotCount() - list.RegisteredCount(), 24u);
    for (uint32_t n = 0; n < list.SlotCount(); ++n) {
        const ArchiveInfo* info = list.Get(n);
        if (info == nullptr) {
            continue;
        }
        EXPECT_EQ(info->number, n);
        EXPECT_EQ(info->counted, 1);
        EXPECT_EQ(info->useRequestClass, 1);
        EXPECT_EQ(info->groupSlots, 0u);
        EXPECT_NE(info->cacheTag, -1);
        // Shared values, compared by address.
        EXPECT_EQ(info->requestClass, RequestClass::Get(uint32_t(info->requestClass->value)));
        EXPECT_EQ(info->contentKind, ContentKind::Get(uint32_t(info->contentKind->value)));
    }
    EXPECT_EQ(list.Get(61), nullptr);
    EXPECT_EQ(list.Get(4), nullptr);
    // The rows that differ from the common one.
    EXPECT_EQ(list.Get(8)->storageForm, 2);
    EXPECT_EQ(list.Get(47)->storageForm, 2);
    EXPECT_EQ(list.Get(40)->viaHttp, 1);
    EXPECT_EQ(list.Get(54)->contentKind->value, 3);
    EXPECT_EQ(list.Get(2)->cacheTag, 16);
    EXPECT_EQ(list.Get(19)->localised, 1);
    // No device: both texture archives are class 3.
    EXPECT_EQ(ClassOf(52), 3);
    EXPECT_EQ(ClassOf(55), 3);
    UnregisterArchives();
    EXPECT_EQ(GetArchiveList(), nullptr);
    EXPECT_EQ(GetArchiveInfo(1), nullptr);
}

TEST_F(ArchiveRegistrationTest, AMaskOfTenOnesRegistersTheLowArchives)
{
    Array<uint8_t> mask;
    ASSERT_TRUE(mask.Resize(10, kArrayReallocate));
    for (uint8_t& b : mask) {
        b = 1;
    }
    ArchiveList& list = RegisterArchives(&mask);
    std::vector<uint32_t> registered;
    for (uint32_t n = 0; n < list.SlotCount(); ++n) {
        if (list.Get(n) != nullptr) {
            registered.push_back(n);
        }
    }
    // Ten bytes cover numbers 0 to 9, and archives past the mask's end are left out. 0, 4, 6, 7
    // and 9 are on yet absent: the mask narrows the table but can't add rows.
    EXPECT_EQ(registered, (std::vector<uint32_t>{1, 2, 3, 5, 8}));
    mask[2] = 0;
    RegisterArchives(&mask);
    EXPECT_EQ(GetArchiveInfo(2), nullptr);
    EXPECT_NE(GetArchiveInfo(3), nullptr);
}

TEST_F(ArchiveRegistrationTest, TextureClassesFollowTheDeviceCapabilities)
{
    const struct {
        bool s3tc, etc2;
        int32_t class52, class55;
    } cases[] = {{false, false, 3, 3}, {true, false, 2, 3}, {false, true, 3, 2}, {true, true, 2, 3}};
    // S3TC puts 52 in class 2. ETC2 does so for 55 only while S3TC is absent, so with both, 55
    // stays at 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "s3tc " << c.s3tc << " etc2 " << c.etc2);
        RegisterArchives(nullptr, TextureCompressionSupport{c.s3tc, c.etc2});
        EXPECT_EQ(ClassOf(52), c.class52);
        EXPECT_EQ(ClassOf(55), c.class55);
        // Through the device singleton.
        auto* device = new RenderDevice_OGL();
        // The capabilities must be set before RegisterArchives reads them. The classes are fixed
        // at that moment and outlast the device.
        device->m_hasS3TC = c.s3tc;
        device->m_hasETC2 = c.etc2;
        RegisterArchives(nullptr);
        delete device;
        EXPECT_EQ(ClassOf(52), c.class52);
        EXPECT_EQ(ClassOf(55), c.class55);
        EXPECT_EQ(ClassOf(54), 2);
    }
}

TEST_F(ArchiveRegistrationTest, ModesSwitchTheCountedTextureArchives)
{
    ArchiveList& list = RegisterArchives(nullptr);
    // Mode 2 counts 54, mode 1 counts 52 and 55, mode 0 none of the three. The repeated 2 shows
    // that counting comes back after 0.
    const struct {
        int32_t mode;
        uint8_t c52, c54, c55;
    } cases[] = {{2, 0, 1, 0}, {1, 1, 0, 1}, {0, 0, 0, 0}, {2, 0, 1, 0}};
    for (const auto& c : cases) {
        SetCountedTextureArchives(list, c.mode);
        EXPECT_EQ(list.Get(52)->counted, c.c52) << c.mode;
        EXPECT_EQ(list.Get(54)->counted, c.c54) << c.mode;
        EXPECT_EQ(list.Get(55)->counted, c.c55) << c.mode;
        EXPECT_EQ(list.Get(53), nullptr);
        EXPECT_EQ(list.Get(56)->counted, 1);
    }
}

}  // namespace
}  // namespace mrv
