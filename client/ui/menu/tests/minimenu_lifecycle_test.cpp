// The menu object: its descriptors and handlers, the texts and Cancel of each main-state change,
// the clears, the entry and group pools, and the sprite cache.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "client/ui/menu/tests/MenuTestSupport.h"

namespace mrv {
namespace {

// The copies the action list declares, by hand: copy -> source.
const std::vector<std::pair<int32_t, int32_t>> kCopies = {
    {1007, 57}, {9, 2009},  {10, 2010}, {11, 2011}, {12, 2012}, {13, 2013}, {1003, 3003}, {2044, 44}, {2045, 45},
    {2046, 46}, {2047, 47}, {2048, 48}, {2049, 49}, {2050, 50}, {2051, 51}, {2052, 52},   {2053, 53}};

// The action list is shared by the whole process, and a menu lends it its handlers for as long as
// the menu lives. The test therefore reads the plain data first, then the handlers inside a scope
// with a menu, and again after that scope.
TEST(MinimenuLifecycle, SixtyThreeDescriptorsSeventeenOfThemCopies)
{
    // A set, so that two descriptors with the same id would bring the count below 63.
    std::set<int32_t> ids;
    std::vector<std::pair<int32_t, int32_t>> copies;
    for (const MinimenuAction& a : MinimenuActions()) {
        ids.insert(a.m_id);
        if (a.m_copyOf != 0) copies.emplace_back(a.m_id, a.m_copyOf);
    }
    EXPECT_EQ(ids.size(), 63u);
    // Both sides are sorted, which leaves the order of the action list free to change.
    std::sort(copies.begin(), copies.end());
    auto want = kCopies;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(copies, want);
    // Subject kinds of a few of every row of the kind table.
    const std::vector<std::pair<int32_t, int32_t>> kinds = {{23, 0},   {1006, 0}, {57, 1}, {1007, 1}, {1004, 2},
                                                            {1002, 3}, {3003, 4}, {53, 7}, {16, 8},   {1012, 9}};
    for (auto [id, kind] : kinds) EXPECT_EQ(GetMinimenuAction(id).m_subjectKind, kind) << id;
    EXPECT_STREQ(MinimenuActionName(23), "walk here");
    EXPECT_STREQ(MinimenuActionName(4242), "");
    EXPECT_EQ(FindMinimenuAction(4242), nullptr);

    {
        Minimenu menu(nullptr);
        std::set<const void*> distinct;
        for (const MinimenuAction& a : MinimenuActions()) {
            ASSERT_TRUE(bool(a.m_handler)) << a.m_id;
            if (a.m_copyOf == 0) distinct.insert(&a);
        }
        // Copies are left out: 63 descriptors less 17 copies leave 46.
        EXPECT_EQ(distinct.size(), 46u);
    }
    // The handlers held the menu: gone with it.
    for (const MinimenuAction& a : MinimenuActions()) EXPECT_FALSE(bool(a.m_handler)) << a.m_id;
}

TEST(MinimenuLifecycle, EachMainStateChangeRebuildsCancelInTheLanguage)
{
    test::MenuTestHost host;
    Minimenu menu(nullptr, &host);
    menu.OnMainStateChange(0, 10);
    ASSERT_EQ(menu.Entries().size(), 1u);
    EXPECT_EQ(menu.Entries()[0]->m_verb, "Cancel");
    EXPECT_EQ(menu.Entries()[0]->ActionId(), 1006);
    EXPECT_EQ(menu.WalkHereText(), "Walk here");

    // A language change waits for the next main-state change, also a repeated one.
    host.language = 1;
    // A full clear puts back the Cancel entry made at the last main-state change, so its text is
    // still the English one.
    menu.Clear(true);
    EXPECT_EQ(menu.Entries()[0]->m_verb, "Cancel");
    // From 10 to 10 is no change of state, yet the call still rebuilds the texts and Cancel.
    menu.OnMainStateChange(10, 10);
    EXPECT_EQ(menu.Entries()[0]->m_verb, "Abbrechen");
    EXPECT_STREQ(menu.CurrentTexts().separator, ": ");
    EXPECT_EQ(menu.WalkHereText(), "Hierhin gehen");
    host.language = 6;
    menu.OnMainStateChange(10, 20);
    EXPECT_EQ(menu.Entries()[0]->m_verb, "Cancelar");
    EXPECT_STREQ(menu.CurrentTexts().chooseOption, "Seleccionar opci\xC3\xB3n");
    host.language = 4;
    menu.OnMainStateChange(20, 20);
    EXPECT_EQ(menu.Entries()[0]->m_verb, "") << "column 4 is empty";
}

TEST(MinimenuLifecycle, PartialClearKeepsTheKeptListsFullClearEmptiesThem)
{
    test::MenuTestHost host;
    Minimenu menu(nullptr, &host);
    menu.OnMainStateChange(0, 30);
    MinimenuAction& walk = GetMinimenuAction(23);
    // The fourth argument from the end marks an entry as kept and the one before the priority as
    // secondary. "Walk here" is kept, "Face" is kept and secondary, and "Other" is neither.
    menu.AddEntry("Walk here", "", -1, walk, nullptr, 0, 0, 3200, 3200, true, false, -1, false, true, nullptr, false, 3);
    menu.AddEntry("Face", "x", -1, walk, nullptr, 0, 0, 1, 1, true, false, -1, false, true, nullptr, true, 3);
    menu.AddEntry("Other", "y", -1, walk, nullptr, 0, 0, 1, 1, true, false, -1, false, false, nullptr, false, 3);
    // Cancel, "Walk here" and "Other"; "Face" went to the secondary list instead.
    EXPECT_EQ(menu.Entries().size(), 3u);
    EXPECT_EQ(menu.KeptEntries().size(), 1u);
    EXPECT_EQ(menu.KeptSecondaryEntries().size(), 1u);

    menu.Clear(false);
    ASSERT_EQ(menu.Entries().size(), 1u);
    // Compares the pointers: the clear keeps the same Cancel object and does not make a new one.
    EXPECT_EQ(menu.Entries()[0], menu.CancelEntry());
    EXPECT_TRUE(menu.SecondaryEntries().empty());
    EXPECT_EQ(menu.KeptEntries().size(), 1u);
    EXPECT_EQ(menu.KeptSecondaryEntries().size(), 1u);
    ASSERT_EQ(menu.GroupOrder().size(), 1u);

    menu.RefileKeptEntries();
    // Cancel and "Walk here": "Other" was not kept, so refiling cannot bring it back.
    EXPECT_EQ(menu.Entries().size(), 2u);
    EXPECT_EQ(menu.SecondaryEntries().size(), 1u);

    menu.Clear(true);
    ASSERT_EQ(menu.Entries().size(), 1u);
    EXPECT_EQ(menu.Entries()[0], menu.CancelEntry());
    EXPECT_TRUE(menu.KeptEntries().empty());
    EXPECT_TRUE(menu.KeptSecondaryEntries().empty());
}

TEST(MinimenuLifecycle, PoolsSpillToTheHeapAndTakeReleasesFromAnyThread)
{
    SharedObjectPool<MinimenuEntry>& entries = MinimenuEntryPool();
    SharedObjectPool<MinimenuGroup>& groups = MinimenuGroupPool();
    // The pools are shared by every menu in the process, so the exact counts below hold only if no
    // earlier test left an entry alive.
    const int32_t pooledBefore = entries.PooledLive();
    ASSERT_EQ(pooledBefore, 0) << "no entry outlives its test";
    // No main-state change is run here, so no Cancel entry takes a slot and the 129 entries split
    // exactly into 128 and 1.
    Minimenu menu(nullptr);
    std::vector<std::shared_ptr<MinimenuEntry>> live;
    for (int32_t i = 0; i < 129; ++i) live.push_back(menu.CreateEntry());
    // With kPlain set the pool hands out everything from the heap, so the slot checks apply to the
    // other mode alone.
    if (SharedObjectPool<MinimenuEntry>::kPlain) {
        EXPECT_EQ(entries.HeapLive(), 129);
    } else {
        EXPECT_EQ(entries.PooledLive(), 128);
        EXPECT_EQ(entries.HeapLive(), 1);
        EXPECT_TRUE(entries.InPool(live[127].get()));
        EXPECT_FALSE(entries.InPool(live[128].get())) << "the 129th comes from the heap";
        // A released pooled slot is the next one handed out.
        const int32_t slot = entries.UnitIndex(live[5].get());
        live[5].reset();
        live[5] = menu.CreateEntry();
        EXPECT_EQ(entries.UnitIndex(live[5].get()), slot);
    }

    std::vector<std::shared_ptr<MinimenuGroup>> made;
    for (int32_t i = 0; i < 49; ++i) made.push_back(groups.Create("g"));
    if (!SharedObjectPool<MinimenuGroup>::kPlain) {
        EXPECT_EQ(groups.PooledLive(), 48);
        EXPECT_EQ(groups.HeapLive(), 1);
        EXPECT_FALSE(groups.InPool(made[48].get()));
    }

    // Four threads drop their quarter of each.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        std::vector<std::shared_ptr<MinimenuEntry>> mine;
        std::vector<std::shared_ptr<MinimenuGroup>> myGroups;
        // Moving leaves the thread as the sole owner, so the release really happens there. Every
        // fourth index goes to one thread: thread 0 takes 0, 4, up to 128 and with it the heap
        // entry, 33 in all, while the others take 32.
        for (size_t i = size_t(t); i < live.size(); i += 4) mine.push_back(std::move(live[i]));
        for (size_t i = size_t(t); i < made.size(); i += 4) myGroups.push_back(std::move(made[i]));
        threads.emplace_back([m = std::move(mine), g = std::move(myGroups)]() mutable {
            m.clear();
            g.clear();
        });
    }
    // The counts are final only once every thread has ended.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(entries.PooledLive(), 0);
    EXPECT_EQ(entries.HeapLive(), 0);
    EXPECT_EQ(groups.PooledLive(), 0);
    EXPECT_EQ(groups.HeapLive(), 0);
    // The threads release in no fixed order, so this checks the pool's bookkeeping after an
    // arbitrary mix of returns.
    EXPECT_TRUE(entries.OrderIsInverse());
}

TEST(MinimenuLifecycle, SpriteCacheEvictsTheLeastRecentlyUsedAndAgesOnlyUnheldOnes)
{
    test::MenuTestHost host;
    Minimenu menu(nullptr, &host);
    menu.OnMainStateChange(0, 30);
    // Sprite 1 is held elsewhere; 1 to 20 fill the cache, 1 used again last but one.
    TextureHandle held;
    for (int32_t id = 1; id <= 20; ++id) menu.GetSprite(id);
    // The second use makes sprite 1 the newest, which leaves 2 as the oldest when 21 needs a place
    // in the full cache of 20.
    menu.GetSprite(1);
    EXPECT_EQ(menu.SpriteCacheSize(), 20u);
    EXPECT_EQ(host.textureRequests, 20) << "a hit asks for nothing";
    menu.GetSprite(21);
    EXPECT_EQ(menu.SpriteCacheSize(), 20u);
    EXPECT_FALSE(menu.SpriteCached(2)) << "sprite 2 was the least recently used";
    EXPECT_TRUE(menu.SpriteCached(1));

    // A texture held by someone else is evicted all the same when it is the oldest.
    menu.ClearSpriteCache();
    host.textureRequests = 0;
    menu.GetSprite(100);
    // The cache's handle of 100, shared out through a second request for the same id.
    held = host.GetSpriteTexture(100);
    // Twenty more ids after 100 make 21, one more than the cache holds, so 100 has to go although
    // `held` still refers to its texture.
    for (int32_t id = 101; id <= 120; ++id) menu.GetSprite(id);
    EXPECT_FALSE(menu.SpriteCached(100));

    // Ageing: past 199 builds, only what nothing else holds goes. Textures that are not ready
    // read as the empty handle.
    menu.ClearSpriteCache();
    const TextureHandle& first = menu.GetSprite(7);
    EXPECT_EQ(first, nullptr) << "no image yet: the empty texture";
    menu.GetSprite(8);
    const TextureHandle keep = host.GetSpriteTexture(8);
    // Sprite 7 survives 199 rounds and goes in the 200th; the two loops around the checks pin that
    // limit from both sides.
    for (int32_t i = 0; i < 199; ++i) menu.AgeSpriteCache();
    EXPECT_TRUE(menu.SpriteCached(7));
    EXPECT_TRUE(menu.SpriteCached(8));
    menu.AgeSpriteCache();
    EXPECT_FALSE(menu.SpriteCached(7)) << "aged 200 and held by the cache alone";
    EXPECT_TRUE(menu.SpriteCached(8)) << "still held elsewhere";
}

TEST(MinimenuLifecycle, StylesAndTheirReset)
{
    Minimenu menu(nullptr);
    EXPECT_EQ(menu.Style(), menu.DefaultStyle());
    MinimenuStyle* oldFramed = menu.ScriptStyle();
    // Replaces the framed style while the plain one is selected, so the selection must not move.
    menu.ResetScriptStyle();
    EXPECT_EQ(menu.Style(), menu.DefaultStyle()) << "the plain style in use stays";
    EXPECT_NE(menu.ScriptStyle(), nullptr);
    menu.SelectStyle(true);
    EXPECT_EQ(menu.Style(), menu.ScriptStyle());
    // Now the framed style is the selected one, so the selection has to follow the replacement and
    // not stay on the old object.
    menu.ResetScriptStyle();
    EXPECT_EQ(menu.Style(), menu.ScriptStyle()) << "the new framed style takes over";
    (void)oldFramed;
    EXPECT_EQ(menu.Style()->m_layout[2], 31);
}

}  // namespace
}  // namespace mrv
