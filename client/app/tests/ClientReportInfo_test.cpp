// The error report's queries with and without their owner, and the status record byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientReportInfo.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

// Runs the writer on a fresh packet and returns the bytes from its start up to the write cursor,
// so comparing the result checks the length of the record as well as its content.
std::vector<uint8_t> Record(const StatusRecordFields& fields)
{
    PacketT out;
    WriteStatusRecord(fields, out);
    // The copy below reads as many bytes as the cursor has passed, so the packet's storage must be
    // at least that long.
    EXPECT_GE(out.Size(), out.position);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.position);
}

// The record after the scene and player groups, for fields left at their defaults.
std::vector<uint8_t> Tail(int32_t mainState, uint16_t memory, const std::string& token)
{
    // In order: a constant 1, antialiasing off, window mode 2, render width and height as two zero
    // bytes each, then seven bytes of constants and option flags, of which the third and fifth are
    // reflections and bloom, both off. The main state is cut to its low byte; the memory is two
    // bytes, high byte first.
    const uint8_t fixed[] = {1, 0, 2, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, uint8_t(mainState),
                             uint8_t(memory >> 8), uint8_t(memory)};
    std::vector<uint8_t> tail;
    tail.reserve(sizeof fixed + token.size() + 1);
    for (uint8_t b : fixed) tail.push_back(b);
    for (char c : token) tail.push_back(uint8_t(c));
    // The terminator is written even for an empty token, so the shortest tail is 18 bytes.
    tail.push_back(0);
    return tail;
}

// Builds each expected record by hand: both groups absent, the scene group alone with three area
// sizes, then the player group with every tail field moved off its default.
TEST(StatusRecord, FieldsAndTheirOptionalGroups)
{
    StatusRecordFields none;
    // One presence flag each for the scene and the player; a group that is absent adds nothing
    // beyond its zero flag.
    std::vector<uint8_t> expected = {0, 0};
    auto tail = Tail(0, 0, "");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Record(none), expected) << "no scene, no player: 00 00 01 ...";

    struct Case {
        const char* name;
        int32_t minX, maxX, minZ, maxZ;
        // Presence flag, lowest x and z as two bytes each, then the extent along x and z.
        std::vector<uint8_t> area;
    };
    // Bounds are inclusive, so 0 to 126 is 127 squares. An extent below 128 takes one byte; a
    // larger one takes two with the top bit set, so 200 becomes 80 C8. 40001 squares are capped at
    // FF FF, and a maximum below its minimum (3 to 2) gives 0.
    const Case cases[] = {
        {"127 by 1", 0, 126, 5, 5, {1, 0, 0, 0, 5, 127, 1}},
        {"200 by 128", 10, 209, 0, 127, {1, 0, 10, 0, 0, 0x80, 0xC8, 0x80, 0x80}},
        {"beyond a smart value", 0, 40000, 3, 2, {1, 0, 0, 0, 3, 0xFF, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRecordFields f;
        f.hasScene = true;
        f.minSquareX = c.minX;
        f.maxSquareX = c.maxX;
        f.minSquareZ = c.minZ;
        f.maxSquareZ = c.maxZ;
        std::vector<uint8_t> want = c.area;
        // The player's flag follows the area directly: no player here.
        want.push_back(0);
        auto t = Tail(0, 0, "");
        want.insert(want.end(), t.begin(), t.end());
        EXPECT_EQ(Record(f), want);
    }

    StatusRecordFields all;
    all.hasPlayer = true;
    all.level = 2;
    // The last position inside square 3200: the 511 left over after dividing by 512 must not round
    // up to 3201.
    all.worldX = 512.0f * 3200 + 511.0f;
    all.worldZ = 512.0f * 3300;
    all.antialiasing = true;
    all.windowMode = 3;
    all.renderWidth = 1280;
    all.renderHeight = 720;
    all.reflections = true;
    all.bloom = true;
    // Wider than its one byte, so only 1E is expected; likewise the memory 0x12345 keeps just 23
    // 45.
    all.mainState = 0x11E;
    all.memoryMiB = 0x12345;
    all.clientToken = "tok";
    // Level from bit 28, x from bit 14, z in the low bits, sent high byte first: 23 20 0C E4.
    const uint32_t tile = (2u << 28) | (3200u << 14) | 3300u;
    const std::vector<uint8_t> want = {0,   1,   uint8_t(tile >> 24), uint8_t(tile >> 16), uint8_t(tile >> 8),
                                       uint8_t(tile), 1, 1, 3, 0x05, 0x00, 0x02, 0xD0, 1, 1, 1, 1, 1, 0, 0,
                                       0x1E, 0x23, 0x45, 't', 'o', 'k', 0};
    EXPECT_EQ(Record(all), want);
}

TEST(StatusRecord, ALongClientTokenFitsWhole)
{
    // Both groups are present and both extents need the two-byte form, so the token starts behind
    // the longest possible prefix.
    StatusRecordFields f;
    f.hasScene = true;
    f.maxSquareX = 300;
    f.maxSquareZ = 300;
    f.hasPlayer = true;
    f.clientToken = std::string(300, 'k');
    PacketT out;
    WriteStatusRecord(f, out);
    ASSERT_FALSE(out.Failed());
    // Scene flag, corner, two extents, player flag, tile, the 17 fixed bytes, token and
    // terminator: 332 bytes.
    ASSERT_EQ(out.position, 1u + 4 + 2 + 2 + 1 + 4 + 17 + 300 + 1);
    EXPECT_EQ(out.Data()[out.position - 2], 'k');
    EXPECT_EQ(out.Data()[out.position - 1], 0);
    EXPECT_GE(out.Size(), out.position);
}

// Lays the pairs out as a command line: the program path first, then each key and its value as
// separate arguments.
Args LaunchArgs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    Args args;
    args.Append("/opt/morvath/morvath");
    for (const auto& [key, value] : pairs) {
        args.Append(key.c_str());
        args.Append(value.c_str());
    }
    return args;
}

TEST(ClientReportInfo, WithoutAnOwnerEveryAnswerIsEmpty)
{
    // A null owner is a valid state: text answers are empty, numbers 0, the environment null, and
    // the record is that of default fields.
    const ClientReportInfo info(nullptr);
    EXPECT_EQ(info.GetWebBaseUrl(), "");
    EXPECT_EQ(info.GetClientToken(), "");
    EXPECT_EQ(info.GetPlatformName(), "");
    EXPECT_EQ(info.GetClientMode(), 0);
    EXPECT_EQ(info.GetPlayerName(), "");
    EXPECT_EQ(info.GetEnvironment(), nullptr);
    EXPECT_EQ(info.GetClientModeCode(), 0);
    PacketT out;
    info.WriteStatusRecord(out);
    std::vector<uint8_t> expected = {0, 0};
    auto tail = Tail(0, 0, "");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.position), expected);
}

TEST(ClientReportInfo, AnswersComeFromTheApplication)
{
    ClientApp app(std::make_unique<test::NullDevice>());
    app.GetLaunchParameters().Parse(LaunchArgs({{"5", "0"}, {"25", "0"}, {"29", "client-token-7"}}));
    const ClientReportInfo& info = app.GetInfoSource();
    EXPECT_EQ(info.Owner(), &app);
    EXPECT_EQ(info.GetClientToken(), "client-token-7");
    EXPECT_EQ(info.GetPlatformName(), app.GetMachineInfo().platform);
    EXPECT_EQ(info.GetEnvironment(), app.GetLaunchParameters().Environment());
    // Without this, the comparison above would also pass with both pointers null.
    EXPECT_NE(info.GetEnvironment(), nullptr);
    EXPECT_EQ(info.GetPlayerName(), "") << "no local-player record";
    EXPECT_EQ(info.GetWebBaseUrl(), "") << "no server selection";

    const struct {
        int32_t mode;
        int32_t code;
    } modes[] = {{5, 0}, {7, 2}, {8, 3}, {6, 0}};
    // The same info object is asked after each change, so its answers must follow the
    // application's current mode. Modes 5 and 6 share code 0.
    for (const auto& m : modes) {
        app.SetClientMode(m.mode);
        EXPECT_EQ(info.GetClientMode(), m.mode);
        EXPECT_EQ(info.GetClientModeCode(), m.code) << m.mode;
    }

    app.SetMainState(MainState::Lobby);
    PacketT out;
    info.WriteStatusRecord(out);
    std::vector<uint8_t> expected = {0, 0};
    // The token travels only where the transfer is encrypted: not without an https address.
    auto tail = Tail(int32_t(MainState::Lobby), uint16_t(app.GetMachineInfo().memoryMiB), "");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.position), expected);

    ASSERT_NE(app.CreateServerSelection(), nullptr);
    EXPECT_EQ(info.GetWebBaseUrl(), "") << "a world address without a host";
    app.GetLaunchParameters().Parse(LaunchArgs({{"5", "0"}, {"25", "0"}, {"35", "http://w3.morvath.test/play"}}));
    ASSERT_NE(app.CreateServerSelection(), nullptr);
    // Matches the start only; the port after the colon is left open.
    EXPECT_EQ(info.GetWebBaseUrl().rfind("http://w3.morvath.test:", 0), 0u) << info.GetWebBaseUrl();
    // The packet is reused without a reset, so the writer must begin again at position 0 for the
    // comparison to hold.
    info.WriteStatusRecord(out);
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.position), expected) << "plain http";
    app.GetLaunchParameters().Parse(
        LaunchArgs({{"5", "0"}, {"25", "0"}, {"29", "client-token-7"}, {"35", "https://w3.morvath.test/play"}}));
    ASSERT_NE(app.CreateServerSelection(), nullptr);
    // An assertion that stops the test, because the token expected below depends on the https
    // address.
    ASSERT_EQ(info.GetWebBaseUrl().rfind("https://w3.morvath.test:", 0), 0u) << info.GetWebBaseUrl();
    info.WriteStatusRecord(out);
    std::vector<uint8_t> secure = {0, 0};
    auto secureTail = Tail(int32_t(MainState::Lobby), uint16_t(app.GetMachineInfo().memoryMiB), "client-token-7");
    secure.insert(secure.end(), secureTail.begin(), secureTail.end());
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.position), secure) << "https";
}

}  // namespace
}  // namespace mrv
