// The client uid in the per-user "player" table: a first run stores the placeholder, stored
// text is read in either case, and anything but 48 hexadecimal digits counts as missing. The
// file is read back with the sqlite3 tool.
#include <gtest/gtest.h>

#include <string>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/state/ClientUid.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using testing::PumpUntil;
using testing::Sqlite;

std::string SettingsFile(const std::string& folder) { return testing::PrivateHome::Root() + "/" + folder + "/Settings.kcache"; }

std::string StoredUid(const std::string& folder) {
    return Sqlite(SettingsFile(folder), "SELECT CAST(DATA AS TEXT) FROM 'player' WHERE CAST(KEY AS TEXT)='uid'");
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Opens the player table as game start does and waits for its load and for its writes.
std::unique_ptr<PlayerTable> OpenAndSettle(const std::string& folder) {
    auto player = std::make_unique<PlayerTable>(folder.c_str());
    EXPECT_TRUE(PumpUntil([&] { return player->Table().IsLoaded(); }));
    EXPECT_TRUE(testing::Drain(player->Table().GetStore()));
    return player;
}

// Stores a "uid" row the way an earlier run (or an outside edit) left it.
void Seed(const std::string& folder, const std::string& value) {
    {
        SettingsTable table(folder.c_str(), SettingsTable::kUserScope, "player");
        table.SetBytes("uid", "seed", 4);
        ASSERT_TRUE(testing::Drain(table.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    Sqlite(SettingsFile(folder), "UPDATE player SET DATA=CAST('" + value + "' AS BLOB) WHERE CAST(KEY AS TEXT)='uid'");
    ASSERT_EQ(StoredUid(folder), value + "\n");
}

TEST(ClientUid, FirstRunStoresTheFFPlaceholder) {
    auto player = OpenAndSettle("Thornvale");
    PlayerTable::Uid expected;
    expected.fill(0xFF);
    EXPECT_EQ(player->GetUid(), expected);
    const std::string command = "sqlite3 \"$HOME/Morvath/Thornvale/Settings.kcache\" \"SELECT CAST(DATA AS TEXT) FROM "
                                "'player' WHERE CAST(KEY AS TEXT)='uid'\"";
    EXPECT_EQ(testing::Run(command), Repeat("FF", 24) + "\n");
}

TEST(ClientUid, StoredTextIsReadInEitherCase) {
    const std::string upper = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF";
    std::string lower = upper;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    PlayerTable::Uid expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (const std::string& text : {upper, lower}) {
        const std::string folder = text == upper ? "UidUpper" : "UidLower";
        Seed(folder, text);
        auto player = OpenAndSettle(folder);
        EXPECT_EQ(player->GetUid(), expected) << text;
        EXPECT_EQ(FormatUidHex(*player), upper);
        EXPECT_EQ(StoredUid(folder), text + "\n");  // a good value is left as stored
    }
}

TEST(ClientUid, AnythingButFortyEightHexDigitsCountsAsMissing) {
    const std::string good = Repeat("AB", 24);
    const struct {
        const char* folder;
        std::string text;
    } cases[] = {
        {"Uid47", good.substr(0, 47)},
        {"Uid49", good + "A"},
        {"UidG", "G" + good.substr(1)},
        {"UidSpace", good.substr(0, 46) + " A"},
    };
    for (const auto& c : cases) {
        Seed(c.folder, c.text);
        auto player = OpenAndSettle(c.folder);
        PlayerTable::Uid expected;
        expected.fill(0xFF);
        EXPECT_EQ(player->GetUid(), expected) << c.text;
        EXPECT_EQ(StoredUid(c.folder), Repeat("FF", 24) + "\n") << c.text;
    }
}

TEST(ClientUid, ANewUidIsStoredAsUpperCaseHex) {
    auto player = OpenAndSettle("UidNew");
    PlayerTable::Uid uid{};
    for (size_t i = 0; i < uid.size(); ++i) uid[i] = uint8_t(i * 11);
    player->SetUid(uid);
    ASSERT_TRUE(testing::Drain(player->Table().GetStore()));
    EXPECT_EQ(StoredUid("UidNew"), "000B16212C37424D58636E79848F9AA5B0BBC6D1DCE7F2FD\n");
    EXPECT_EQ(player->GetUid(), uid);
}

TEST(ClientUid, ParseAcceptsOnlyExactHex) {
    PlayerTable::Uid uid;
    uid.fill(7);
    const std::string good = Repeat("0f", 24);
    EXPECT_TRUE(ParseUidHex(good.data(), good.size(), uid));
    EXPECT_EQ(uid[23], 0x0F);
    uid.fill(7);
    EXPECT_FALSE(ParseUidHex(good.data(), 47, uid));
    EXPECT_FALSE(ParseUidHex("", 0, uid));
    EXPECT_EQ(uid[0], 7);
}

}  // namespace
}  // namespace mrv
