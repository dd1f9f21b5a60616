// Dynamic children: the sorted lists, the root's buckets, free indexes, the drawing order and
// the next sibling of a type.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

using test::Concrete;

// Built without a parent, so it acts as the root: the buckets for everything inserted below it, at
// whatever depth, are kept here.
std::shared_ptr<Component> StaticContainer(uint16_t componentIndex = 0)
{
    auto made = std::make_shared<Concrete<ContainerData>>();
    made->componentIndex = componentIndex;
    return made;
}

// 0 gives a container and any other number a rectangle. Pass 0 for a child that is to take
// children of its own.
std::shared_ptr<Component> Made(uint8_t type)
{
    if (type == 0) return std::make_shared<Concrete<ContainerData>>();
    return std::make_shared<Concrete<RectangleComponent>>();
}

// A new dynamic child of the type under the parent, inserted; null when the insertion failed.
std::shared_ptr<Component> Insert(const std::shared_ptr<Component>& parent, uint16_t index, uint8_t type = 3)
{
    auto child = Made(type);
    // InsertChild is not handed the index, so the child must already carry its parent and index
    // when it is called.
    Component::InitAsChild(*child, parent, index);
    return Component::InsertChild(parent, child) ? child : nullptr;
}

// The cast is to a reference, so a component that is not a container throws std::bad_cast instead
// of giving null.
ContainerBase& Lists(const std::shared_ptr<Component>& c) { return dynamic_cast<ContainerBase&>(*c); }

// Keys come out in stored order, unsorted here, so comparing the result also checks that the
// bucket keeps itself sorted.
std::vector<int32_t> Keys(const ChildBucket& bucket)
{
    std::vector<int32_t> keys;
    for (const auto& entry : bucket.entries) keys.push_back(entry.key);
    return keys;
}

std::vector<int32_t> Indexes(const std::vector<ComponentSlot>& list)
{
    std::vector<int32_t> indexes;
    for (const auto& slot : list) indexes.push_back(slot.component->childIndex);
    return indexes;
}

TEST(DynamicChildren, InsertionSortsRegistersAndAnswersFreeKeys)
{
    const auto root = StaticContainer();
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 0), 0) << "no dynamic children";
    EXPECT_TRUE(Lists(root).childBuckets.empty());
    for (uint16_t i : {5, 7, 6}) ASSERT_NE(Insert(root, i), nullptr) << i;
    EXPECT_EQ(Indexes(Lists(root).dynamicChildren), (std::vector<int32_t>{5, 6, 7}));
    // The first insertion creates all the buckets at once: one of 4096 keys and 234 of 256 cover
    // the indexes 0 to 63999.
    ASSERT_EQ(Lists(root).childBuckets.size(), 235u);
    EXPECT_EQ(Keys(Lists(root).childBuckets[0]), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(Lists(root).childBuckets[0].highestKey, 7);
    // The answer is the lowest gap, not the highest key plus one: with 5, 6 and 7 taken it is 0,
    // and once 0, 1 and 2 are in as well it is 3.
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 0), 0);
    ASSERT_NE(Insert(root, 0), nullptr);
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 0), 1);
    ASSERT_NE(Insert(root, 1), nullptr);
    ASSERT_NE(Insert(root, 2), nullptr);
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 0), 3);
    // Buckets run from 0 to 234; a number outside that range answers -1, the same as a full
    // bucket.
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 235), -1);
    EXPECT_EQ(Component::NextFreeChildIndex(*root, -1), -1);
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 234), 0);
}

// Bucket 1 holds the 256 keys of children 4096..4351: filled, it has no free key however often
// it is asked (nor does bucket 0 with its 4096); a removal frees that key, and an untouched bucket answers 0.
TEST(DynamicChildren, AFullBucketHasNoFreeKeyOnEveryAsk)
{
    const auto root = StaticContainer();
    for (int32_t key = 0; key < 256; ++key) ASSERT_NE(Insert(root, uint16_t(4096 + key)), nullptr) << key;
    // The rows share one root and run in order, so the removal in the second row is still in
    // effect for the third, which looks at a different bucket.
    const struct {
        const char* what;
        int32_t removed;  // child index removed first, or -1
        int32_t bucket;
        int32_t free;
    } cases[] = {
        {"bucket 1 full", -1, 1, -1},
        {"bucket 1 without key 7", 4096 + 7, 1, 7},
        {"bucket 2 empty", -1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removed != -1) {
            ASSERT_TRUE(Component::RemoveChild(root, c.removed));
        }
        EXPECT_EQ(Component::NextFreeChildIndex(*root, c.bucket), c.free) << "first ask";
        // Asking must not reserve the key it names or otherwise change the next answer.
        EXPECT_EQ(Component::NextFreeChildIndex(*root, c.bucket), c.free) << "asked again";
    }
    // Bucket 0 holds the 4096 keys of children 0..4095.
    const auto first = StaticContainer();
    for (int32_t key = 0; key < 4096; ++key) ASSERT_NE(Insert(first, uint16_t(key)), nullptr) << key;
    EXPECT_EQ(Component::NextFreeChildIndex(*first, 0), -1) << "first ask";
    EXPECT_EQ(Component::NextFreeChildIndex(*first, 0), -1) << "asked again";
}

TEST(DynamicChildren, IndexesMapToBucketsAndKeys)
{
    struct Case {
        uint16_t index;
        int32_t bucket;
        int32_t key;
    };
    // Below 4096 the bucket is 0 and the key is the index. Above that, take n = index - 4096: the
    // bucket is 1 + n / 256 and the key n % 256. For 4352, n is 256, giving bucket 2, key 0; for
    // 63999, n is 59903, giving bucket 234, key 255.
    const Case cases[] = {{4100, 1, 4}, {4351, 1, 255}, {4352, 2, 0}, {63999, 234, 255}, {4095, 0, 4095}};
    const auto root = StaticContainer();
    for (const Case& c : cases) {
        const auto child = Insert(root, c.index);
        ASSERT_NE(child, nullptr) << c.index;
        const auto& bucket = Lists(root).childBuckets[size_t(c.bucket)];
        bool found = false;
        for (const auto& entry : bucket.entries) found = found || (entry.key == c.key && entry.component == child);
        EXPECT_TRUE(found) << c.index;
        EXPECT_EQ(Component::FindChild(*root, c.index), child) << c.index;
    }
    // 64000 would fall in bucket 235, one past the last, so it and everything above it is refused.
    for (uint16_t refused : {64000, 64255, 65534, 65535}) EXPECT_EQ(Insert(root, refused), nullptr) << refused;
    // A refused child must not stay behind in the sorted list either.
    EXPECT_EQ(Lists(root).dynamicChildren.size(), std::size(cases));
}

TEST(DynamicChildren, ReplacingReleasesAndIndexesStayUniqueUnderTheRoot)
{
    const auto root = StaticContainer();
    const auto box = Insert(root, 20, 0);
    const auto sibling = Insert(root, 21, 0);
    // Held weakly, so only the container's lists and the root's bucket own the child; if either
    // kept it after the replacement, it would not expire.
    std::weak_ptr<Component> first = Insert(box, 12);
    ASSERT_FALSE(first.expired());
    // The same index under the same parent replaces the child; under another parent of the same
    // root, as below, it is refused.
    const auto second = Insert(box, 12);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.expired()) << "the replaced child is released from the list and the bucket";
    EXPECT_EQ(Component::FindChild(*root, 12), second);
    EXPECT_EQ(Insert(sibling, 12), nullptr) << "used under a dynamic sibling";
    EXPECT_EQ(Insert(root, 12), nullptr) << "used deeper under the static root itself";
    // The refused insertions must leave the existing registration as it was.
    EXPECT_EQ(Component::FindChild(*root, 12), second);
    EXPECT_TRUE(Lists(sibling).dynamicChildren.empty());
    EXPECT_EQ(Lists(root).dynamicChildren.size(), 2u);

    // A dynamic parent whose root has gone takes nothing.
    auto orphanRoot = StaticContainer();
    // This local pointer keeps the container alive while its root is emptied and destroyed.
    const auto orphan = Insert(orphanRoot, 1, 0);
    Lists(orphanRoot).DeleteDynamicChildren();
    orphanRoot.reset();
    EXPECT_EQ(Insert(orphan, 2), nullptr);
    // With no root there are no buckets to search, so the answer is -1, not the 0 that a root
    // without children gives.
    EXPECT_EQ(Component::NextFreeChildIndex(*orphan, 0), -1);
}

TEST(DynamicChildren, RemovalUnregistersOnlyItsOwnKey)
{
    const auto root = StaticContainer();
    const auto four = Insert(root, 4);
    // 4 and 4100 both have key 4, in buckets 0 and 1, so a removal that went by key alone would
    // take the wrong child.
    std::weak_ptr<Component> far = Insert(root, 4100);
    EXPECT_FALSE(Component::RemoveChild(root, 4101));
    EXPECT_TRUE(Component::RemoveChild(root, 4100));
    EXPECT_TRUE(far.expired());
    EXPECT_TRUE(Lists(root).childBuckets[1].entries.empty());
    // Once empty, the bucket's highest key goes back to -1 rather than staying at 4.
    EXPECT_EQ(Lists(root).childBuckets[1].highestKey, -1);
    EXPECT_EQ(Keys(Lists(root).childBuckets[0]), (std::vector<int32_t>{4}));
    EXPECT_EQ(Component::FindChild(*root, 4), four);
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 1), 0);
    EXPECT_FALSE(Component::RemoveChild(root, 4100));
}

TEST(DynamicChildren, DrawOrderMovesAndLaterInsertionsAppend)
{
    const auto root = StaticContainer();
    const auto first = Insert(root, 1);
    const auto second = Insert(root, 2);
    const auto c = Insert(root, 3);
    // True moves the child to the front of the order, false to the end; the others keep their
    // relative order.
    Component::MoveInDrawOrder(*root, c, true);
    EXPECT_EQ(Indexes(Lists(root).dynamicDrawOrder), (std::vector<int32_t>{3, 1, 2}));
    // Index 0 sorts first among the children but goes last in the drawing order, which follows
    // insertion and moves, not indexes.
    Insert(root, 0);
    EXPECT_EQ(Indexes(Lists(root).dynamicDrawOrder), (std::vector<int32_t>{3, 1, 2, 0}));
    EXPECT_EQ(Indexes(Lists(root).dynamicChildren), (std::vector<int32_t>{0, 1, 2, 3}));
    Component::MoveInDrawOrder(*root, c, false);
    EXPECT_EQ(Indexes(Lists(root).dynamicDrawOrder), (std::vector<int32_t>{1, 2, 0, 3}));
    Component::RemoveChild(root, 2);
    EXPECT_EQ(Indexes(Lists(root).dynamicDrawOrder), (std::vector<int32_t>{1, 0, 3}));

    // Static children move by component index.
    const auto grid = StaticContainer();
    for (uint16_t i : {4, 8, 9}) {
        auto child = Made(3);
        child->componentIndex = i;
        // Pushed straight into the list, bypassing InsertChild, so these children have no bucket
        // entry and are told apart by componentIndex.
        Lists(grid).staticChildren.push_back({0, child});
    }
    const auto last = Lists(grid).staticChildren.back().component;
    Component::MoveInDrawOrder(*grid, last, true);
    // Only staticChildren was filled above; after the move the drawing order holds all three.
    ASSERT_EQ(Lists(grid).staticDrawOrder.size(), 3u);
    EXPECT_EQ(Lists(grid).staticDrawOrder[0].component, last);
    EXPECT_EQ(Lists(grid).staticDrawOrder[1].component->componentIndex, 4);
}

TEST(DynamicChildren, DeletingAtTheRootTakesTheWholeSubtreeAndTheBuckets)
{
    const auto root = StaticContainer();
    auto box = Insert(root, 1, 0);
    // The descendants are held weakly so that the test can see them destroyed.
    std::weak_ptr<Component> grandchild = Insert(box, 4200);
    std::weak_ptr<Component> inner = Insert(box, 2, 0);
    std::weak_ptr<Component> deepest = Insert(inner.lock(), 3);
    ASSERT_FALSE(deepest.expired());
    EXPECT_EQ(Component::FindChild(*root, 3), deepest.lock());
    std::weak_ptr<Component> weakBox = box;
    // The local pointer has to go first, or it would keep the box and everything below it alive
    // through the deletion.
    box.reset();
    Lists(root).DeleteDynamicChildren();
    EXPECT_TRUE(weakBox.expired());
    EXPECT_TRUE(grandchild.expired());
    EXPECT_TRUE(inner.expired());
    EXPECT_TRUE(deepest.expired());
    EXPECT_TRUE(Lists(root).childBuckets.empty());
    EXPECT_TRUE(Lists(root).dynamicChildren.empty());
    EXPECT_EQ(Component::NextFreeChildIndex(*root, 0), 0);
    ASSERT_NE(Insert(root, 3), nullptr) << "the index is rebuilt by the next insertion";

    // A removed container's children stay registered until it is destroyed.
    auto kept = Insert(root, 10, 0);
    // Index 11 is registered in the root's buckets although its parent is the container, which is
    // why FindChild on the root can reach it.
    Insert(kept, 11);
    EXPECT_TRUE(Component::RemoveChild(root, 10));
    EXPECT_NE(Component::FindChild(*root, 11), nullptr);
    // This was the last owner: destroying the container takes its child's registration out of the
    // root.
    kept.reset();
    EXPECT_EQ(Component::FindChild(*root, 11), nullptr);
}

TEST(DynamicChildren, NextOfTypeWrapsStaticsDynamicsStatics)
{
    const auto root = StaticContainer();
    auto& lists = Lists(root);
    // Adds to the static list in call order, which is the order the search below walks.
    const auto addStatic = [&](uint16_t index, uint8_t type) {
        auto child = Made(type);
        child->componentIndex = index;
        lists.staticChildren.push_back({0, child});
        return child;
    };
    const auto boxA = addStatic(1, 0);
    const auto rect = addStatic(2, 3);
    const auto boxB = addStatic(3, 0);
    const auto dynRect = Insert(root, 5, 3);
    const auto dynBox = Insert(root, 6, 0);
    struct Case {
        std::shared_ptr<Component> from;
        std::shared_ptr<Component> next;
    };
    // The walk is boxA, rect, boxB, then dynRect, dynBox, then round to the start. Containers
    // therefore go boxA, boxB, dynBox, boxA, and rectangles alternate between rect and dynRect.
    const Case cases[] = {
        {boxA, boxB}, {boxB, dynBox}, {rect, dynRect}, {dynRect, rect}, {dynBox, boxA},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Component::FindNextOfType(*root, cases[i].from), cases[i].next) << i;
    }
    const auto stranger = Made(3);
    // A component that is not among the root's children is returned unchanged, even though
    // rectangles of its type exist there.
    EXPECT_EQ(Component::FindNextOfType(*root, stranger), stranger);
    const auto lone = StaticContainer();
    const auto only = Insert(lone, 1);
    // With no other child of the type, the search comes back to where it began, not to null.
    EXPECT_EQ(Component::FindNextOfType(*lone, only), only);
}

}  // namespace
}  // namespace mrv
