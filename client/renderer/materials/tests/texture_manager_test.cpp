// The texture manager over the real archive store and content worker, from the loopback
// content server serving a sprite archive the content packer wrote: sprites become ready in
// a page whose pixels (read back from GL) equal python3's decode of the packer's records with
// the border, outline and shadow rules; ids, run-time textures, pins, the pending list, the
// reset and the refusal of textures larger than a page.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/PackedStoreTest.h"

namespace mrv {
namespace {

// This must stay equal to the archive id in SpriteManifest and to the "/files/8/" folder that
// Expect passes to python3; BindArchive, the packer input and the expected pixels then speak of
// the same sprites.
constexpr uint32_t kSpriteArchive = 8;

// Sprites 1 (palette, a black colour, transparent corners), 2 (column order with an alpha
// plane), 4 (direct colour with alpha) and 5 (direct colour, 5 x 4, the largest).
std::string SpriteManifest()
{
    std::string big;
    // Twenty pixels fill the 5 x 4 frame of sprite 5. Masking with 255 keeps every channel to two
    // hex digits, so each pixel is exactly six: i = 0 gives 000703 and i = 1 gives 0d244a.
    for (int i = 0; i < 20; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", (i * 13) & 255, (i * 29 + 7) & 255, (i * 71 + 3) & 255);
        big += hex;
    }
    // The raw string is cut in two so that the generated pixels can be spliced into sprite 5.
    // Every group holds one file, which is why Expect can always ask for file 0. The counts of
    // indices and colours must match the frame sizes: 3 x 2 takes six indices, for example.
    return R"({"archiveCount": 61, "archives": [{"id": 8, "groups": [
        {"id": 1, "files": [{"sprite": {"layout": "palette", "canvas": [6, 5], "palette": ["ff0000", "00ff00", "000000"],
            "frames": [{"left": 1, "top": 1, "width": 3, "height": 2, "indices": "00 01 02 03 01 00"}]}}]},
        {"id": 2, "files": [{"sprite": {"layout": "palette", "canvas": [2, 2], "palette": ["102030", "405060", "708090"],
            "frames": [{"width": 2, "height": 2, "columns": true, "indices": "01 02 03 00", "alpha": "ff fe 80 ff"}]}}]},
        {"id": 4, "files": [{"sprite": {"layout": "direct", "width": 2, "height": 1, "alpha": true,
            "frames": [{"rgb": "102030 405060", "alpha": "ff 00"}]}}]},
        {"id": 5, "files": [{"sprite": {"layout": "direct", "width": 5, "height": 4,
            "frames": [{"rgb": ")" + big + R"("}]}}]}]}]})";
}

// One parsed answer of sprite_expect.py. The placed size is that of the whole rectangle on the
// page, which differs from the decoded frame once a border is added; rgba covers the placed size
// at four bytes a pixel.
struct Expected {
    int32_t width = 0, height = 0;  // the decoded frame
    int32_t placedWidth = 0, placedHeight = 0;
    std::vector<uint8_t> rgba;
};

class TextureManagerTest : public test::PackedStoreTest<SpriteManifest> {
protected:
    void SetUp() override
    {
        test::PackedStoreTest<SpriteManifest>::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the next line would go on to use a harness that may not have been set up.
        if (HasFatalFailure()) return;
        manager.BindArchive(&manager, harness->store.get(), Archive(kSpriteArchive));
    }
    void TearDown() override
    {
        // The manager is a member and outlives TearDown, so its pages are dropped by hand here,
        // before the base fixture takes its own state down.
        manager.ResetPages();
        test::PackedStoreTest<SpriteManifest>::TearDown();
    }

    // Ticks the store and retries the pending list until the entry is ready.
    bool WaitReady(const TextureHandle& entry)
    {
        // Each round retries the pending list before it looks at the entry, so a sprite whose data
        // has arrived can turn ready in that same round. Ticking alone would not place it.
        return harness->TickUntil([&] {
            manager.RetryPending();
            return entry->IsReady();
        });
    }
    // Asks for a texture and waits until it can be drawn. It uses EXPECT rather than ASSERT
    // because gtest's fatal checks need a function that returns void; the null test therefore
    // guards the wait by hand, and callers may get an empty handle back.
    TextureHandle Loaded(int64_t id)
    {
        TextureHandle entry = manager.GetTexture(id);
        EXPECT_NE(entry, nullptr);
        if (entry != nullptr) {
            EXPECT_TRUE(WaitReady(entry)) << "id " << id;
        }
        return entry;
    }
    // Builds the expected pixels for one variant by running the Python decoder on the packer's
    // file, so the comparison does not rest on the C++ decoder under test.
    Expected Expect(uint32_t sprite, int mode, uint32_t shadow)
    {
        char hex[16];
        // Six digits with leading zeros: 0x010203 becomes 010203, and no shadow becomes 000000.
        std::snprintf(hex, sizeof hex, "%06x", shadow);
        const std::string out =
            Python("sprite_expect.py", root + "/files/8/" + std::to_string(sprite) + "/0 " + std::to_string(mode) + " " + hex);
        std::istringstream in(out);
        Expected e;
        std::string pixels;
        in >> e.width >> e.height >> e.placedWidth >> e.placedHeight >> pixels;
        e.rgba = FromHex(pixels);
        // Catches truncated output before the pixels are compared. The factors are widened first
        // so that the product is computed in size_t, and the script's whole output is printed on a
        // mismatch.
        EXPECT_EQ(e.rgba.size(), size_t(e.placedWidth) * size_t(e.placedHeight) * 4) << out;
        return e;
    }

    TextureManager manager;
};

// Texture ids are bit fields: the outline mode starts at bit 19 and the shadow colour at bit 21.
// Sprite 1 with mode 2 is 0x100001. The value is widened before the shift because a 24-bit colour
// moved up by 21 needs 45 bits. Both helpers only OR, so the field must still be zero in the id
// passed in.
int64_t WithOutline(int64_t id, int mode) { return id | (int64_t(mode) << 19); }
int64_t WithShadow(int64_t id, uint32_t colour) { return id | (int64_t(colour) << 21); }

TEST_F(TextureManagerTest, SpritesAndTheirVariantsLandOnThePageAsPythonDecodesThem)
{
    struct Case {
        uint32_t sprite;
        int mode;
        uint32_t shadow;
    };
    const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0},   {1, 1, 0},
                          {1, 2, 0}, {1, 0, 0x123456}, {4, 0, 0xA0B0C0}, {2, 2, 0x010203}};
    // Every handle is kept until the comparison is over, so that no entry is left without a
    // reference while its pixels are still to be checked.
    std::vector<TextureHandle> held;
    for (const Case& c : cases) held.push_back(Loaded(WithShadow(WithOutline(c.sprite, c.mode), c.shadow)));
    // All nine variants have to share one page, because the single read-back below serves every
    // case.
    ASSERT_EQ(manager.Pages().size(), 1u);
    const std::shared_ptr<TexturePage>& page = manager.Pages()[0];
    ASSERT_EQ(page->Size(), 4096);
    const std::vector<uint8_t> texels = test::ReadTextureRGBA(*page->PageTexture(), 0, 4096, 4096);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("sprite " + std::to_string(c.sprite) + " mode " + std::to_string(c.mode) + " shadow " +
                     std::to_string(c.shadow));
        const Expected e = Expect(c.sprite, c.mode, c.shadow);
        // Checked fatally, since the next line dereferences both the handle and its page.
        ASSERT_TRUE(held[i] != nullptr && held[i]->IsReady());
        const TextureSlotRecord& slot = held[i]->page->GetSlot(held[i]->slot);
        EXPECT_EQ(slot.width, e.width);
        EXPECT_EQ(slot.height, e.height);
        EXPECT_EQ(slot.border, 1);
        ASSERT_EQ(slot.rect.w, e.placedWidth);
        ASSERT_EQ(slot.rect.h, e.placedHeight);
        // The texture coordinate starts one texel inside the rectangle, past the border. Dividing
        // by 4096, a power of two, is exact in float, so plain equality is enough.
        EXPECT_EQ(slot.u, float(slot.rect.x + 1) / 4096.0f);
        std::vector<uint8_t> got;
        for (int32_t y = 0; y < slot.rect.h; ++y) {
            // Byte offset of one row of the rectangle within the full page: for a rectangle at x =
            // 10, y = 0, row 2 starts at (2 * 4096 + 10) * 4 = 32808. Rows are copied one at a
            // time because the page is far wider than the sprite.
            const size_t at = (size_t(slot.rect.y + y) * 4096 + size_t(slot.rect.x)) * 4;
            got.insert(got.end(), texels.begin() + std::ptrdiff_t(at),
                       texels.begin() + std::ptrdiff_t(at + size_t(slot.rect.w) * 4));
        }
        EXPECT_EQ(got, e.rgba);
    }
    // The palette sprite's margins come from its canvas: left 1, top 1, right 2, bottom 2.
    const TextureSlotRecord& first = held[0]->page->GetSlot(held[0]->slot);
    // The right margin is 6 - 1 - 3 = 2 and the bottom one 5 - 1 - 2 = 2. The extra parentheses
    // keep the macro from splitting the list at its commas.
    EXPECT_EQ(std::vector<int32_t>(first.margins, first.margins + 4), (std::vector<int32_t>{1, 1, 2, 2}));
}

TEST_F(TextureManagerTest, IdsWithoutATextureGiveEmptyHandlesAndRunTimeIdsCountDown)
{
    EXPECT_EQ(manager.GetTexture(-1), nullptr);
    // An id with the group bit is not fetched from the sprite archive: it gives nothing until
    // somebody reserves it, and asking for it must not leave an entry on the pending list.
    const int64_t icon = texture_id::kGroupBit | 77;
    EXPECT_EQ(manager.GetTexture(icon), nullptr);
    EXPECT_TRUE(manager.Pending().empty());

    const TextureHandle reserved = manager.ReserveTexture(icon, 32, 32);
    ASSERT_NE(reserved, nullptr);
    EXPECT_TRUE(reserved->IsReady());
    EXPECT_EQ(manager.GetTexture(icon), reserved);
    EXPECT_EQ(reserved->page->Size(), TextureManager::kGroup1PageSize);

    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x7F);
    const TextureHandle a = manager.CreateTexture(pixels.data(), 4, 4, 0, {});
    const TextureHandle b = manager.CreateTexture(pixels.data(), 4, 4, 0, {1, 2, 3, 4, 5});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Run-time ids count down from -2, because -1 already means no texture.
    EXPECT_EQ(a->id, -2);
    EXPECT_EQ(b->id, -3);
    EXPECT_TRUE(a->IsReady());
    EXPECT_EQ(b->page->GetSlot(b->slot).margins[3], 4);
    EXPECT_TRUE(manager.Pending().empty()) << "run-time textures never wait";

    // Without BindArchive a manager hands out no run-time textures either, even for valid pixels.
    TextureManager unbound;
    EXPECT_EQ(unbound.CreateTexture(pixels.data(), 4, 4, 0, {}), nullptr);

    // Larger than a page: refused without touching any page.
    const size_t pages = manager.Pages().size();
    // One texel wider than the 4096 page, with a buffer of the full size so that only the width is
    // at fault.
    std::vector<uint8_t> wide(size_t(4097) * 4, 0);
    EXPECT_EQ(manager.CreateTexture(wide.data(), 4097, 1, 0, {}), nullptr);
    // 1537 would fit a 4096 page; the refusal shows that the limit is taken from the page size of
    // the id's own group.
    EXPECT_EQ(manager.ReserveTexture(icon + 1, 1537, 8), nullptr);
    EXPECT_EQ(manager.Pages().size(), pages);
}

TEST_F(TextureManagerTest, IconSpritesAreReservedOnceUnderTheirKeys)
{
    // Object 995, outline 2, shadow 0x302020: an icon key (bit 17 set).
    const int64_t key = 0x604040A03E3;
    // The key splits as 0x3E3 = 995 in the low bits, 0x20000 for bit 17, 0x80000 in the outline
    // field from bit 19, and 0x302020 shifted up by 21. A reserved icon is ready at once, with no
    // tick or retry.
    const TextureHandle icon = manager.ReserveSprite(key);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->IsReady());
    EXPECT_EQ(manager.GetTexture(key), icon);
    EXPECT_EQ(manager.ReserveSprite(key), icon) << "a key keeps its one sprite";
    PageRect rect;
    ASSERT_TRUE(TextureManager::PixelRect(icon, rect));
    EXPECT_EQ(rect.w, TextureManager::kIconWidth);
    EXPECT_EQ(rect.h, TextureManager::kIconHeight);
    const TextureSlotRecord& slot = icon->page->GetSlot(icon->slot);
    EXPECT_EQ(slot.width, 36);
    EXPECT_EQ(slot.height, 32);
    EXPECT_EQ(icon->page->Size(), TextureManager::kGroup1PageSize);

    // A second icon takes another place of the same page.
    const TextureHandle other = manager.ReserveSprite(key + 1);
    PageRect second;
    ASSERT_TRUE(TextureManager::PixelRect(other, second));
    // Adding 1 to the key changes only the object number, to 996, so this is a new key with the
    // same outline and shadow.
    EXPECT_EQ(other->page, icon->page);
    EXPECT_FALSE(second == rect);

    // Not icon keys: sprites of the archive and no texture.
    EXPECT_EQ(manager.ReserveSprite(5), nullptr);
    // -1 has every bit set, bit 17 included, so it has to be turned away as the id of no texture
    // and not by the icon bit alone.
    EXPECT_EQ(manager.ReserveSprite(-1), nullptr);
    EXPECT_FALSE(TextureManager::PixelRect(nullptr, rect));
}

TEST_F(TextureManagerTest, AnUnloadedSpriteIsOneEntryAndPinsCountOncePerOwner)
{
    // Nothing ticks the store before the pin checks, so the sprite is still unloaded and both
    // calls must meet the same waiting entry.
    const TextureHandle first = manager.GetTexture(1);
    const TextureHandle second = manager.GetTexture(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager.Pending().size(), 1u);

    // The arguments are the owner, the sprite id and the value that goes into bit 18 of the
    // texture id. Pinning twice for one owner counts once, so a single ReleaseOwner undoes it;
    // releasing an owner without pins changes nothing.
    manager.PinForOwner(10, 1, 0);
    manager.PinForOwner(10, 1, 0);
    EXPECT_EQ(first->pinCount, 1);
    manager.PinForOwner(11, 1, 0);
    EXPECT_EQ(first->pinCount, 2);
    manager.ReleaseOwner(10);
    EXPECT_EQ(first->pinCount, 1);
    manager.ReleaseOwner(99);
    EXPECT_EQ(first->pinCount, 1);

    // A pinned sprite nobody holds stays pending and loads.
    const int64_t id = first->id;
    const TexturePage* none = nullptr;
    EXPECT_EQ(first->page.get(), none);
    ASSERT_TRUE(WaitReady(first));
    // Being ready and leaving the pending list are waited for separately, so the test does not
    // depend on both happening in the same pass.
    ASSERT_TRUE(harness->TickUntil([&] {
        manager.RetryPending();
        return manager.Pending().empty();
    }));
    EXPECT_EQ(manager.GetTexture(id), first);
    EXPECT_EQ(first->pinCount, 1);

    // A new entry counts the pins already made for its id.
    manager.PinForOwner(12, 5, 1);
    // The id is 5 | 1 << 18 = 0x40005, matching the pin made just above, before any entry for it
    // existed.
    const TextureHandle pinned = manager.GetTexture(int64_t(5) | (int64_t(1) << 18));
    EXPECT_EQ(pinned->pinCount, 1);
}

TEST_F(TextureManagerTest, AfterAResetSpritesComeBackLargestFirst)
{
    // The load order 4, 1, 5, 2 differs from the order by area, so the sorted result below cannot
    // come from load order. A braced list is evaluated left to right, which makes held[2] sprite
    // 5.
    std::vector<TextureHandle> held = {Loaded(4), Loaded(1), Loaded(5), Loaded(2)};
    const std::vector<uint8_t> pixels(2 * 2 * 4, 0x40);
    const TextureHandle runtime = manager.CreateTexture(pixels.data(), 2, 2, 0, {});
    manager.ResetPages();
    EXPECT_TRUE(manager.Pages().empty());
    EXPECT_FALSE(runtime->IsReady());
    // For a run-time entry that has lost its page, TestPlaced gives back the value passed in.
    EXPECT_TRUE(runtime->TestPlaced(true));
    EXPECT_FALSE(runtime->TestPlaced(false));
    // Areas with margins: sprite 5 is 5 x 4 = 20, sprite 1 is 6 x 5 = 30 with its canvas,
    // sprite 2 is 4, sprite 4 is 2.
    std::vector<int64_t> order;
    for (const TextureHandle& pending : manager.Pending()) order.push_back(pending->id);
    EXPECT_EQ(order, (std::vector<int64_t>{1, 5, 2, 4}));
    // The reset keeps the entries themselves: holders' handles stay valid and become ready again
    // in place.
    EXPECT_EQ(manager.GetTexture(5), held[2]);
    // One retry without a tick is enough, as the sprites were already loaded before the reset.
    manager.RetryPending();
    for (const TextureHandle& h : held) EXPECT_TRUE(h->IsReady()) << h->id;
    ASSERT_EQ(manager.Pages().size(), 1u);
    order.clear();
    // The page lists ids in the order they were placed, which shows that the retry followed the
    // pending order.
    for (const TexturePage::IdSlot& e : manager.Pages()[0]->IdList()) order.push_back(e.id);
    EXPECT_EQ(order, (std::vector<int64_t>{1, 5, 2, 4}));
    EXPECT_FALSE(runtime->IsReady()) << "run-time textures are made again by their holders";
}

}  // namespace
}  // namespace mrv
