// Variant: hashes, equality, assignment order and the per-process type ids.
#include <gtest/gtest.h>

#include <string>

#include "client/values/KeyedVariantMap.h"
#include "client/values/ValueKind.h"
#include "client/values/Variant.h"
#include "client/values/tests/AllocationRecorder.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { CreateValueKinds(); }
    void TearDown() override { DestroyValueKinds(); }
};

// Takes a view, so a text with a zero byte inside keeps its full length.
Variant Text(std::string_view text)
{
    Variant v;
    v.AssignStringView(text);
    return v;
}

Variant Int(int32_t value)
{
    Variant v;
    v.SetInt(value);
    return v;
}

// The hash stops at the first zero while equality compares the whole text. Two unequal texts may
// therefore share a hash, and a match by hash still needs the comparison.
TEST_F(VariantTest, TextHashIsFnv1UpToTheFirstZero)
{
    struct Case {
        std::string text;
        uint64_t hash;
    };
    // The published 32-bit FNV-1 vectors.
    const Case cases[] = {{"", 0x811C9DC5}, {"a", 0x050C5D7E}, {"foobar", 0x31F0B262}, {std::string("a\0b", 3), 0x050C5D7E}};
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.text).Hash(), c.hash) << c.text;
    }
    EXPECT_EQ(Text(std::string("a\0b", 3)).Hash(), Text(std::string("a\0c", 3)).Hash());
    EXPECT_FALSE(Text(std::string("a\0b", 3)) == Text(std::string("a\0c", 3)));
    EXPECT_TRUE(Text(std::string("a\0b", 3)) == Text(std::string("a\0b", 3)));
    EXPECT_FALSE(Text("ab") == Text("abc"));
    EXPECT_TRUE(Text("") == Text(""));
}

TEST_F(VariantTest, NumberAndVectorHashes)
{
    // An int is sign-extended to 64 bits before it becomes the hash, so -1 gives all ones.
    EXPECT_EQ(Int(-1).Hash(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Int(7).Hash(), 7u);
    Variant wide;
    wide.SetInt64(INT64_MIN);
    EXPECT_EQ(wide.Hash(), 0x8000000000000000ull);

    struct Case {
        VectorValue value;
        uint64_t hash;
    };
    // The cases with a single 1.0f show the multiplier of each axis. The products are combined by
    // XOR, and the low two bits of the tag go to bits 30 and 31: tag 3 adds 0xC0000000, tag 4 adds
    // nothing. A negative result is sign-extended.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{1, 0, 0, 0}, 0x40000000},
        {{4, 0, 0, 0}, 0},
        {{0, 1.0f, 0, 0}, 73856096},
        {{0, 0, 1.0f, 0}, 19349652},
        {{0, 0, 0, 1.0f}, 83492792},
        {{0, -1.0f, 0, 0}, uint64_t(int64_t(-73856096))},
        {{3, 1.0f, 1.0f, 0}, uint64_t((73856096 ^ 19349652) | 0xC0000000ull)},
    };
    for (const Case& c : cases) {
        Variant v;
        v.AssignVector(c.value);
        EXPECT_EQ(v.Hash(), c.hash) << c.value.tag << " " << c.value.x << " " << c.value.y << " " << c.value.z;
    }
    // 5 & 3 is 1, so tags 1 and 5 hash alike, but equality looks at the full tag.
    Variant one;
    one.AssignVector({1, 2.0f, 3.0f, 4.0f});
    Variant five;
    five.AssignVector({5, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(one.Hash(), five.Hash());
    EXPECT_FALSE(one == five);
}

TEST_F(VariantTest, EqualityNeedsTheSameTokenAndValue)
{
    // An empty value equals nothing, not even another empty one, so test for emptiness with
    // HasValue and not by comparison.
    EXPECT_FALSE(Variant() == Variant());
    EXPECT_FALSE(Variant() == Int(0));
    EXPECT_TRUE(Int(3) == Int(3));
    EXPECT_FALSE(Int(3) == Int(4));
    Variant wide;
    wide.SetInt64(3);
    EXPECT_FALSE(Int(3) == wide);
    EXPECT_FALSE(Text("3") == Int(3));
}

TEST_F(VariantTest, AssignmentCopiesAndSelfAssignmentKeepsTheValue)
{
    Variant a = Text("keep me");
    // Releasing the old text before copying would destroy the source here, as both are the same
    // object.
    a.Assign(a);
    EXPECT_EQ(a.AsString(), "keep me");
    const Variant& alias = a;
    a = alias;
    EXPECT_EQ(a.AsString(), "keep me");
    Variant b;
    b.Assign(a);
    // The copy owns a buffer of its own, which is why changing a afterwards leaves b as it was.
    EXPECT_NE(b.AsString().data(), a.AsString().data());
    a.AssignCString("changed");
    EXPECT_EQ(b.AsString(), "keep me");
    Variant c = Int(4);
    c.Assign(Variant());
    EXPECT_FALSE(c.HasValue());
    EXPECT_TRUE(c.Storage().Empty());
    EXPECT_FALSE(Variant::EmptyValue().HasValue());
}

TEST_F(VariantTest, StoredValuesAllocateOnlyForNonEmptyText)
{
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    {
        // Numbers, vectors and the empty text need no heap block, and neither does copying the
        // empty text.
        Variant v;
        v.SetInt(1);
        v.SetInt64(2);
        v.AssignVector({1, 2, 3, 4});
        v.AssignStringView("");
        Variant copy(v);
    }
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty());
    ASSERT_TRUE(recorder.Start());
    {
        Variant v = Text("four");
        recorder.Stop();
        // Four characters and a closing zero make one block of 5 bytes. Recording starts again
        // only after this check, so what follows is the release of v.
        EXPECT_EQ(recorder.Sizes(), std::vector<size_t>{5});
        ASSERT_TRUE(recorder.Start());
    }
    recorder.Stop();
    EXPECT_EQ(recorder.freed.size(), 1u);
}

TEST_F(VariantTest, MapSetReleasesTheOldTextAfterTheNewValueIsIn)
{
    KeyedVariantMap map;
    map.Set(-5, Text("old text"));
    // Kept for comparing addresses only; after the Set below this buffer is released and must not
    // be read.
    const void* oldBuffer = map.Get(-5)->AsString().data();
    // Built before recording starts, so its own allocation is not among the two events expected
    // from Set.
    const Variant replacement = Text("new text");
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    map.Set(-5, replacement);
    recorder.Stop();
    ASSERT_EQ(recorder.events.size(), 2u);
    // The new buffer comes first and the old one goes second, so the entry is never without a
    // valid text in between.
    EXPECT_TRUE(recorder.events[0].allocation);
    EXPECT_EQ(recorder.events[0].pointer, map.Get(-5)->AsString().data());
    EXPECT_FALSE(recorder.events[1].allocation);
    EXPECT_EQ(recorder.events[1].pointer, oldBuffer);
    EXPECT_EQ(map.Get(-5)->AsString(), "new text");
    EXPECT_EQ(replacement.AsString(), "new text");
    EXPECT_EQ(map.Count(), 1u);
}

// Ids depend on what a process has stored before, so the probe runs in a process of its own. It
// gets consecutive numbers in the order in which it stores its three types.
TEST(VariantTypeIds, FreshProcessStartsAt1002)
{
    int status = 0;
    const std::string out = test::RunCommand(MRV_TYPE_ID_PROBE, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out, "1002 1003 1004\n");
}

}  // namespace
}  // namespace mrv
