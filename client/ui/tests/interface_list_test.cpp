// The interface list over interface groups the record packer wrote (component_records.py),
// packed by the content packer into archive 3 of the definition set, served by the loopback
// content server and preloaded by the definition manager: decoding on first use with its
// static links, hidden flags, id collection, lookups by packed id and dynamic child index,
// unloading with the texture entries, and the interface pool.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/ui/ComponentRefs.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ServedManifest.h"
#include "client/ui/tests/InterfaceTestSupport.h"

namespace mrv {
namespace {

std::string RecordPath(const std::string& name) { return std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat"; }

// The served groups: per group id its record names by file, "" for an absent file.
const std::vector<std::pair<uint32_t, std::vector<std::string>>>& ServedGroups()
{
    // The position of a name in the inner list is its file id, so an empty name keeps the place of
    // a file that does not exist: group 0 has files 0 and 2, and file 1 is absent. Ids 3 to 6 are
    // left out on purpose of the gap tests below, which ask for interface 5. The archive builder
    // and the preload test walk this same table, so a record added here is packed and checked
    // without further changes.
    static const std::vector<std::pair<uint32_t, std::vector<std::string>>> groups = {
        {0, {"igroup0_0", "", "igroup0_2"}},
        {1, {"igroup1_0", "igroup1_1", "igroup1_2", "igroup1_3", "igroup1_4"}},
        {2, {"igroup2_0", "igroup2_1", "igroup2_2", "igroup2_3", "igroup2_4", "igroup2_5", "igroup2_6", "igroup2_7"}},
        {7, {"igroup7_0"}},
    };
    return groups;
}

// Writes the groups in the manifest's JSON form, with a path to a record file instead of inline
// bytes. Group 0 comes out with a files array holding id 0 with igroup0_0.dat and id 2 with
// igroup0_2.dat.
std::string InterfaceArchiveJson()
{
    std::vector<std::string> groups;
    for (const auto& [id, names] : ServedGroups()) {
        std::string group = "{\"id\": " + std::to_string(id) + ", \"files\": [";
        bool first = true;
        for (size_t f = 0; f < names.size(); ++f) {
            // Skipping without renumbering matters: f still counts the absent file, so the file
            // after it keeps its own id.
            if (names[f].empty()) continue;
            group += std::string(first ? "" : ", ") + "{\"id\": " + std::to_string(f) + ", \"path\": \"" +
                     RecordPath(names[f]) + "\"}";
            // Cleared after a file is written and not at the end of every pass, so an absent file
            // in first place would not leave a leading comma in the JSON.
            first = false;
        }
        groups.push_back(group + "]}");
    }
    return test::ArchiveJson(3, groups);
}

// The definition set with archive 3 replaced, packed, served and loaded once per program.
test::ServedDefinitions* Served()
{
    // The lambda runs on the first call and its result is kept, a null one included. After a
    // failed set-up the later tests therefore stop at the null check in SetUp and do not pack and
    // serve again.
    static std::unique_ptr<test::ServedDefinitions> served = [] () -> std::unique_ptr<test::ServedDefinitions> {
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        // This text has to equal archive 3 of the definition set byte for byte, because the
        // replacement is a plain string search. Both sides come from the same JSON helpers; a
        // change of the set's archive 3 needs the same change here.
        const std::string archive3 = test::ArchiveJson(
            3, {test::GroupJson(0, {{0, "0102"}, {1, "0304"}, {3, "0506"}}), test::GroupJson(2, {{0, "0708"}})});
        const size_t at = manifest.find(archive3);
        EXPECT_NE(at, std::string::npos) << "the definition set no longer has the archive 3 replaced here";
        // EXPECT does not leave the lambda, and ASSERT cannot be used in a function that returns a
        // value, so the null return is written out. Without it the replace call below would throw
        // for a position of npos.
        if (at == std::string::npos) return nullptr;
        manifest.replace(at, archive3.size(), InterfaceArchiveJson());
        return test::ServeLoaded(manifest);
    }();
    return served.get();
}

// A made-up address with no ClientApp behind it. Tests compare it with what the list and its
// components report as their client, so nothing that runs here may dereference it. The component
// creator is given the address of this constant and the components end up with its value.
ClientApp* const kClientWord = reinterpret_cast<ClientApp*>(uintptr_t(0x2000));

using test::Packed;

// Every test gets a new, empty list over the same served groups. What one test decodes, hides or
// unloads is not seen by the next, while the costly packing and serving happens once.
class InterfaceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ServedDefinitions* served = Served();
        ASSERT_NE(served, nullptr);
        // A pointer into the served manager is kept, not a copy of the table. The manager lives in
        // a function static, so it outlasts the fixtures that use it.
        groups = &served->manager->CopiedGroups(0);
        list = std::make_unique<InterfaceList>(kClientWord, groups, &textures, BindComponentCreator(&kClientWord));
    }

    // Puts the status out-parameter last and makes it optional. The status starts as null, so a
    // call that failed to set it would not compare equal to Ready or Missing.
    std::shared_ptr<Interface> Get(int32_t id, const ArchiveStatus** statusOut = nullptr)
    {
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<Interface> iface = list->GetInterface(status, id, false);
        if (statusOut != nullptr) *statusOut = status;
        return iface;
    }

    const GroupTable* groups = nullptr;
    // Declared before the list, which holds its address. Members are destroyed in reverse order,
    // so the list goes first and can still reach the texture manager while it does.
    TextureManager textures;
    std::unique_ptr<InterfaceList> list;
};

// Compares the preloaded packets with the record files on disk. An absent file is compared with
// /dev/null, which reads as no bytes, so it must be present in the table as a packet of size 0.
TEST_F(InterfaceListTest, ServedGroupsArePreloadedAsThePackerWroteThem)
{
    for (const auto& [id, names] : ServedGroups()) {
        // The table is indexed by group id, so group 7 needs at least 8 entries. This stops the
        // test before the index on the next line could run past the end.
        ASSERT_LT(id, groups->groups.size());
        const std::vector<PacketT>& files = groups->groups[id];
        ASSERT_EQ(files.size(), names.size()) << id;
        for (size_t f = 0; f < names.size(); ++f) {
            std::ifstream in(names[f].empty() ? std::string("/dev/null") : RecordPath(names[f]), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(files[f].Data()), files[f].Size()), bytes)
                << id << "/" << f;
        }
    }
}

// Component 0 names component 2 as its parent, and its record comes first. The link cannot be made
// while record 0 is read, so the parent's child list and the child's parent reference have to be
// filled once both exist.
TEST_F(InterfaceListTest, DecodesOnFirstRequestAndLinksAChildReadBeforeItsParent)
{
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<Interface> iface = Get(0, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(Get(0), iface) << "the second request answers the same interface";
    // The entries reach up to the highest id loaded so far, so loading id 0 gives 0 + 1 = 1 entry.
    EXPECT_EQ(list->EntryCount(), 1u);

    EXPECT_EQ(iface->id, 0);
    ASSERT_EQ(iface->slots.size(), 3u);
    // File 1 is absent from the group, which gives a slot with no component that is marked hidden.
    // The slot stays so that component 2 is still found at index 2.
    EXPECT_EQ(iface->slots[1].hidden, 1);
    EXPECT_EQ(iface->slots[1].component, nullptr);
    const std::shared_ptr<Component> child = iface->slots[0].component;
    const std::shared_ptr<Component> parent = iface->slots[2].component;
    ASSERT_NE(child, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(child->name, "early child");
    EXPECT_EQ(parent->name, "parent");
    EXPECT_EQ(child->owner, list.get());
    EXPECT_EQ(child->client, kClientWord);
    EXPECT_EQ(child->PackedId(), Packed(0, 0));
    EXPECT_EQ(parent->PackedId(), Packed(0, 2));
    EXPECT_EQ(child->parentRef.lock(), parent);
    // A component with a usable parent is listed under that parent and not among the roots, so the
    // child read first must not show up here.
    ASSERT_EQ(iface->roots.size(), 1u);
    EXPECT_EQ(iface->roots[0].component, parent);
    EXPECT_TRUE(iface->rootDrawOrder.empty());
    const auto* container = dynamic_cast<ContainerBase*>(parent.get());
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->staticChildren.size(), 1u);
    EXPECT_EQ(container->staticChildren[0].component, child);
}

TEST_F(InterfaceListTest, MissingIdsFindNothingAndGrowNothing)
{
    // Id 5 is a gap inside the table, 1000 and 32768 lie past its end, and the others are
    // negative. -65536 is 0xFFFF0000: cut to its low 16 bits it would become 0 and wrongly find
    // interface 0.
    for (int32_t id : {5, -1, -65536, 1000, 1 << 15}) {
        const ArchiveStatus* status = nullptr;
        EXPECT_EQ(Get(id, &status), nullptr) << id;
        EXPECT_EQ(status, ArchiveStatus::Missing) << id;
    }
    EXPECT_EQ(list->EntryCount(), 0u);
    EXPECT_NE(Get(7), nullptr);
    // The failed requests left the entries at 0. Loading id 7 grows them to 7 + 1 = 8, and id 1
    // then falls inside them, so the count stays at 8.
    EXPECT_EQ(list->EntryCount(), 8u);
    EXPECT_NE(Get(1), nullptr);
    EXPECT_EQ(list->EntryCount(), 8u);
}

// Group 2 holds components whose recorded parent cannot be used. Each of those becomes a root with
// its parent index cleared to kNoIndex, so that later code does not follow an index to something
// that is no container.
TEST_F(InterfaceListTest, ParentsThatNameNoUsableContainerMakeRoots)
{
    const std::shared_ptr<Interface> iface = Get(2);
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->slots.size(), 8u);
    // The cut record and the type without a class leave empty slots.
    for (size_t i : {6u, 7u}) {
        EXPECT_EQ(iface->slots[i].component, nullptr) << i;
        EXPECT_EQ(iface->slots[i].hidden, 1) << i;
    }
    std::vector<uint16_t> roots;
    // The roots come out in slot order. Slot 4 is missing from them because it has a parent, and
    // slots 6 and 7 because they hold no component to read an index from.
    for (const ComponentSlot& root : iface->roots) roots.push_back(root.component->componentIndex);
    EXPECT_EQ(roots, (std::vector<uint16_t>{0, 1, 2, 3, 5}));
    for (size_t i : {1u, 2u, 3u, 5u}) EXPECT_EQ(iface->slots[i].component->parentIndex, kNoIndex) << i;
    // 4 under 5 is kept; 5 under 4 would close the cycle.
    EXPECT_EQ(iface->slots[4].component->parentRef.lock(), iface->slots[5].component);
    // A weak reference that was never set also counts as expired, so this shows that the refused
    // link left nothing behind.
    EXPECT_TRUE(iface->slots[5].component->parentRef.expired());
    EXPECT_TRUE(iface->slots[3].component->parentRef.expired());
}

// The collected ids decide which texture entries go when the interface is unloaded, so the depth
// of the collection matters: it stops one level below the roots.
TEST_F(InterfaceListTest, CollectedIdsAreTheRootsAndTheStaticChildrenOfRootContainers)
{
    const std::shared_ptr<Interface> iface = Get(1);
    ASSERT_NE(iface, nullptr);
    std::vector<int32_t> ids;
    iface->CollectComponentIds(ids);
    // Root 0 with children 1 and 2 (the grandchild 3 is not collected), then root 4.
    EXPECT_EQ(ids, (std::vector<int32_t>{Packed(1, 0), Packed(1, 1), Packed(1, 2), Packed(1, 4)}));
    ASSERT_EQ(iface->roots.size(), 2u);
    // Root 4 was collected above although it is hidden, so the hidden flag does not take a
    // component out of the collection. The flag from the record is copied to both the root list
    // and the slot list.
    EXPECT_EQ(iface->roots[1].hidden, 1) << "hidden in its record";
    EXPECT_EQ(iface->slots[4].hidden, 1);
}

// A ComponentSlot carries its own hidden flag beside the component, and one component can stand in
// several lists. Hiding it has to write every copy, or a draw order would go on showing what the
// slot list calls hidden.
TEST_F(InterfaceListTest, HiddenFlagsOfStaticComponentsFollowInEveryList)
{
    const std::shared_ptr<Interface> iface = Get(1);
    ASSERT_NE(iface, nullptr);
    const std::shared_ptr<Component> root = iface->slots[0].component;
    // An explicit draw order: the roots reversed.
    iface->rootDrawOrder = {iface->roots[1], iface->roots[0]};
    // Component 0 is at index 0 of the roots but at index 1 of the reversed draw order. A write by
    // position instead of by component would mark the wrong entry in one of the two.
    iface->SetComponentHidden(root, true);
    EXPECT_TRUE(iface->IsComponentHidden(root));
    EXPECT_EQ(iface->slots[0].hidden, 1);
    EXPECT_EQ(iface->roots[0].hidden, 1);
    EXPECT_EQ(iface->rootDrawOrder[1].hidden, 1);
    EXPECT_EQ(iface->rootDrawOrder[0].hidden, 1) << "the other root keeps its own flag";
    iface->SetComponentHidden(iface->slots[4].component, false);
    EXPECT_EQ(iface->roots[1].hidden, 0);
    EXPECT_EQ(iface->rootDrawOrder[0].hidden, 0);
    EXPECT_EQ(iface->roots[0].hidden, 1);

    auto* container = dynamic_cast<ContainerBase*>(root.get());
    ASSERT_NE(container, nullptr);
    // The same swap one level down: component 2 is staticChildren[1] but staticDrawOrder[0], and
    // its flags live in the lists of its parent container, not in those of the interface.
    container->staticDrawOrder = {container->staticChildren[1], container->staticChildren[0]};
    const std::shared_ptr<Component> second = iface->slots[2].component;
    iface->SetComponentHidden(second, true);
    EXPECT_TRUE(iface->IsComponentHidden(second));
    EXPECT_EQ(container->staticChildren[1].hidden, 1);
    EXPECT_EQ(container->staticDrawOrder[0].hidden, 1);
    EXPECT_EQ(container->staticChildren[0].hidden, 0);
    EXPECT_FALSE(iface->IsComponentHidden(iface->slots[1].component));
}

TEST_F(InterfaceListTest, DynamicChildrenTheirRootAndTheirHiddenFlags)
{
    const std::shared_ptr<Interface> iface = Get(1);
    ASSERT_NE(iface, nullptr);
    const std::shared_ptr<Component> holder = iface->slots[1].component;  // a static child container
    auto* lists = dynamic_cast<ContainerBase*>(holder.get());
    ASSERT_NE(lists, nullptr);

    const ComponentCreator make = BindComponentCreator(&kClientWord);
    std::shared_ptr<Component> dynamicParent = make(list.get(), 0, 0);
    // The child takes the interface id and component index of the component above it, so it shares
    // the packed id of holder, 1 and 1. Its child index 3 is the part that tells it apart.
    Component::InitAsChild(*dynamicParent, holder, 3);
    EXPECT_EQ(dynamicParent->interfaceId, 1);
    EXPECT_EQ(dynamicParent->componentIndex, 1);
    EXPECT_EQ(dynamicParent->parentIndex, 1);
    EXPECT_EQ(dynamicParent->childIndex, 3);
    EXPECT_EQ(dynamicParent->parentRef.lock(), holder);
    EXPECT_EQ(dynamicParent->rootRef.lock(), holder) << "the static parent is the subtree's root";
    // InitAsChild fills the fields of the child; the entries in the parent's lists are made here
    // by hand. Both lists get one, because each keeps its own hidden flag.
    lists->dynamicChildren.push_back(ComponentSlot{0, dynamicParent});
    lists->dynamicDrawOrder.push_back(ComponentSlot{0, dynamicParent});

    std::shared_ptr<Component> grandchild = make(list.get(), 3, 0);
    Component::InitAsChild(*grandchild, dynamicParent, 8);
    EXPECT_EQ(grandchild->rootRef.lock(), holder) << "the root passes down";
    EXPECT_EQ(grandchild->parentIndex, 1);
    dynamic_cast<ContainerBase&>(*dynamicParent).dynamicChildren.push_back(ComponentSlot{0, grandchild});

    EXPECT_FALSE(iface->IsComponentHidden(dynamicParent));
    iface->SetComponentHidden(dynamicParent, true);
    EXPECT_TRUE(iface->IsComponentHidden(dynamicParent));
    EXPECT_EQ(lists->dynamicChildren[0].hidden, 1);
    EXPECT_EQ(lists->dynamicDrawOrder[0].hidden, 1);
    // Its parent was just hidden, but the grandchild has its own entry in that parent's list. The
    // query answers for the component's own flag and does not look up the tree.
    EXPECT_FALSE(iface->IsComponentHidden(grandchild));

    // Found through the packed id and the child index.
    const ArchiveStatus* status = nullptr;
    // The child stands at position 0 of the list and is found under 3, so the lookup goes by child
    // index and not by position.
    EXPECT_EQ(list->GetComponent(status, Packed(1, 1), 3), dynamicParent);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(list->GetComponent(status, Packed(1, 1), 4), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);

    // With its parent gone, the grandchild is looked for in the root's lists, which have no
    // entry for it.
    lists->dynamicChildren.clear();
    lists->dynamicDrawOrder.clear();
    // With both lists cleared this was the last owner, since the grandchild refers to its parent
    // weakly. The next line depends on that: another strong reference would keep the parent alive
    // and the fallback to the root would not be reached.
    dynamicParent.reset();
    ASSERT_TRUE(grandchild->parentRef.expired());
    EXPECT_TRUE(iface->IsComponentHidden(grandchild));
    // With no entry to write, unhiding has no effect, and a component found in no list is answered
    // as hidden both before and after.
    iface->SetComponentHidden(grandchild, false);
    EXPECT_TRUE(iface->IsComponentHidden(grandchild));
}

TEST_F(InterfaceListTest, ComponentLookups)
{
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->GetComponent(status, -1, -1), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    // A null component can come with either status. Ready means that the interface was found and
    // the slot is there but empty; Missing means that there is no such slot, interface or child.
    // Callers need the status to tell them apart.
    EXPECT_EQ(list->GetComponent(status, Packed(0, 1), -1), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Ready) << "an empty slot";
    const std::shared_ptr<Component> parent = list->GetComponentDirect(status, Packed(0, 2));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(parent->name, "parent");
    EXPECT_EQ(list->GetComponent(status, Packed(0, 3), -1), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing) << "beyond the slots";
    EXPECT_EQ(list->GetComponent(status, Packed(5, 0), -1), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(list->GetComponent(status, Packed(0, 0), 0), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a child index on a rectangle";
    EXPECT_EQ(list->GetChildComponent(status, -1, 0), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    // The same empty slot that answered Ready for the component itself answers Missing here,
    // because there is no container to search for a child.
    EXPECT_EQ(list->GetChildComponent(status, Packed(0, 1), 0), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a child index on an empty slot";
}

// A run's active component over the same interfaces.
TEST_F(InterfaceListTest, ComponentRefsResolveOverTheList)
{
    const std::shared_ptr<Interface> iface1 = Get(1);
    ASSERT_NE(iface1, nullptr);
    ComponentRef ref;
    ASSERT_EQ(ref.Resolve(*list, uint32_t(Packed(0, 2))), ArchiveStatus::Ready);
    ASSERT_NE(ref.component, nullptr);
    EXPECT_EQ(ref.component->name, "parent");
    const std::weak_ptr<Interface> held = ref.interface;
    // Drops the list's own hold on interface 0. The reference holds the interface through a shared
    // pointer, so the weak pointer taken above is still valid.
    list->UnloadInterface(0);
    EXPECT_FALSE(held.expired()) << "the reference keeps its interface alive";
    EXPECT_EQ(ref.component->name, "parent");

    // The value is -1 read as unsigned. A failed resolve clears the reference instead of leaving
    // the old target in it, which releases the unloaded interface.
    EXPECT_EQ(ref.Resolve(*list, 0xFFFFFFFFu), ArchiveStatus::Missing);
    EXPECT_EQ(ref.component, nullptr);
    EXPECT_EQ(ref.interface, nullptr);
    EXPECT_TRUE(held.expired());

    EXPECT_EQ(ref.Resolve(*list, uint32_t(Packed(0, 1))), ArchiveStatus::Ready);
    EXPECT_EQ(ref.component, nullptr) << "an empty slot";
    EXPECT_NE(ref.interface, nullptr);

    struct Case {
        const char* name;
        uint32_t packed;
        int32_t child;  // -1: ComponentRef::Resolve
    };
    const Case missing[] = {
        {"an index past the slots", uint32_t(Packed(0, 3)), -1},
        {"no such interface", uint32_t(Packed(5, 0)), -1},
        {"child of id -1", 0xFFFFFFFFu, 0},
        {"a child index on a non-container", uint32_t(Packed(0, 0)), 0},
        {"a child index past the slots", uint32_t(Packed(0, 9)), 0},
        {"no such child", uint32_t(Packed(1, 1)), 4},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        // Each case starts from a resolved reference. Without that the null checks below would
        // pass even if a failed resolve left the reference untouched.
        ASSERT_EQ(ref.Resolve(*list, uint32_t(Packed(0, 2))), ArchiveStatus::Ready);
        const ArchiveStatus* status = c.child == -1 ? ref.Resolve(*list, c.packed)
                                                    : ref.ResolveChild(*list, c.packed, c.child);
        EXPECT_EQ(status, ArchiveStatus::Missing);
        EXPECT_EQ(ref.component, nullptr);
        EXPECT_EQ(ref.interface, nullptr);
    }

    const std::shared_ptr<Component> holder = iface1->slots[1].component;
    auto* lists = dynamic_cast<ContainerBase*>(holder.get());
    ASSERT_NE(lists, nullptr);
    std::shared_ptr<Component> child = BindComponentCreator(&kClientWord)(list.get(), 0, 0);
    Component::InitAsChild(*child, holder, 3);
    lists->dynamicChildren.push_back(ComponentSlot{0, child});
    EXPECT_EQ(ref.ResolveChild(*list, uint32_t(Packed(1, 1)), 3), ArchiveStatus::Ready);
    EXPECT_EQ(ref.component, child);
    EXPECT_EQ(ref.interface, iface1);
}

TEST_F(InterfaceListTest, UnloadingDropsTheTextureEntriesOfTheCollectedIds)
{
    ASSERT_NE(Get(1), nullptr);
    // Sprites 5 and 6 kept for collected ids, 7 for the grandchild, which is not collected.
    textures.PinForOwner(uint32_t(Packed(1, 0)), 5, 0);
    textures.PinForOwner(uint32_t(Packed(1, 2)), 6, 0);
    textures.PinForOwner(uint32_t(Packed(1, 3)), 7, 0);
    for (int64_t sprite : {5, 6, 7}) ASSERT_EQ(textures.GetTexture(sprite)->pinCount, 1) << sprite;
    const std::shared_ptr<Interface> held = Get(1);
    // The unload asks the interface for its collected ids, here components 0, 1, 2 and 4, and
    // drops the pins of those owners. Component 3 is not among them, so sprite 7 keeps its pin
    // count of 1.
    list->UnloadInterface(1);
    EXPECT_EQ(textures.GetTexture(5)->pinCount, 0);
    EXPECT_EQ(textures.GetTexture(6)->pinCount, 0);
    EXPECT_EQ(textures.GetTexture(7)->pinCount, 1);
    // None of these may fail or grow the entries: an interface already unloaded, an id beyond the
    // 2 entries, a negative id and one far out of range.
    list->UnloadInterface(1);
    list->UnloadInterface(3);
    list->UnloadInterface(-1);
    list->UnloadInterface(70000);
    EXPECT_EQ(list->EntryCount(), 2u);
    // An unloaded interface is decoded again; the old one lives on with its holder.
    const std::shared_ptr<Interface> again = Get(1);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, held);
    EXPECT_EQ(held->slots.size(), 5u);
    // Unloading one interface empties its entry and leaves the count at 2; unloading all removes
    // the entries too.
    list->UnloadAll();
    EXPECT_EQ(list->EntryCount(), 0u);
}

// Rectangles and containers that count their destructions.
std::atomic<int> g_destroyed{0};
class CountedRectangle : public RectangleComponent {
public:
    using RectangleComponent::RectangleComponent;
    ~CountedRectangle() override { ++g_destroyed; }
};
class CountedContainer : public ContainerComponent {
public:
    using ContainerComponent::ContainerComponent;
    ~CountedContainer() override { ++g_destroyed; }
};

TEST_F(InterfaceListTest, TeardownDestroysEachComponentOnce)
{
    // Types 0 and 3 become counting components, and another type gets null, which leaves an empty
    // slot. The counts below hold because the records of groups 1 and 2 that decode use these two
    // types.
    const ComponentCreator counted = [](void* owner, uint8_t type, uint16_t kind) -> std::shared_ptr<Component> {
        if (type == 0) return std::make_shared<CountedContainer>(owner, kind);
        if (type == 3) return std::make_shared<CountedRectangle>(owner, kind);
        return nullptr;
    };
    InterfaceList countedList(kClientWord, groups, nullptr, counted);
    const ArchiveStatus* status = nullptr;
    ASSERT_NE(countedList.GetInterface(status, 1, false), nullptr);
    ASSERT_NE(countedList.GetInterface(status, 2, false), nullptr);
    std::shared_ptr<Component> kept = countedList.GetComponent(status, Packed(1, 3), -1);
    ASSERT_NE(kept, nullptr);
    // Set to zero after decoding, so the count covers what the teardown destroys and nothing from
    // before.
    g_destroyed = 0;
    countedList.UnloadAll();
    EXPECT_EQ(g_destroyed, 4 + 6) << "group 1 less the component still held, and group 2's six";
    kept.reset();
    // 4 + 6 + 1 = 11. A component destroyed twice would raise the count, and a parent and child
    // that owned each other would never be destroyed and would lower it.
    EXPECT_EQ(g_destroyed, 11);
}

TEST(InterfacePool, TheInterfaceAfterTheLastBlockIsOnTheHeap)
{
    if (SharedObjectPool<Interface>::kPlain) GTEST_SKIP() << "plain-pool build: every interface comes from the heap";
    GroupTable table;
    table.groups.resize(1);
    table.groups[0].resize(2);  // two empty files: two hidden, empty slots
    InterfaceList list(kClientWord, &table, nullptr, BindComponentCreator(&kClientWord));
    SharedObjectPool<Interface>& pool = InterfaceList::Pool();
    EXPECT_EQ(pool.Capacity(), 128);
    // Interfaces that are still alive elsewhere in the program may hold blocks, so the loop starts
    // at the present count and fills the pool up to exactly 128.
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<Interface>> live;
    const ArchiveStatus* status = nullptr;
    for (int32_t i = before; i < 128; ++i) {
        live.push_back(list.GetInterface(status, 0, false));
        // Unloading after each request makes the next request decode a new interface, while the
        // vector keeps the previous one alive. Without it every pass would return the same object
        // and take no further block.
        list.UnloadInterface(0);
    }
    ASSERT_EQ(pool.PooledLive(), 128);
    std::shared_ptr<Interface> extra = list.GetInterface(status, 0, false);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->slots.size(), 2u);
    EXPECT_EQ(extra->slots[0].hidden, 1);
    EXPECT_TRUE(extra->roots.empty());
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    // The list also holds the extra interface. It has to let go first, or the reset on the next
    // line would not free it and the heap count would stay at 1.
    list.UnloadAll();
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 128);
    live.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

// Null files stand for a group that has none. The true passed in comes back as the detached flag,
// and the id is set even though there is nothing to decode.
TEST(InterfaceDecode, AGroupWithoutFilesHasNoSlotsAndNoRoots)
{
    Interface iface;
    Interface::Decode(iface, nullptr, 4, true, {}, BindComponentCreator(&kClientWord));
    EXPECT_EQ(iface.id, 4);
    EXPECT_EQ(iface.detached, 1);
    EXPECT_TRUE(iface.slots.empty());
    EXPECT_TRUE(iface.roots.empty());
}

TEST(InterfaceManagerList, BuiltForTheManagersClient)
{
    InterfaceManager manager(kClientWord);
    // The list does not exist until CreateInterfaceList, so callers have to reckon with null
    // before that. Over a table without groups, even id 0 is then answered as Missing.
    EXPECT_EQ(manager.Interfaces(), nullptr);
    GroupTable table;
    manager.CreateInterfaceList(&table, nullptr);
    ASSERT_NE(manager.Interfaces(), nullptr);
    EXPECT_EQ(manager.Interfaces()->Client(), kClientWord);
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(manager.Interfaces()->GetInterface(status, 0, false), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
}

}  // namespace
}  // namespace mrv
