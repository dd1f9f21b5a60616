// Component defaults, container tests on the type byte, scroll clamping, release order and the
// hook table's lookup and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/ModelData.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

// Not owned: a test points this at its local vector while it wants releases recorded and sets it
// back to null before that vector dies. While it is null, PlainComponent's destructor and
// DestroyTagged write nothing, so components made by other tests leave no trace.
std::vector<std::string>* g_releaseLog = nullptr;
int g_destroyCount = 0;

// A stored value whose destroy routine logs its tag (a pointer to a static string).
struct TaggedValue {
    const char* tag;
};
// The copy shares the tag pointer with its source. That works because the tags are string
// literals, which outlive every variant.
void CopyTagged(void* destination, const void* source) { std::memcpy(destination, source, sizeof(TaggedValue)); }
uint64_t HashTagged(const void*) { return 0; }
void DestroyTagged(void* value)
{
    // Counted before the log is looked at, so a test can count destroy calls without setting up a
    // log. The counter runs on from test to test, so a reading means something only after a reset.
    ++g_destroyCount;
    if (g_releaseLog != nullptr) g_releaseLog->push_back(static_cast<TaggedValue*>(value)->tag);
}
Variant Tagged(const char* tag)
{
    Variant v;
    // TaggedValue has no destructor of its own, so the temporary passed here adds nothing to
    // g_destroyCount when it dies. A count comes only from the destroy routine handed over with
    // it.
    v.AssignCustom(TaggedValue{tag}, CopyTagged, HashTagged, DestroyTagged);
    return v;
}

using test::Concrete;

// The smallest component that can be built: input and drawing do nothing, and the type byte is
// whatever the test passes. Its tag is logged in the destructor body, which runs before the base
// class releases its own members. With a null tag it dies silently.
class PlainComponent : public Component {
public:
    PlainComponent(uint8_t type, const char* tag = nullptr) : Component(nullptr, type, 0), m_tag(tag) {}
    ~PlainComponent() override
    {
        if (m_tag != nullptr && g_releaseLog != nullptr) g_releaseLog->push_back(m_tag);
    }
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
    bool Decode(PacketT&, int32_t) override { return true; }

private:
    const char* m_tag;
};

void ExpectDefaults(const Component& c)
{
    // A line's end point belongs to it.
    const int32_t size = c.type == LineComponent::kType ? 1 : 0;
    EXPECT_EQ(c.GetWidth(), size);
    EXPECT_EQ(c.GetHeight(), size);
    EXPECT_EQ(c.GetObjectId(), -1);
    EXPECT_EQ(c.GetObjectCount(), 0);
    EXPECT_EQ(c.colour, 0xFFFFFFu);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.hidden, 0);
    // The unsigned 16-bit indices use 0xFFFF for unset while the signed ids below use -1, so a
    // test for one kind must not be copied to the other.
    EXPECT_EQ(c.interfaceId, 0xFFFF);
    EXPECT_EQ(c.componentIndex, 0xFFFF);
    EXPECT_EQ(c.childIndex, 0xFFFF);
    EXPECT_EQ(c.styleId, -1);
    EXPECT_EQ(c.targetParam, -1);
    EXPECT_EQ(c.aspectWidth, 1);
    EXPECT_EQ(c.aspectHeight, 1);
    EXPECT_EQ(c.opNameSource, 255);
    EXPECT_EQ(c.dragStopExponent, 8);
    EXPECT_FALSE(c.HasMouseHook());
    EXPECT_FALSE(c.IsPressInProgress());
    // Checked after HasMouseHook has run, so it also shows that asking did not create a hook
    // table.
    EXPECT_EQ(c.hooks, nullptr);
}

TEST(ComponentBase, ConstructorsLeaveTheDefaults)
{
    ExpectDefaults(Concrete<ContainerData>(nullptr, 0));
    ExpectDefaults(Concrete<TextData>(nullptr, 0));
    ExpectDefaults(Concrete<GraphicData>(nullptr, 0));
    ExpectDefaults(Concrete<ModelData>(nullptr, 0));
    ExpectDefaults(Concrete<ButtonData>(nullptr, 0));
    ExpectDefaults(Concrete<StackLayoutData>(nullptr, 0));
    ExpectDefaults(Concrete<CheckBoxData>(nullptr, 0));
    ExpectDefaults(Concrete<InputFieldData>(nullptr, 0));
    ExpectDefaults(Concrete<GridLayoutData>(nullptr, 0));
    ExpectDefaults(Concrete<DropDownData>(nullptr, 0));
    ExpectDefaults(Concrete<RectangleComponent>(nullptr, 0));
    ExpectDefaults(Concrete<LineComponent>(nullptr, 0));

    // Per-type starting values of the blocks.
    Concrete<ButtonData> button(nullptr, 0);
    EXPECT_EQ(button.textStyle.alignX, 1);
    EXPECT_EQ(button.textStyle.alignY, 1);
    EXPECT_EQ(button.pressMode, 1);
    EXPECT_TRUE(button.nameTextFlag);
    EXPECT_EQ(button.stopsHoverBelow, 1);
    EXPECT_EQ(Concrete<CheckBoxData>(nullptr, 0).boxSide, -1);
    EXPECT_EQ(Concrete<DropDownData>(nullptr, 0).textStyle.alignY, 1);
    const Concrete<InputFieldData> input(nullptr, 0);
    EXPECT_EQ(input.hintColour, 0x777777FFu);
    EXPECT_EQ(input.selectionColour, 0x77777777u);
    EXPECT_EQ(input.scrollBar.thickness, 16);
    EXPECT_EQ(input.scrollBar.arrowLength, 10);
    EXPECT_TRUE(Concrete<StackLayoutData>(nullptr, 0).vertical);
    EXPECT_EQ(Concrete<LineComponent>(nullptr, 0).lineWidth, 1);
    const Concrete<TextData> text(nullptr, 0);
    EXPECT_EQ(text.textStyle.fontId, -1);
    EXPECT_EQ(text.textStyle.fontFlag, 1);
}

TEST(ComponentBase, ContainerTypesFollowTheMask)
{
    // The range runs past 32, 64 and 255 on purpose. A mask test whose shift wrapped at 32 would
    // take type 32 for 0 and type 43 for 11, and the loop would report it.
    for (uint32_t type = 0; type < 300; ++type) {
        const bool expected = type == 0 || type == 11 || type == 15;
        EXPECT_EQ(IsContainerType(type), expected) << type;
    }
    EXPECT_TRUE(Concrete<ContainerData>(nullptr, 0).IsContainer());
    EXPECT_FALSE(PlainComponent(14).IsContainer());
    EXPECT_FALSE(PlainComponent(16).IsContainer());
}

TEST(ComponentBase, ScrollIsClampedToTheContent)
{
    struct Case {
        int32_t scroll, content, size, expected;
    };
    // The largest scroll is content minus size: 300 - 100 = 200, so 250 becomes 200 and 150 stays.
    // For narrow content the difference is 50 - 100 = -50, and then the lower bound of 0 has to
    // win; clamping in the other order would give a scroll of -50.
    const Case cases[] = {
        {40, 50, 100, 0},   // content narrower than the container
        {-5, 50, 100, 0},   // negative, narrow
        {-5, 300, 100, 0},  // negative, wide
        {150, 300, 100, 150},
        {250, 300, 100, 200},  // past the end
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Concrete<ContainerData> box(nullptr, 0);
        box.width = c.size;
        box.height = c.size;
        box.scrollX = c.scroll;
        box.scrollY = c.scroll;
        box.scrollWidth = c.content;
        box.scrollHeight = c.content;
        EXPECT_EQ(box.GetScrollX(), c.expected) << c.scroll << " " << c.content;
        EXPECT_EQ(box.GetScrollY(), c.expected) << c.scroll << " " << c.content;
        // The content size is reported as stored. A content of 50 in a container of 100 stays 50
        // and is not widened to fill it.
        EXPECT_EQ(box.GetScrollWidth(), c.content);
    }
}

TEST(ComponentBase, DestructionReleasesChildrenThenMembersInReverseOrder)
{
    std::vector<std::string> log;
    g_releaseLog = &log;
    {
        auto box = std::make_unique<Concrete<ContainerData>>(nullptr, 0);
        // Each list gets a child of its own and the slot holds the sole reference, so the tag is
        // logged at the moment that list is released. A child shared by two lists would be logged
        // only when the second let go.
        box->staticChildren.push_back({0, std::make_shared<PlainComponent>(3, "staticChildren")});
        box->staticDrawOrder.push_back({0, std::make_shared<PlainComponent>(3, "staticDrawOrder")});
        box->dynamicChildren.push_back({0, std::make_shared<PlainComponent>(3, "dynamicChildren")});
        box->dynamicDrawOrder.push_back({0, std::make_shared<PlainComponent>(3, "dynamicDrawOrder")});
        box->hooks = std::make_unique<ComponentHooks>();
        ComponentHook record;
        record.hook = 1;
        record.scriptId = 5;
        record.arguments.PushBack(Tagged("hooks"));
        box->hooks->records.PushBack(std::move(record));
        box->params = std::make_unique<ParamMap>();
        box->params->Insert(7, Tagged("params"));
        // Empties the log of anything written while the tagged variants were moved into place, so
        // that what follows comes from the destruction alone.
        log.clear();
    }
    g_releaseLog = nullptr;
    // The four child lists go first, the last one filled leading, then the hooks and then the
    // parameters. A parent's hooks and parameters therefore still exist while its children are
    // being destroyed.
    const std::vector<std::string> expected = {"dynamicDrawOrder", "dynamicChildren", "staticDrawOrder",
                                               "staticChildren", "hooks", "params"};
    EXPECT_EQ(log, expected);
}

// A table holding the given hooks with their scripts.
std::unique_ptr<ComponentHooks> MakeHooks(const std::vector<std::pair<uint8_t, int32_t>>& hooks)
{
    // Records keep the order they are given in. Callers pass the hooks in ascending order or sort
    // the records afterwards, as MouseHookSkipsClearedRecords does.
    auto table = std::make_unique<ComponentHooks>();
    for (const auto& [hook, script] : hooks) {
        ComponentHook record;
        record.hook = hook;
        record.scriptId = script;
        table->records.PushBack(std::move(record));
        // The bit is the hook number modulo 64, so hook 70 sets bit 70 & 63 = 6 and shares it with
        // hook 6. The one must be 64 bits wide, since shifting an int that far is undefined. A
        // record without a script sets no bit here.
        if (script != kNoHookScript) table->presentBits |= uint64_t(1) << (hook & 63);
    }
    return table;
}

TEST(ComponentBase, ParametersAndTheClipTest)
{
    test::Concrete<ContainerData> c;
    EXPECT_EQ(c.GetIntParam(3, -7), -7) << "no parameters at all";
    EXPECT_EQ(c.GetStringParam(3, "none"), "none");
    c.params = std::make_unique<ParamMap>();
    // The keys are inserted out of order and each value is twice its key, so a lookup that lands
    // on the wrong entry returns a number that gives it away.
    for (int32_t key : {40, 3, 900000}) {
        Variant value;
        value.SetInt(key * 2);
        c.params->Insert(key, std::move(value));
    }
    Variant text;
    // The byte 0xE9 alone is not valid UTF-8, so the comparison below shows that strings come back
    // byte for byte, without conversion.
    text.AssignString("caf\xe9");
    c.params->Insert(17, std::move(text));
    EXPECT_EQ(c.GetIntParam(3, 0), 6);
    EXPECT_EQ(c.GetIntParam(40, 0), 80);
    EXPECT_EQ(c.GetIntParam(900000, 0), 1800000);
    EXPECT_EQ(c.GetIntParam(41, 5), 5);
    EXPECT_EQ(c.GetStringParam(17, ""), "caf\xe9");
    EXPECT_EQ(c.GetStringParam(18, "x"), "x");

    // A 10 x 4 component against the clip (left 20, top 30, right 40, bottom 50), inclusive.
    c.width = 10;
    c.height = 4;
    const ComponentClip clip{20, 30, 40, 50};
    struct Case {
        int32_t x, y;
        bool in;
    };
    // Touching edges count as inside. At x = 10 the right edge is 10 + 10 = 20, equal to the
    // clip's left, and at y = 26 the bottom is 26 + 4 = 30, equal to its top. One pixel less, x =
    // 9 or y = 25, falls outside, as do x = 41 and y = 51.
    const Case cases[] = {{10, 26, true},  {9, 30, false}, {40, 50, true},  {41, 40, false},
                          {30, 25, false}, {30, 51, false}, {-500, -500, false}};
    for (const Case& k : cases) EXPECT_EQ(c.IsInClip(clip, k.x, k.y), k.in) << k.x << "," << k.y;
    EXPECT_TRUE(c.IsInClip(ComponentClip{}, -500, -500)) << "no clip";
}

TEST(ComponentBase, ChildIndexArithmetic)
{
    struct Case {
        int32_t index, bucket, key;
    };
    // Bucket 0 holds 0..4095 under the index; bucket k the 256 from 4096 + 256 (k - 1).
    const Case cases[] = {{0, 0, 0},         {4095, 0, 4095},    {4096, 1, 0},   {4351, 1, 255},
                          {4352, 2, 0},      {64000, 235, 0},    {64255, 235, 255}, {64256, 0, 64256},
                          {-1, 0, -1},       {10000, 24, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(BucketOfChildIndex(c.index), c.bucket) << c.index;
        EXPECT_EQ(KeyOfChildIndex(c.index), c.key) << c.index;
        if (c.index >= 0 && c.index <= kMaxChildIndex) {
            EXPECT_EQ(ChildIndexFromBucket(c.bucket, c.key), c.index) << c.index;
        }
    }
    // A bucket below 1 is treated like bucket 0, so the key comes back unchanged.
    EXPECT_EQ(ChildIndexFromBucket(-3, 12), 12);
}

TEST(ComponentBase, FindChildLooksInTheDynamicListThenTheRootsBuckets)
{
    auto root = std::make_shared<test::Concrete<ContainerData>>();
    const auto child = [](uint16_t index) {
        auto made = std::make_shared<test::Concrete<ContainerData>>();
        made->childIndex = index;
        return made;
    };
    const auto three = child(3);
    const auto nine = child(9);
    // The children sit at positions 0 and 1 but carry the indices 3 and 9, so finding them proves
    // that the search compares childIndex and does not use the number as a position.
    root->dynamicChildren = {ComponentSlot{0, three}, ComponentSlot{0, nine}};
    EXPECT_EQ(Component::FindChild(*root, 3), three);
    EXPECT_EQ(Component::FindChild(*root, 9), nine);
    EXPECT_EQ(Component::FindChild(*root, 4), nullptr) << "no buckets";

    const auto deep = child(4096);
    const auto shallow = child(4095);
    const auto last = child(64255);
    // With 235 buckets the last valid one is 234. Index 64255 computes to bucket 235, so the
    // lookup must check the bucket against the size before reading it.
    root->childBuckets.resize(235);
    root->childBuckets[1].entries = {ChildBucketEntry{deep, 0}};
    root->childBuckets[0].entries = {ChildBucketEntry{three, 7}, ChildBucketEntry{shallow, 4095}};
    root->childBuckets[234].entries = {ChildBucketEntry{last, 255}};
    EXPECT_EQ(Component::FindChild(*root, 4096), deep) << "bucket 1, key 0";
    EXPECT_EQ(Component::FindChild(*root, 4095), shallow) << "bucket 0, key 4095";
    // This entry's key is 7 while the component itself has childIndex 3. In the buckets the
    // entry's key decides, not the component's own index.
    EXPECT_EQ(Component::FindChild(*root, 7), three);
    EXPECT_EQ(Component::FindChild(*root, 64255), nullptr) << "bucket 235 is beyond a root's";
    EXPECT_EQ(Component::FindChild(*root, 64256), nullptr);
    EXPECT_EQ(Component::FindChild(*root, -1), nullptr);
    EXPECT_EQ(Component::FindChild(*root, 4097), nullptr);
    // 64255 - 256 = 63999, and 63999 - 4096 = 233 * 256 + 255, hence bucket 234 and key 255. The
    // component found there has childIndex 64255, which the bucket search does not look at.
    EXPECT_EQ(Component::FindChild(*root, 64255 - 256), last) << "bucket 234, key 255";
    test::Concrete<RectangleComponent> rectangle;
    EXPECT_EQ(Component::FindChild(rectangle, 3), nullptr) << "not a container";
}

TEST(ComponentHooks, LookupTestsTheBitThenSearches)
{
    PlainComponent none(5);
    // FindHook takes a null table and answers null, so callers need not test whether a component
    // has hooks at all.
    EXPECT_EQ(FindHook(none.hooks.get(), 6), nullptr);
    EXPECT_FALSE(none.HasMouseHook());
    EXPECT_EQ(none.hooks, nullptr);  // nothing allocated by the lookups

    // Hook 70 sets bit 6; hook 6 is absent but passes the bit test, and the search tells them apart.
    auto table = MakeHooks({{3, 30}, {70, 700}});
    EXPECT_NE(table->presentBits & (uint64_t(1) << 6), 0u);
    ASSERT_NE(table->Find(70), nullptr);
    EXPECT_EQ(table->Find(70)->scriptId, 700);
    EXPECT_EQ(table->Find(6), nullptr);
    EXPECT_EQ(table->Find(3)->scriptId, 30);
    EXPECT_EQ(table->Find(4), nullptr);
    EXPECT_EQ(table->Find(67), nullptr);  // bit 3 set, no record 67

    // Both hooks share bit 6 and both exist here, so only the search by hook number can tell them
    // apart.
    auto both = MakeHooks({{6, 60}, {70, 700}});
    EXPECT_EQ(both->Find(6)->scriptId, 60);
    EXPECT_EQ(both->Find(70)->scriptId, 700);
}

TEST(ComponentHooks, MouseHookSkipsClearedRecords)
{
    struct Case {
        std::vector<std::pair<uint8_t, int32_t>> hooks;
        bool expected;
    };
    // Hooks 44, 45 and 46 count as mouse hooks; the neighbours 43 and 47 mark both ends of the
    // range. One live record among cleared ones is enough for true.
    const Case cases[] = {
        {{{45, 1}}, true},
        {{{44, 1}}, true},
        {{{46, 1}}, true},
        {{{45, kNoHookScript}, {44, kNoHookScript}, {46, kNoHookScript}}, false},
        {{{44, kNoHookScript}, {46, 9}}, true},
        {{{47, 1}, {43, 1}}, false},
    };
    for (const Case& c : cases) {
        PlainComponent component(5);
        auto table = MakeHooks(c.hooks);
        // A cleared record keeps its bit set: only the script id tells it is absent.
        for (const auto& [hook, script] : c.hooks) table->presentBits |= uint64_t(1) << (hook & 63);
        std::sort(table->records.begin(), table->records.end(),
                  [](const ComponentHook& a, const ComponentHook& b) { return a.hook < b.hook; });
        component.hooks = std::move(table);
        EXPECT_EQ(component.HasMouseHook(), c.expected);
    }
}

TEST(ComponentHooks, DestructionRunsEachDestroyRoutineOnce)
{
    g_destroyCount = 0;
    {
        ComponentHooks table;
        for (uint8_t hook = 0; hook < 3; ++hook) {
            ComponentHook record;
            record.hook = hook;
            record.scriptId = hook;
            // Hook 2 holds eight arguments: two past the six in place.
            const int count = hook == 2 ? 8 : hook + 1;
            for (int i = 0; i < count; ++i) record.arguments.PushBack(Tagged("argument"));
            record.arguments.PushBack(Variant());  // no destroy routine
            table.records.PushBack(std::move(record));
        }
        table.triggerLists[0].PushBack(1);
        table.triggerLists[5].PushBack(1);
        table.triggerLists[5].PushBack(2);  // spilled to the heap
        // Reset after the table is built, so destroy calls made while variants were moved about do
        // not count. What remains is 1 + 2 + 8 = 11 calls for the tagged arguments; the empty
        // variants and the trigger lists add none.
        g_destroyCount = 0;
    }
    EXPECT_EQ(g_destroyCount, 1 + 2 + 8);
}

}  // namespace
}  // namespace mrv
