// Property-table lookups: the fixed key table, the name hash against a Python reference, index
// bounds, unsigned key order and the search through the parents.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/config/PropertyTable.h"

namespace mrv {
namespace {

// A table of the given (key, value) entries under a parent id: the file the decoder reads.
std::shared_ptr<PropertyTable> MakeTable(int32_t id, int16_t parentId, const std::vector<std::pair<uint32_t, int32_t>>& entries)
{
    // Two bytes of parent id, two of entry count, then nine per entry: a zero byte, a four-byte
    // key and a four-byte value. Three entries make 4 + 27 = 31 bytes.
    PacketT file(4 + entries.size() * 9);
    file.WriteI16(parentId);
    file.WriteU16(uint16_t(entries.size()));
    for (const auto& [key, value] : entries) {
        file.WriteU8(0);
        file.WriteU32(key);
        file.WriteI32(value);
    }
    // Rewound so that decoding starts at the parent id and not behind the last entry written.
    file.position = 0;
    auto table = CreatePropertyTable();
    EXPECT_TRUE(table->Decode(id, file));
    return table;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char shifted right would index before the digits. Byte
    // 0xE1 gives "e1".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(PropertyLookup, KeyTableEnds)
{
    EXPECT_EQ(PropertyKeyTable[0], 0xE1E2C296u);
    EXPECT_EQ(PropertyKeyTable[7], 0x9EED2A64u);
    EXPECT_EQ(PropertyKeyTable[100], 0xA60E3C41u);
    EXPECT_EQ(PropertyKeyTable[156], 0xB5B2D99Bu);
}

TEST(PropertyLookup, NameHashMatchesThePythonReference)
{
    // The figure fits h = h * 31 + c started at 0: 97 * 31 + 98 = 3105, then 3105 * 31 + 99 =
    // 96354 = 0x17862.
    EXPECT_EQ(PropertyNameHash("abc"), 0x17862u);
    EXPECT_EQ(PropertyNameHash(""), 0u);
    // The explicit length keeps the NUL and the "c" in the string, so equality with "ab" shows
    // that hashing ends at the first NUL.
    EXPECT_EQ(PropertyNameHash(std::string("ab\0c", 4)), PropertyNameHash("ab"));

    // A fixed seed gives the same names on each run, so a mismatch can be reproduced.
    std::mt19937 random(20261228);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string name(size_t(1 + random() % 24), ' ');
        // The range is 1 to 255. Zero is left out because the hash would stop there and ignore the
        // rest of the name.
        for (char& c : name) c = char(1 + random() % 255);  // high bytes count as negative
        names.push_back(name);
    }
    // A writable array, since mkstemp replaces the X characters in place. The descriptor is closed
    // at once because the stream below reopens the file by name.
    char input[] = "/tmp/property_hash_XXXXXX";
    const int fd = mkstemp(input);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(input);
        // Names may hold newlines or spaces; in hex each stays one word on one line.
        for (const std::string& name : names) out << Hex(name) << "\n";
    }
    const std::string command = std::string("python3 '") + MRV_PROPERTY_HASH_SCRIPT + "' < '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    unlink(input);

    std::istringstream lines(output);
    size_t checked = 0;
    std::string hex, hash;
    while (lines >> hex >> hash) {
        // Checked before names is indexed, so surplus output from the script ends the test instead
        // of reading past the vector.
        ASSERT_LT(checked, names.size());
        EXPECT_EQ(hex, Hex(names[checked]));
        EXPECT_EQ(PropertyNameHash(names[checked]), uint32_t(std::stoul(hash, nullptr, 16))) << hex;
        ++checked;
    }
    // Without this count, a script that printed nothing or stopped early would pass the loop
    // above.
    EXPECT_EQ(checked, names.size());
}

TEST(PropertyLookup, IndexOutsideTheTableFindsNothing)
{
    auto table = MakeTable(1, -1, {{0, 1}, {PropertyKeyTable[156], 9}, {PropertyKeyTable[0], 4}});
    // Starts non-null, so the first failed lookup shows that a miss clears owner.
    const PropertyTable* owner = table.get();
    for (int32_t index : {157, 1000, -1, INT32_MIN}) {
        EXPECT_EQ(table->FindByIndex(index, true, owner), nullptr) << index;
        EXPECT_EQ(owner, nullptr);
    }
    ASSERT_NE(table->FindByIndex(156, false, owner), nullptr);
    EXPECT_EQ(table->FindByIndex(156, false, owner)->value, 9);
    EXPECT_EQ(table->FindByIndex(0, false, owner)->value, 4);
    EXPECT_EQ(owner, table.get());
    EXPECT_EQ(table->FindByName("", false, owner)->value, 1);  // key 0
}

TEST(PropertyLookup, KeysSortUnsigned)
{
    // Given in descending order. Compared as signed, 0x80000000 would be negative and sort before
    // 5.
    auto table = MakeTable(1, -1, {{0x80000000u, 2}, {5, 1}});
    ASSERT_EQ(table->Entries().size(), 2u);
    EXPECT_EQ(table->Entries()[0].key, 5u);
    EXPECT_EQ(table->Entries()[1].key, 0x80000000u);
    const PropertyTable* owner = nullptr;
    ASSERT_NE(table->Find(0x80000000u, false, owner), nullptr);
    EXPECT_EQ(table->Find(0x80000000u, false, owner)->value, 2);
    // Key 6 lies between the two stored keys, so the search has to miss inside the table's range.
    EXPECT_EQ(table->Find(6, false, owner), nullptr);
}

TEST(PropertyLookup, ParentsAreSearchedWhenAsked)
{
    const uint32_t key = PropertyNameHash("colour");
    auto grandparent = MakeTable(3, -1, {{key, 77}});
    auto parent = MakeTable(2, 3, {{1, 1}});
    auto child = MakeTable(1, 2, {{2, 2}});
    // The chain is 1 to 2 to 3. The tables hold only parent ids until ResolveParent links them
    // through this list; table 3 names no parent and needs no call.
    PropertyTableList tables = {{1, child}, {2, parent}, {3, grandparent}};
    ASSERT_TRUE(child->ResolveParent(tables));
    ASSERT_TRUE(parent->ResolveParent(tables));

    const PropertyTable* owner = nullptr;
    const PropertyTable::Entry* found = child->FindByName("colour", true, owner);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 77);
    EXPECT_EQ(owner, grandparent.get());
    // The entry exists two levels up, but with the parent search off it is not found, and owner is
    // reset from the earlier hit.
    EXPECT_EQ(child->FindByName("colour", false, owner), nullptr);
    EXPECT_EQ(owner, nullptr);

    // A linked parent is ignored while the table names none.
    auto orphan = MakeTable(4, -1, {});
    orphan->SetParent(grandparent);
    EXPECT_EQ(orphan->Find(key, true, owner), nullptr);

    // A parent that is gone ends the search.
    tables.clear();
    // The list, orphan and grandparent are all let go, while parent stays alive. The search still
    // passes through parent, and its null result shows that a link does not keep the linked table
    // alive.
    orphan.reset();
    grandparent.reset();
    EXPECT_EQ(child->Find(key, true, owner), nullptr);
}

}  // namespace
}  // namespace mrv
