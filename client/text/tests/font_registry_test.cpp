// The font registry: 64 entries in least-recently-used order, keys of font id and load
// context, the eviction of fonts not asked for in 1,500 ticks, and a bitmap font whose sprite
// the content server holds back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"

namespace mrv {
namespace {

// Decodes a record into a face that fonts can share. The size check keeps memcpy away from the
// null pointer an empty vector may return. The test that reads its record from disk therefore
// checks for an empty one itself.
std::shared_ptr<FontFace> FaceOf(const std::vector<uint8_t>& bytes, int32_t id)
{
    PacketT record(bytes.size());
    if (!bytes.empty()) std::memcpy(record.Data(), bytes.data(), bytes.size());
    auto face = std::make_shared<FontFace>();
    EXPECT_TRUE(face->Decode(id, record));
    return face;
}

// FreeType faces for every id asked for (a FreeType face needs no sprite).
FontRegistry::FaceSource FreeTypeFaces(std::map<int32_t, std::shared_ptr<FontFace>>& made)
{
    // The map is captured by reference, so it has to outlive the registry; the tests declare it
    // first for that reason.
    return [&made](int32_t id) -> std::shared_ptr<FontFace> {
        if (id < 0) return nullptr;
        // Indexing adds an empty entry for a new id, which the next line fills. Later requests for
        // the id get the same face, which lets the tests tell a new font from a new face.
        auto& face = made[id];
        if (!face) face = FaceOf({2, 0, 0, 0, 0, 13}, id);
        return face;
    };
}

TEST(FontRegistry, SixtyFiveKeysKeepSixtyFourAndTheFirstGoesEvenWhileHeld)
{
    std::map<int32_t, std::shared_ptr<FontFace>> faces;
    FontRegistry registry(nullptr, nullptr, FreeTypeFaces(faces));
    const std::shared_ptr<Font> first = registry.GetFont(0, nullptr);
    ASSERT_NE(first, nullptr);
    // Ids 0 to 63 fill all 64 places, with id 0 the longest unused.
    for (int32_t id = 1; id < 64; ++id) ASSERT_NE(registry.GetFont(id, nullptr), nullptr);
    EXPECT_EQ(registry.FontCount(), 64u);
    const std::shared_ptr<Font> last = registry.GetFont(64, nullptr);
    EXPECT_EQ(registry.FontCount(), 64u);
    // The one reference left is this test's own. Holding a font does not protect it from the size
    // limit, unlike the eviction by ticks.
    EXPECT_EQ(first.use_count(), 1) << "the registry let go of the least recently used";
    // The old font is still held here, so the new one cannot get the same address and the
    // comparison is meaningful.
    EXPECT_NE(registry.GetFont(0, nullptr), first) << "asked again: a new font";
    EXPECT_EQ(registry.GetFont(64, nullptr), last);
    EXPECT_EQ(registry.GetFont(-5, nullptr), nullptr) << "no face";
    registry.Clear();
    EXPECT_EQ(registry.FontCount(), 0u);
    // Clear drops the registry's references, but a font held elsewhere lives on.
    EXPECT_EQ(last.use_count(), 1);
}

TEST(FontRegistry, EvictUnusedDropsAFontAt1500TicksOnlyWhenUnheld)
{
    std::map<int32_t, std::shared_ptr<FontFace>> faces;
    FontRegistry registry(nullptr, nullptr, FreeTypeFaces(faces));
    // Each call moves the tick on by one, so the fonts below are first asked for at a tick other
    // than 0.
    for (int i = 0; i < 7; ++i) registry.EvictUnused();
    const uint64_t t = registry.Tick();
    std::shared_ptr<Font> held = registry.GetFont(1, nullptr);  // front of the list, held here
    // A weak pointer watches the font without holding it; the shared pointer returned by GetFont
    // is gone at the end of this statement.
    std::weak_ptr<Font> unheld = registry.GetFont(2, nullptr);
    for (uint64_t i = 0; i < FontRegistry::kUnusedTicks - 1; ++i) registry.EvictUnused();
    EXPECT_EQ(registry.Tick(), t + 1499);
    EXPECT_FALSE(unheld.expired()) << "1,499 ticks ago stays";
    // This call brings the age to 1500. Both fonts are equally old, and only the one without an
    // outside holder goes.
    registry.EvictUnused();
    EXPECT_EQ(registry.Tick(), t + 1500);
    EXPECT_TRUE(unheld.expired()) << "the held entry before it did not stop the walk";
    EXPECT_EQ(registry.FontCount(), 1u);
    // The held font is still registered under its key, so asking again returns it and makes no
    // second one.
    EXPECT_EQ(registry.GetFont(1, nullptr), held);
}

TEST(FontRegistry, LoadContextsKeyTheirOwnFonts)
{
    std::map<int32_t, std::shared_ptr<FontFace>> faces;
    FontRegistry registry(nullptr, nullptr, FreeTypeFaces(faces));
    auto a = std::make_shared<TextureLoadContext>(TextureLoadContext{3, nullptr});
    auto b = std::make_shared<TextureLoadContext>(TextureLoadContext{4, nullptr});
    auto late = std::make_shared<TextureLoadContext>(TextureLoadContext{32767, nullptr});
    auto zero = std::make_shared<TextureLoadContext>(TextureLoadContext{0, nullptr});
    const std::shared_ptr<Font> plain = registry.GetFont(9, nullptr);
    const std::shared_ptr<Font> inA = registry.GetFont(9, a);
    const std::shared_ptr<Font> inB = registry.GetFont(9, b);
    EXPECT_NE(plain, inA);
    EXPECT_NE(inA, inB);
    // The same id and context find the existing font, so this request adds no entry to the count
    // at the end.
    EXPECT_EQ(registry.GetFont(9, a), inA);
    EXPECT_EQ(inA->Face(), inB->Face()) << "one face";
    // Keys that a 32-bit (id | (n + 1) << 16) would fold together stay apart.
    const std::shared_ptr<Font> high = registry.GetFont(65536, nullptr);
    // Folded into 32 bits, id 0 in context 0 would be 0 | (0 + 1) << 16 = 65536, the very number
    // of id 65536 without a context.
    const std::shared_ptr<Font> zeroContext = registry.GetFont(0, zero);
    EXPECT_NE(high, zeroContext);
    // For this context, (32767 + 1) << 16 is 2147483648, one more than a signed 32-bit integer can
    // hold.
    EXPECT_NE(registry.GetFont(1, late), nullptr);
    // Font 9 three times (plain, a and b), then 65536, 0 in context zero and 1 in context late.
    EXPECT_EQ(registry.FontCount(), 6u);
}

// Font 101 of the standard set (type 1, sprite 101) while the content server holds back
// group 8/101, then after it lets it go.
TEST(FontRegistryServed, ABitmapFontWaitsForItsSprite)
{
    std::ifstream in(std::string(MRV_CONTENT_STANDARD_DIR) + "/files/58/101/0", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(record.empty());
    const std::shared_ptr<FontFace> face = FaceOf(record, 101);
    ASSERT_EQ(face->Type(), FontFace::kBitmapFontWithTexture);
    ASSERT_EQ(face->SourceId(), 101);

    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--hold", "8/101"}));
    test::StoreWithWorker harness(server);
    FontRegistry registry(nullptr, harness.store.get(),
                          [&](int32_t id) { return id == 101 ? face : std::shared_ptr<FontFace>(); });
    // The server's log shows that the request has reached it and is being held. Without this
    // check, a null font could simply mean that nothing had been sent yet.
    auto held = [&] {
        for (const std::string& line : server.LogLines()) {
            if (line.find("fault hold 8/101") != std::string::npos) return true;
        }
        return false;
    };
    // The predicate calls GetFont on every try because that call is what asks for the sprite. If a
    // font came back at this stage, the condition would stay false and the wait would fail.
    ASSERT_TRUE(harness.TickUntil([&] { return registry.GetFont(101, nullptr) == nullptr && held(); }));
    for (int i = 0; i < 50; ++i) {
        harness.Tick();
        ASSERT_EQ(registry.GetFont(101, nullptr), nullptr) << "while the group is held";
    }
    // The signal makes the server let the held group go. Its delivery is asynchronous, so the font
    // is waited for and not expected at once.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(harness.TickUntil([&] { return registry.GetFont(101, nullptr) != nullptr; }));
    EXPECT_EQ(registry.GetFont(101, nullptr)->Face(), face);
}

}  // namespace
}  // namespace mrv
