// The NPC and object lists as the definition manager makes them, over the real archive store,
// its content worker and the loopback content server serving archives 18 (NPCs), 19 (objects)
// and 2 (parameter definitions) of the record packer's files: template completion, the
// members content removal, a template that arrives later, chains that lead back to themselves
// and the option flag changed through the manager.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/tests/NpcObjTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/StoreWithWorker.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

using test::FixtureId;
using test::ObjListFixtures;

// The manager's definition set with the NPC and object fixtures and one parameter definition
// (id 3) that is not removable; empty when the set no longer holds the archives replaced.
std::string ListsManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = manifest.find(from);
        if (at == std::string::npos) return false;
        manifest.replace(at, from.size(), to);
        return true;
    };
    const bool ok =
        replace(test::ArchiveJson(18, {test::GroupJson(0, test::EmptyRecords(1))}),
                test::ArchiveJson(18, {test::FixtureGroup(0, test::NpcListFixtures())})) &&
        replace(test::ArchiveJson(19, {test::GroupJson(0, test::EmptyRecords(2))}),
                test::ArchiveJson(19, {test::FixtureGroup(0, ObjListFixtures()),
                                       test::FixtureGroup(1, {"obj_list_template"})})) &&
        replace(test::GroupJson(11, {{0, "00"}, {1, "00"}, {2, "00"}, {5, "00"}}),
                test::GroupJson(11, {{0, "00"}, {1, "00"}, {2, "00"}, {3, "0400"}, {5, "00"}}));
    return ok ? manifest : std::string();
}

int32_t Obj(const char* name) { return FixtureId(ObjListFixtures(), name); }

using test::Ground;
using test::Ints;
using test::Inventory;
using test::Texts;
std::vector<int32_t> Keys(const ObjType& o)
{
    std::vector<int32_t> keys;
    if (o.Params()) {
        for (const ParamEntry& e : *o.Params()) keys.push_back(e.key);
    }
    return keys;
}

class NpcObjListsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = ListsManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds archives 18, 19 and group 2/11";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }

    // Serves the set with the server's switches and loads it with the given object mode and
    // option flag.
    void Load(CachingMode objects, bool optionFlag, const std::vector<std::string>& switches = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(content.Start(switches, s_root));
        store = std::make_unique<test::StoreWithWorker>(content);
        source = std::make_unique<ArchiveStoreSource>(*store->store);
        CachingModeTable modes = MakeStartupCachingModes();
        modes.Set(GetTypeLocation(TypeOrdinal::Obj), objects);
        manager = std::make_unique<DefinitionManager>(*source, &language, GameTable::Thornvale, optionFlag, nullptr, modes,
                                                      true);
        ASSERT_TRUE(TickUntil([&] { return manager->IsLoadingComplete(); }, 30000));
        ASSERT_NE(manager->Objects(), nullptr);
        ASSERT_NE(manager->Npcs(), nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        source.reset();
        store.reset();
    }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return store->TickUntil([&] {
            manager->Update();
            return done();
        }, timeoutMs);
    }
    // The accepted object (empty when not), its answer in status.
    std::shared_ptr<ObjType> Get(int32_t id, const ArchiveStatus** status = nullptr)
    {
        const ArchiveStatus* answer = nullptr;
        std::shared_ptr<ObjType> record = *manager->Objects()->Get(id, &answer);
        if (status != nullptr) *status = answer;
        return record;
    }
    std::shared_ptr<ObjType> Accepted(const char* name)
    {
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<ObjType> record = Get(Obj(name), &status);
        EXPECT_EQ(status, ArchiveStatus::Ready) << name;
        EXPECT_TRUE(record) << name;
        return record;
    }

    static inline std::string s_root;
    int32_t language = 0;
    test::ContentServerProcess content;
    std::unique_ptr<test::StoreWithWorker> store;
    std::unique_ptr<ArchiveStoreSource> source;
    std::unique_ptr<DefinitionManager> manager;
};

TEST_F(NpcObjListsTest, ObjectsAreCompletedFromTheirTemplatesAndLinks)
{
    Load(CachingMode::GroupLoad, true);
    auto pair0 = Accepted("obj_list_pair0");
    ASSERT_TRUE(pair0);
    EXPECT_EQ(pair0->model, 500);
    EXPECT_EQ(pair0->iconZoom, 900);
    EXPECT_EQ(pair0->iconAngleX, 10);
    EXPECT_EQ(pair0->iconAngleY, 20);
    EXPECT_EQ(pair0->iconAngleZ, 30);
    EXPECT_EQ(pair0->iconOffsetX, -5);
    EXPECT_EQ(pair0->iconOffsetY, 6);
    EXPECT_EQ(pair0->name.View(), "Sword");
    EXPECT_TRUE(pair0->members);
    EXPECT_EQ(pair0->cost, 250);
    EXPECT_EQ(pair0->stackMode, 1);
    EXPECT_FALSE(pair0->flag15) << "the link has opcode 167";
    EXPECT_EQ(Ints(pair0->recolourFind), (std::vector<int32_t>{1})) << "mode 0 takes the template's recolours";
    EXPECT_EQ(pair0->category, 65535) << "not named by mode 0";

    auto plain = Accepted("obj_list_pair0_plain");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->flag15) << "the link's own flag";
    EXPECT_EQ(plain->cost, 30);

    auto pair3 = Accepted("obj_list_pair3");
    ASSERT_TRUE(pair3);
    EXPECT_EQ(pair3->cost, 100);
    EXPECT_EQ(Inventory(*pair3), (std::vector<std::string>{"Combine", "", "", "", "Drop"}));
    EXPECT_EQ(pair3->name.View(), "Coin pile");
    EXPECT_EQ(pair3->stackMode, 1);
    EXPECT_TRUE(pair3->flag65) << "from the link";
    EXPECT_EQ(pair3->category, 7) << "from the template";
    EXPECT_EQ(Ints(pair3->groundCursors), (std::vector<int32_t>{3, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Ints(pair3->inventoryCursors), (std::vector<int32_t>{4, -1, -1, -1, -1}));
    EXPECT_TRUE(pair3->recolourFind.Empty()) << "the link's (none)";
    EXPECT_EQ(Accepted("obj_list_pair3_unit0")->cost, 30) << "a count unit of 0 keeps the link's cost";

    auto link = Accepted("obj_list_link_rune");
    auto pair1 = Accepted("obj_list_pair1");
    ASSERT_TRUE(link && pair1);
    EXPECT_EQ(pair1->cost, 0);
    EXPECT_FALSE(pair1->flag15);
    EXPECT_FALSE(pair1->flag168);
    EXPECT_EQ(Ground(*pair1), (std::vector<std::string>{"Use", "", "Take", "", "", "Examine"}));
    EXPECT_EQ(Inventory(*pair1), (std::vector<std::string>{"Wield", "", "Rub", "", "Discard"}));
    EXPECT_EQ(pair1->Params().get(), link->Params().get()) << "the very same map";
    ASSERT_TRUE(pair1->Params());
    EXPECT_EQ(pair1->Params().use_count(), link->Params().use_count());
    EXPECT_EQ(pair1->stackMode, 1);
    EXPECT_EQ(pair1->wornSlot, 3);
    EXPECT_EQ(pair1->worn[0].models[0], 600);
    EXPECT_EQ(std::vector<float>(pair1->worn[0].offset, pair1->worn[0].offset + 3),
              (std::vector<float>{4.0f, 8.0f, 12.0f}));
    EXPECT_EQ(pair1->byte115, 9);
    EXPECT_EQ(pair1->name.View(), "Rune");
    EXPECT_EQ(pair1->model, 500) << "the template's model";

    auto noLink = Accepted("obj_list_no_link");
    ASSERT_TRUE(noLink) << "link 65535 asks for id -1, whose default record is there";
    EXPECT_EQ(noLink->model, 500);
    EXPECT_TRUE(noLink->name.Empty());
    EXPECT_FALSE(noLink->members);

    // The NPC list of the same manager: the live launch mode and the list language.
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<NpcType> npc = *manager->Npcs()->Get(FixtureId(test::NpcListFixtures(), "npc_options"), &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->modeFlag, 1);
    EXPECT_EQ(npc->attackOptionIndex, 0);
    EXPECT_EQ(npc->examineOptionIndex, 1);
    EXPECT_EQ(npc->firstOptionIndex, 2);
    std::shared_ptr<NpcType> full = *manager->Npcs()->Get(FixtureId(test::NpcListFixtures(), "npc_full"), &status);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->overlayIconId, 70000);
    std::shared_ptr<NpcType> talk =
        *manager->Npcs()->Get(FixtureId(test::NpcListFixtures(), "npc_options_150"), &status);
    ASSERT_TRUE(talk);
    EXPECT_EQ(talk->options[0].View(), "Talk-to") << "the manager's option flag is set";
}

TEST_F(NpcObjListsTest, StackCountsPickTheLastSlotTheyReach)
{
    Load(CachingMode::GroupLoad, true);
    auto stacks = Accepted("obj_list_stacks");
    ASSERT_TRUE(stacks);
    const std::pair<int32_t, int32_t> cases[] = {{0, 30}, {1, 30}, {2, 11}, {3, 11}, {4, 11}, {5, 12}, {1000, 12}};
    for (const auto& [count, id] : cases) {
        const ObjType* shown = stacks->GetStackVariant(count);
        ASSERT_NE(shown, nullptr) << count;
        EXPECT_EQ(shown->Id(), id) << count;
    }
    EXPECT_EQ(stacks->GetStackVariant(1), stacks.get());
    auto plain = Accepted("obj_list_pair0");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetStackVariant(1000), plain.get()) << "no slots: the object itself";
}

TEST_F(NpcObjListsTest, ChainsBackToARecordAndMissingTemplatesMakeItMissing)
{
    Load(CachingMode::GroupLoad, true);
    for (const char* name : {"obj_list_self", "obj_list_cycle_a", "obj_list_cycle_b", "obj_list_absent"}) {
        SCOPED_TRACE(name);
        const bool output = Logger::Instance().OutputEnabled();
        Logger::Instance().SetOutputEnabled(true);
        testing::internal::CaptureStderr();
        const ArchiveStatus* status = nullptr;
        EXPECT_FALSE(Get(Obj(name), &status));
        const std::string log = testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(output);
        EXPECT_EQ(status, ArchiveStatus::Missing);
        EXPECT_NE(log.find("Definition refused: ObjType " + std::to_string(Obj(name))), std::string::npos) << log;
        // Asked again, the same answer: no record was kept.
        EXPECT_FALSE(Get(Obj(name), &status));
        EXPECT_EQ(status, ArchiveStatus::Missing);
    }
    EXPECT_TRUE(Accepted("obj_list_template")) << "the template itself is fine";
}

TEST_F(NpcObjListsTest, ATemplateNotLoadedYetAnswersPendingAndTheRecordIsAcceptedOnceItIs)
{
    // Objects cached one by one; the group of the template (19/1) is held back until released.
    Load(CachingMode::Cache, true, {"--hold", "19/1"});
    auto* provider = static_cast<TypeCacheProvider<ObjType>*>(manager->Objects()->Provider());
    EXPECT_EQ(provider->Budget(), 368);
    EXPECT_EQ(provider->Remaining(), 368);
    const int32_t id = Obj("obj_list_later");
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(TickUntil([&] {
        (void)Get(id, &status);
        return content.Has("fault hold 19/1");
    }));
    for (int i = 0; i < 20; ++i) {
        store->Tick();
        EXPECT_FALSE(Get(id, &status));
        EXPECT_EQ(status, ArchiveStatus::Pending);
    }
    EXPECT_FALSE(provider->Holds(id)) << "a record waiting for its template is not kept";
    ASSERT_EQ(kill(content.Pid(), SIGUSR1), 0);
    std::shared_ptr<ObjType> record;
    ASSERT_TRUE(TickUntil([&] {
        record = Get(id, &status);
        return record != nullptr;
    }));
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(record->model, 500);
    EXPECT_EQ(record->name.View(), "Shield");
    EXPECT_TRUE(provider->Holds(id));
    EXPECT_TRUE(provider->Holds(256)) << "the template came through the same provider";
}

TEST_F(NpcObjListsTest, WithoutMembersContentMembersObjectsAreStrippedUntilTheFlagChanges)
{
    Load(CachingMode::GroupLoad, false);
    EXPECT_FALSE(manager->Objects()->OptionFlag());
    auto members = Accepted("obj_list_members");
    ASSERT_TRUE(members);
    EXPECT_TRUE(members->members);
    EXPECT_EQ(Ground(*members), (std::vector<std::string>{"", "", "Take", "", "", "Examine"}));
    EXPECT_EQ(Inventory(*members), (std::vector<std::string>{"", "", "", "", "Drop"}));
    EXPECT_TRUE(members->idList132.Empty());
    EXPECT_FALSE(members->flag65);
    EXPECT_EQ(members->byte115, 0);
    EXPECT_FALSE(members->flag15);
    EXPECT_EQ(Keys(*members), (std::vector<int32_t>{3})) << "parameter 1 is removable, 3 is not";
    EXPECT_EQ(members->name.View(), "Cape") << "the name stays";

    auto removable = Accepted("obj_list_members_removable");
    ASSERT_TRUE(removable);
    EXPECT_FALSE(removable->Params()) << "a map the removal emptied is dropped";

    auto unknown = Accepted("obj_list_members_unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(Keys(*unknown), (std::vector<int32_t>{4, 5})) << "removal stops at 4, which has no definition";

    auto free = Accepted("obj_list_free");
    ASSERT_TRUE(free);
    EXPECT_EQ(Ground(*free), (std::vector<std::string>{"Wear", "", "Take", "", "", "Examine"}));
    EXPECT_EQ(Inventory(*free), (std::vector<std::string>{"Wield", "", "", "", "Drop"}));
    EXPECT_EQ(Ints(free->idList132), (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(free->flag65);
    EXPECT_EQ(free->byte115, 3);
    EXPECT_TRUE(free->flag15);
    EXPECT_EQ(Keys(*free), (std::vector<int32_t>{1, 3}));

    // A members link makes the completed record a members object too.
    auto pair0 = Accepted("obj_list_pair0");
    ASSERT_TRUE(pair0);
    EXPECT_TRUE(pair0->members);
    EXPECT_EQ(Ground(*pair0), (std::vector<std::string>{"", "", "Take", "", "", "Examine"}));

    const ArchiveStatus* status = nullptr;
    std::shared_ptr<NpcType> talk =
        *manager->Npcs()->Get(FixtureId(test::NpcListFixtures(), "npc_options_150"), &status);
    ASSERT_TRUE(talk);
    EXPECT_TRUE(talk->options[0].Empty()) << "the NPC list has the manager's flag too";

    // The last record asked for is a stripped members object; the flag changes through the
    // manager, the list is cleared and decodes afresh.
    members = Accepted("obj_list_members");
    members.reset();
    manager->SetOptionFlag(true);
    EXPECT_TRUE(manager->Objects()->OptionFlag());
    EXPECT_TRUE(manager->Npcs()->DecoderFlag());
    auto after = Accepted("obj_list_members");
    ASSERT_TRUE(after);
    EXPECT_EQ(Ground(*after), (std::vector<std::string>{"Wear", "", "Take", "", "", "Examine"}));
    EXPECT_EQ(Ints(after->idList132), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(Keys(*after), (std::vector<int32_t>{1, 3}));
}

}  // namespace
}  // namespace mrv
