// The web service's appeal route: its settings, the first answer and its own XTEA (the vector
// from the game server's Python XTEA); the blob is met end to end by the client's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppealService.h"

namespace mrv::web {
namespace {

Request Appeal(const char* name, const char* value)
{
    Request r;
    r.method = "GET";
    r.path = AppealService::kPath;
    r.query.emplace(name, value);
    return r;
}

TEST(AppealService, FirstAnswerComesFromTheSettings)
{
    struct Row {
        const char* settings;
        int status;
        std::string body;
    } rows[] = {
        {"key 0102030405060708\n", 200, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"key 0102030405060708\nfirst 500\n", 500, ""},
        {"key 0102030405060708\nfirst-body 0A0B\n", 200, "\x0A\x0B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        AppealService service;
        std::string error;
        ASSERT_TRUE(service.LoadText(row.settings, error)) << error;
        Reply reply;
        ASSERT_TRUE(service.Handle(Appeal("data1", "req"), reply));
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, row.body);
    }
    AppealService service;
    Reply reply;
    Request other = Appeal("data1", "req");
    other.path = "/other";
    EXPECT_FALSE(service.Handle(other, reply));
    // A blob that is not base64, and one without blocks, are refused.
    ASSERT_TRUE(service.Handle(Appeal("data2", "!!"), reply));
    EXPECT_EQ(reply.status, 400);
    ASSERT_TRUE(service.Handle(Appeal("data2", "Ag=="), reply));
    EXPECT_EQ(reply.status, 400);
}

TEST(AppealService, BadSettingsNameTheLine)
{
    const char* bad[] = {"key 0102\n", "first 42\n", "colour blue\n", "first-body 0G\n"};
    for (const char* text : bad) {
        AppealService service;
        std::string error;
        EXPECT_FALSE(service.LoadText(std::string("# settings\n") + text, error)) << text;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(AppealService, XteaMatchesTheReferenceBothWays)
{
    const uint32_t key[4] = {1, 2, 3, 4};
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < 19; ++i) bytes.push_back(i);
    const std::vector<uint8_t> plain = bytes;
    AppealService::Encipher(bytes, key);
    const uint8_t expected[16] = {0x80, 0x29, 0x90, 0x8A, 0x95, 0xC4, 0xE2, 0xF6,
                                  0xEA, 0xFE, 0xCE, 0xE8, 0xCE, 0x9F, 0x4E, 0xD2};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(expected, expected + 16));
    // The three bytes of the unfinished block stay as they are.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), std::vector<uint8_t>({16, 17, 18}));
    AppealService::Decipher(bytes, key);
    EXPECT_EQ(bytes, plain);
}

}  // namespace
}  // namespace mrv::web
