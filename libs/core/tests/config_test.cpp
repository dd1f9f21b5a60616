// The launch configuration parser and the product tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/config/LaunchConfig.h"
#include "core/config/ProductTables.h"

namespace mrv {
namespace {

// Checks LaunchConfig and the product tables against expected values written out in the tests. The
// parser tests read a fixture file, hand its text to Parse and then look at the three tables Parse
// fills: keys, params and messages. One pins the fixture's entries exactly; the other parses the
// same body with and without carriage returns and compares the tables. The product table test
// needs no fixture: it looks entries up by number and mostly compares pointers, so an entry's
// address serves as its identity.
std::string ReadFixture(const char* name)
{
    std::string path = std::string(MRV_TEST_SOURCE_DIR) + "/tests/config/" + name;
    // Binary mode keeps CR LF pairs as they are in the file. If the file cannot be opened, the
    // result is an empty string, which ParsesFixtureBody rejects before parsing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LaunchConfig, ParsesFixtureBody)
{
    const std::string body = ReadFixture("jav_config.ws");
    ASSERT_FALSE(body.empty());
    ASSERT_NE(body.find("\r\n"), std::string::npos);
    LaunchConfig config;
    config.Parse(body);

    EXPECT_EQ(config.GetInt("server_version", 0), 922);
    EXPECT_EQ(config.GetString("stream", "Live"), "Live");  // the later line wins
    EXPECT_EQ(config.GetString("server_branch", "Live"), "Beta");
    EXPECT_EQ(config.GetString("title ", ""), " Game");  // spaces kept
    EXPECT_EQ(config.GetString("url", ""), "http://localhost/a=b=c");
    EXPECT_EQ(config.GetString("MSG", ""), "top=level");
    EXPECT_EQ(config.GetString("", "none"), "x");
    EXPECT_EQ(config.GetString("empty", "none"), "");
    // The key exists but its text is no number, so the result is 0; the default 5 is returned only
    // for a missing key, as in the next check.
    EXPECT_EQ(config.GetInt("bad_number", 5), 0);
    EXPECT_EQ(config.GetInt("absent", 5), 5);
    EXPECT_EQ(config.GetString("absent", "dflt"), "dflt");
    // The literal is split because a hex escape takes as many hex digits as follow: joined, \xAC5
    // would be read as one escape.
    EXPECT_EQ(config.GetString("euro", ""), "\xE2\x82\xAC" "5");  // 0x80 then 0x81 dropped
    EXPECT_EQ(config.GetString("raw", ""), "a\\nb");                  // backslash-n only in messages

    const LaunchConfig::Table& params = config.Params();
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(params.at("3"), "1");
    EXPECT_EQ(params.at("25"), "lobby=1");
    EXPECT_EQ(params.at("49"), "");

    const LaunchConfig::Table& messages = config.Messages();
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.at("lang0"), "English");
    EXPECT_EQ(messages.at("welcome"), "Hello\nWorld");

    // Comments and lines without '=' leave nothing behind.
    for (const auto* table : {&config.Keys(), &config.Params(), &config.Messages()}) {
        for (const auto& entry : *table) {
            EXPECT_EQ(entry.first.find('#'), std::string::npos) << entry.first;
            // rfind with position 0 can match only at the start, so this rejects a key that begins
            // with // and accepts one that has it further on.
            EXPECT_NE(entry.first.rfind("//", 0), 0u) << entry.first;
        }
    }
    EXPECT_EQ(config.Keys().count("/"), 0u);
    // Eleven is the number of distinct keys read successfully above, so looking up "absent" must
    // not have inserted an entry.
    EXPECT_EQ(config.Keys().size(), 11u);
}

TEST(LaunchConfig, CrLfAndLfBodiesParseAlike)
{
    std::string lf = ReadFixture("jav_config.ws");
    std::string plain;
    for (size_t i = 0; i < lf.size(); ++i) {
        // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays
        // because it is a line end of its own.
        if (lf[i] == '\r' && i + 1 < lf.size() && lf[i + 1] == '\n') continue;
        plain.push_back(lf[i]);
    }
    LaunchConfig a, b, c;
    a.Parse(lf);
    b.Parse(plain);
    EXPECT_EQ(a.Keys(), b.Keys());
    EXPECT_EQ(a.Params(), b.Params());
    EXPECT_EQ(a.Messages(), b.Messages());
    // Parsing again empties the tables first; a lone CR also ends a line.
    c.Parse(std::string("x=1\ry=2"));
    EXPECT_EQ(c.Keys().size(), 2u);
    c.Parse(std::string("# nothing"));
    EXPECT_TRUE(c.Keys().empty());
}

TEST(ProductTables, LanguagesGamesAndEnvironments)
{
    EXPECT_EQ(LanguageTable::Get(7), LanguageTable::English);
    // 4294967295 is what -1 becomes as a uint32_t. Languages fall back to English here, whereas
    // the other lookups below return nullptr for a number without an entry.
    EXPECT_EQ(LanguageTable::Get(4294967295u), LanguageTable::English);
    EXPECT_EQ(LanguageTable::Get(3), LanguageTable::BrazilianPortuguese);
    EXPECT_EQ(LanguageTable::BrazilianPortuguese->id, 3);
    EXPECT_STREQ(LanguageTable::BrazilianPortuguese->code, "pt");
    EXPECT_STREQ(LanguageTable::BrazilianPortuguese->country, "BR");
    EXPECT_EQ(LanguageTable::Get(2), LanguageTable::French);
    EXPECT_STREQ(LanguageTable::Get(6)->code, "es-mx");
    EXPECT_EQ(LanguageTable::Get(0)->environment, ServerEnvironment::Live);
    EXPECT_EQ(LanguageTable::Get(4)->environment, ServerEnvironment::Wip);
    for (uint32_t i = 0; i < LanguageTable::kCount; ++i) EXPECT_EQ(LanguageTable::Get(i)->id, int32_t(i));

    // The number passed to Get need not equal the entry's value: 8 finds an entry that holds -1.
    EXPECT_EQ(ServerEnvironment::Get(8)->value, -1);
    EXPECT_EQ(ServerEnvironment::Get(10), ServerEnvironment::Ten);
    EXPECT_EQ(ServerEnvironment::Get(4), ServerEnvironment::Local);
    EXPECT_EQ(ServerEnvironment::Get(11), nullptr);

    EXPECT_EQ(GameTable::Get(3), GameTable::Gearwrights);
    EXPECT_STREQ(GameTable::Get(2)->displayName, "Hollow Tide");
    EXPECT_STREQ(GameTable::Get(2)->key, "hollowtide");
    EXPECT_EQ(GameTable::Get(5), nullptr);

    EXPECT_NE(ArchiveStatus::Ready, ArchiveStatus::Pending);
    EXPECT_EQ(ArchiveStatus::Missing->value, 0);
    EXPECT_EQ(ArchiveStatus::Ready->value, 2);
    EXPECT_EQ(ContentEnumFive::Get(4)->value, 4);
    EXPECT_EQ(ContentEnumFive::Get(5), nullptr);
    EXPECT_EQ(ContentEnumFour::Get(3)->value, 3);
    EXPECT_EQ(ContentEnumFour::Get(4), nullptr);

    const ClientEnvironment env("client", ServerEnvironment::Live, GameTable::Thornvale, LanguageTable::English, "",
                                "", "");
    EXPECT_EQ(env.m_name, "client");
    EXPECT_TRUE(env.m_text1.empty() && env.m_text2.empty() && env.m_text3.empty());
    EXPECT_EQ(env.m_language, LanguageTable::English);
    // Neither number is a constructor argument, so these are the values a new ClientEnvironment
    // starts with.
    EXPECT_EQ(env.m_value1, 4096u);
    EXPECT_EQ(env.m_value2, 0u);
}

}  // namespace
}  // namespace mrv
