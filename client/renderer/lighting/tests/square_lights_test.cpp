// Point lights of map squares: the standard set's light file through the real archive store
// from the loopback content server, single records and a cut file, all compared with
// light_reference.py (worked from the light record layout); the type presets and the equality.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/content/ArchiveStore.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/lighting/SquareLightFile.h"
#include "client/scene/world/tests/MapArchiveSupport.h"
#include "core/container/Packet.h"
#include "core/math/Colour.h"
#include "core/tests/LogCapture.h"

namespace mrv {
namespace {

// Reads the reference text into squares, single records and a cut file, then checks the decoded
// point lights against it. ReadReference parses the text, FromHex turns its hex into packets, and
// ExpectLight compares one decoded light with one text line, field by field. Single records go
// straight through PointLight::Decode, the cut file through DecodeSquareLights, and a whole square
// through LoadSquareLights on a store fed by a local server. A record's second string stays empty
// until its light line has been read, and the parser relies on that.
struct Reference {
    struct Square {
        int32_t x = 0, z = 0;
        std::vector<std::string> lights;
    };
    std::vector<Square> squares;
    std::vector<std::pair<std::string, std::string>> records;  // bytes, light line
    std::string cut;
};

// The meaning of a light line depends on what came before it: it goes to the last record if that
// one still has no line, otherwise to the last square. After "record, light, light" the second
// light therefore belongs to a square. A file that can't be opened gives an empty result, which
// the callers' size checks turn into a failure.
Reference ReadReference()
{
    Reference out;
    std::ifstream in(MRV_LIGHT_REFERENCE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "square") {
            Reference::Square square;
            words >> square.x >> square.z;
            out.squares.push_back(square);
        } else if (tag == "light" && !out.records.empty() && out.records.back().second.empty()) {
            out.records.back().second = line;
        } else if (tag == "light" && !out.squares.empty()) {
            out.squares.back().lights.push_back(line);
        } else if (tag == "record") {
            std::string hex;
            words >> hex;
            out.records.push_back({hex, ""});
        } else if (tag == "cut") {
            words >> out.cut;
        }
    }
    return out;
}

// Two digits make one byte, so "ff01" becomes 255 and 1; an odd last digit is ignored.
PacketT FromHex(const std::string& hex)
{
    PacketT packet(hex.size() / 2);
    for (size_t i = 0; i < hex.size() / 2; ++i) packet.Data()[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return packet;
}

// Checks a light against a reference line; the colour through the shared HSL table.
void ExpectLight(const PointLight& light, const std::string& line)
{
    SCOPED_TRACE(line);
    std::istringstream words(line);
    // Whole numbers are read as 64-bit values whatever the width of the light's field: extracting
    // into a byte-sized type would take a single character instead of a number.
    std::string tag;
    int64_t level, up, down, range, diameter, reach, type, waveform, base, amplitude, speed, phase, signedValue,
        animation, hsl, shadow, enabled;
    float x, height, z, intensity, falloff, wrap, factor;
    // The order here is the line's format and has to change together with the script that writes
    // it.
    words >> tag >> level >> up >> down >> x >> height >> z >> range >> diameter >> reach >> type >> waveform >> base >>
        amplitude >> speed >> phase >> signedValue >> animation >> hsl >> intensity >> falloff >> wrap >> shadow >>
        factor >> enabled;
    // Stops before missing or malformed values are compared. It leaves this function alone; the
    // caller goes on with its next light.
    ASSERT_FALSE(words.fail());
    EXPECT_EQ(light.level, level);
    EXPECT_EQ(light.extendsUp, up);
    EXPECT_EQ(light.extendsDown, down);
    // Floats are compared exactly, so the text must carry enough digits to read back as the same
    // float.
    EXPECT_EQ(light.x, x);
    EXPECT_EQ(light.height, height);
    EXPECT_EQ(light.z, z);
    EXPECT_EQ(light.range, range);
    EXPECT_EQ(light.diameter, diameter);
    EXPECT_EQ(light.reach, reach);
    EXPECT_EQ(light.type, type);
    EXPECT_EQ(light.waveform, waveform);
    EXPECT_EQ(light.base, base);
    EXPECT_EQ(light.amplitude, amplitude);
    EXPECT_EQ(light.speed, speed);
    EXPECT_EQ(light.phaseOffset, phase);
    EXPECT_EQ(light.signedParameter, signedValue);
    EXPECT_EQ(light.animationId, animation);
    EXPECT_EQ(light.colour, GetHslToRgbTable()[hsl]);
    EXPECT_EQ(light.intensity, intensity);
    EXPECT_EQ(light.falloffExponent, falloff);
    EXPECT_EQ(light.wrapFactor, wrap);
    EXPECT_EQ(light.castsShadow, shadow);
    EXPECT_EQ(light.factor, factor);
    EXPECT_EQ(light.enabled, enabled);
    // Whatever follows the fixed fields is the span list, which has no count of its own in the
    // line and ends where the words do.
    std::vector<uint32_t> spans;
    uint32_t span = 0;
    while (words >> span) spans.push_back(span);
    ASSERT_EQ(light.spans.Count(), spans.size());
    for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(light.spans[i], spans[i]) << "span " << i;
}

TEST(SquareLights, RecordsDecodeAsTheReferenceWorksThemOut)
{
    const Reference reference = ReadReference();
    ASSERT_EQ(reference.records.size(), 5u);
    for (const auto& [hex, line] : reference.records) {
        PacketT record = FromHex(hex);
        PointLight light;
        ASSERT_TRUE(light.Decode(record)) << hex;
        EXPECT_EQ(record.position, record.Size()) << "the whole record is consumed";
        ExpectLight(light, line);
    }
    // Hand-worked spot checks of the reference: radius 0 reaches 1144; radius 11 is not enabled;
    // column 30 of 21 becomes 20 with one tile; type byte FF is type 31 at phase 1792.
    EXPECT_NE(reference.records[0].second.find(" 256 1 1144 "), std::string::npos);
    EXPECT_NE(reference.records[2].second.find(" 5121 "), std::string::npos);
    PointLight empty;
    PacketT nothing;
    EXPECT_FALSE(empty.Decode(nothing));
    EXPECT_EQ(empty.level, -1) << "a stream without data leaves the light untouched";
}

TEST(SquareLights, PresetsFollowTheType)
{
    struct Case {
        int32_t type, waveform, base, amplitude, speed;
    };
    // Where the base is raised, base and amplitude add up to 2048, as in 1280 + 768 or 1792 + 256.
    // Types -1, 0, 17 and 31 share one plain preset.
    const Case cases[] = {{-1, 0, 0, 2048, 2048},   {0, 0, 0, 2048, 2048},    {2, 1, 0, 2048, 2048},
                          {5, 4, 0, 2048, 8192},    {6, 3, 1280, 768, 2048},  {9, 3, 1024, 1024, 4096},
                          {11, 3, 1536, 512, 4096}, {13, 2, 0, 2048, 8192},   {16, 1, 1792, 256, 8192},
                          {17, 0, 0, 2048, 2048},   {31, 0, 0, 2048, 2048}};
    for (const Case& c : cases) {
        PointLight light;
        // No row expects 9, so the rows with waveform 0 show that the preset really writes it and
        // doesn't just leave a default in place.
        light.waveform = 9;
        light.type = c.type;
        light.ApplyTypePreset();
        EXPECT_EQ(light.waveform, c.waveform) << c.type;
        EXPECT_EQ(light.base, c.base) << c.type;
        EXPECT_EQ(light.amplitude, c.amplitude) << c.type;
        EXPECT_EQ(light.speed, c.speed) << c.type;
    }
}

TEST(SquareLights, EqualityComparesEveryFieldButEnabled)
{
    PointLight a;
    (void)a.spans.Resize(2, kArrayReallocate);
    a.spans[0] = 5;
    PointLight b = a;
    EXPECT_TRUE(a == b);
    b.enabled = 0;
    EXPECT_TRUE(a == b);
    b = a;
    // This also needs the copy to own its spans: if b shared them with a, the write would change
    // both and they would still be equal.
    b.spans[1] = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.factor = 0.5f;
    EXPECT_FALSE(a == b);
    b = a;
    b.signedParameter = 3;
    EXPECT_FALSE(a == b);
}

TEST(SquareLights, ACutFileGivesNoLights)
{
    const Reference reference = ReadReference();
    ASSERT_FALSE(reference.cut.empty());
    // Declared before the list so that it is destroyed after it, and lights holding pool blocks
    // can give them back first.
    SharedObjectPool<PointLight> pool("SquareLightsTestPool", 8);
    PacketT file = FromHex(reference.cut);
    PointLightList lights;
    test::LogCapture capture;
    EXPECT_FALSE(DecodeSquareLights(lights, file, pool, 77));
    const std::string log = capture.Take();
    EXPECT_TRUE(lights.empty());
    EXPECT_NE(log.find("Archive 5 group 77 file 7"), std::string::npos) << log;
}

// A failed SetUp keeps the test body from running without a store. TearDown drops the harness
// first, while the server is still there.
class ServedSquareLights : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::ServeMapArchive(server, harness)); }
    void TearDown() override { harness.reset(); }
    // Asks again on each tick, with the same list, until the status is no longer Pending, so a
    // pending call must not append anything. If the wait gives up, the expectation fails and the
    // last status is returned. Statuses are pointers and are compared by address.
    const ArchiveStatus* LoadUntilDone(PointLightList& lights, int32_t x, int32_t z)
    {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = LoadSquareLights(lights, *harness->store, x, z, pool);
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }

    // Two blocks are fewer than the square's three lights, so loading has to go past the pool's
    // capacity.
    SharedObjectPool<PointLight> pool{"ServedSquareLightsPool", 2};
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(ServedSquareLights, TheFileGivesItsEnabledDistinctLightsAndMissingAppendsNothing)
{
    const Reference reference = ReadReference();
    ASSERT_EQ(reference.squares.size(), 1u);
    const Reference::Square& square = reference.squares[0];
    ASSERT_EQ(square.lights.size(), 3u) << "radius 11 and the repeat are left out";
    // Stands for a light of a square loaded before: it must keep its place at the front, and the
    // three new ones follow it, four in all.
    auto earlier = std::make_shared<PointLight>();
    PointLightList lights{earlier};
    ASSERT_EQ(LoadUntilDone(lights, square.x, square.z), ArchiveStatus::Ready);
    ASSERT_EQ(lights.size(), 1 + square.lights.size());
    EXPECT_EQ(lights[0], earlier);
    for (size_t i = 0; i < square.lights.size(); ++i) ExpectLight(*lights[1 + i], square.lights[i]);
    // The pool of two lent two blocks; the rest came from the heap.
    if (!SharedObjectPool<PointLight>::kPlain) {
        EXPECT_EQ(pool.PooledLive(), 2);
    }
    // Loading again appends nothing: every light equals one listed.
    ASSERT_EQ(LoadUntilDone(lights, square.x, square.z), ArchiveStatus::Ready);
    EXPECT_EQ(lights.size(), 1 + square.lights.size());
    // A square without file 7: Missing, the list kept as it is.
    EXPECT_EQ(LoadUntilDone(lights, 20, 20), ArchiveStatus::Missing);
    EXPECT_EQ(lights.size(), 1 + square.lights.size());
}

}  // namespace
}  // namespace mrv
