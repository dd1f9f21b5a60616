// Script::Decode over groups the script assembler wrote: the decoded form (ScriptListing, what
// mrv_scriptdump prints) against the assembler's own listing of the same text, the smallest
// script byte for byte, and bad groups, each Missing without a read outside the group.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "client/script/Script.h"
#include "client/script/ScriptListing.h"
#include "client/script/tests/ScriptTestSupport.h"

namespace mrv {
namespace {

using test::Assemble;
using test::AssemblerListing;
using test::GroupOf;

// Passes no variable source, so a script with var or varbit instructions still decodes here, but
// its constants carry empty references. Statuses are shared objects handled by pointer, which is
// why the callers compare addresses.
const ArchiveStatus* DecodeBytes(const std::string& bytes, Script& script)
{
    PacketT group = GroupOf(bytes);
    return Script::Decode(script, group, nullptr);
}

// A failed decode becomes the missing-script text instead of a test failure. Cases that are meant
// to be missing can then go through the same string comparison as the good ones.
std::string DumpOf(const std::string& bytes)
{
    Script script(7);
    if (DecodeBytes(bytes, script) != ArchiveStatus::Ready) return std::string(kMissingScriptListing);
    return ScriptListing(script);
}

// The offset of the 16-byte header: N - L - 18.
size_t HeaderAt(const std::string& bytes)
{
    // L is the last two bytes, high byte first. The 18 taken off below is the 16-byte header plus
    // these two bytes. For the smallest script N is 31 and L is 1, so the header starts at 31 - 1
    // - 18 = 12.
    const size_t length = size_t(uint8_t(bytes[bytes.size() - 2])) << 8 | uint8_t(bytes[bytes.size() - 1]);
    return bytes.size() - length - 18;
}

TEST(ScriptDecode, TheSmallestScript)
{
    const std::string bytes = Assemble("script \"t\"\npush_int 7\nreturn\n");
    // 74 00 is the name and its 0, and the ten bytes up to offset 12 are the two instructions. The
    // header follows, opening with the count 00 00 00 02, then twelve zero bytes. The last three
    // bytes are the one-byte switch block 00 and its length 00 01.
    ASSERT_EQ(test::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "74000206000000000706320000000002" + std::string(24, '0') + "000001");
    Script script(5);
    PacketT group = GroupOf(bytes);
    ASSERT_EQ(Script::Decode(script, group, nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(script.Id(), 5);
    EXPECT_EQ(script.Name(), "t");
    ASSERT_EQ(script.InstructionCount(), 2u);
    // 1586 is 0x632 and stands in the bytes above as 06 32, but 1716 is 0x6B4 and is not there.
    // The decoded opcode of a push can therefore differ from the number stored in the group.
    EXPECT_EQ(std::vector<uint16_t>(script.Opcodes(), script.Opcodes() + 2), (std::vector<uint16_t>{1716, 1586}));
    EXPECT_EQ(std::vector<int32_t>(script.Operands(), script.Operands() + 2), (std::vector<int32_t>{7, 0}));
    EXPECT_EQ(script.ConstantCount(), 0u);
    EXPECT_EQ(script.SwitchTableCount(), 0u);
    EXPECT_EQ(group.position, 12u) << "the cursor stops at the end of the stream";
}

// Every case: the decoder's listing equals the assembler's.
TEST(ScriptDecode, DecodedFormMatchesTheAssemblersListing)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"typed constants: 64-bit, text, another type code",
         "script \"c\"\npush_long -81985529216486895\npush_string \"abc\"\npush_typed 7\npush_int -1\n"},
        {"variables: selector 1 and 0, before the definitions are there",
         "script \"\"\nvar get 0 1 1\nvar set 9 2 0\nvarbit get 1 0\nvarbit set 2 1\n"},
        {"a 4-byte call operand and a byte operand of 200", "script \"\"\ncall 70000\nop 590 200\nreturn\n"},
        {"a switch key twice: the later value", "script \"s\"\nswitch 4=a 9=b 4=b\na:\nreturn\nb:\nreturn\n"},
        {"two switch tables, negative keys and distances",
         "script \"\"\nback:\nswitch -5=back\nswitch 0=-100 2147483647=3\n"},
        {"no switch block: last two bytes 00 00", "script \"z\"\nswitch_block none\npush_int 3\nreturn\n"},
        {"an empty name: the stream from offset 1", "script \"\"\nop 1500 9\n"},
        {"an empty stream with a count of 3: three zeroed entries", "script \"e\"\ncount 3\n"},
        {"fewer instructions than the count", "script \"\"\ncount 4\npush_int 1\n"},
        {"counts and arguments", "script \"\"\nlocals int 3 string 2 long 1\nargs int 1 string 2 long 3\nreturn\n"},
        {"branches by label", "script \"\"\nx:\nbranch_if_false y\nbranch x\ny:\nreturn\n"},
        {"texts with bytes outside ASCII", "script \"\\xe9t\\xe9\"\npush_string \"\\\"\\\\\\x7f\"\n"},
        {"the largest count", "script \"\"\ncount 65536\nreturn\n"},
        {"opcode 1798 anywhere: missing", "script \"\"\npush_int 1\nop 1798\nreturn\n"},
        {"opcode 65535: missing", "script \"\"\nop 65535\n"},
        {"more instructions than the count: missing", "script \"\"\ncount 1\nreturn\nreturn\n"},
        {"a count above 65,536: missing", "script \"\"\ncount 65537\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const std::string expected = AssemblerListing(text);
        // An empty listing means there is nothing to compare with, so the test stops here rather
        // than reporting a misleading mismatch.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DumpOf(Assemble(text)), expected);
    }
}

// Constants are looked up by instruction index, not by a running number of their own. Of the six
// instructions, 1, 2, 4 and 5 have one, 0 keeps its value in the operand array and 3 has neither
// form, which gives the count of 4 checked below.
TEST(ScriptDecode, ConstantsUnderTheirInstructionIndex)
{
    Script script(1);
    ASSERT_EQ(DecodeBytes(Assemble("script \"\"\npush_int 1\npush_long 5000000000\npush_string \"abc\"\n"
                                   "push_typed 3\nvar get 0 1 1\nvarbit get 1 0\n"),
                          script),
              ArchiveStatus::Ready);
    EXPECT_EQ(script.Constant(0), nullptr);
    ASSERT_NE(script.Constant(1), nullptr);
    EXPECT_EQ(script.Constant(1)->kind, ScriptConstantKind::Int64);
    // The value needs more than 32 bits. Cut down to 32 it would read 705032704.
    EXPECT_EQ(script.Constant(1)->AsInt64(), 5000000000);
    ASSERT_NE(script.Constant(2), nullptr);
    EXPECT_EQ(script.Constant(2)->kind, ScriptConstantKind::String);
    EXPECT_EQ(script.Constant(2)->AsString(), "abc");
    EXPECT_EQ(script.Operands()[2], 0);
    EXPECT_EQ(script.Constant(3), nullptr) << "another type code has no constant";
    ASSERT_NE(script.Constant(4), nullptr);
    EXPECT_EQ(script.Constant(4)->kind, ScriptConstantKind::VarType);
    EXPECT_EQ(script.Constant(4)->AsVarType(), nullptr) << "no definitions: an empty reference";
    // The operand holds the selector, the last number of "var get 0 1 1". Which variable is meant
    // is the constant's business.
    EXPECT_EQ(script.Operands()[4], 1);
    ASSERT_NE(script.Constant(5), nullptr);
    EXPECT_EQ(script.Constant(5)->kind, ScriptConstantKind::VarBitType);
    EXPECT_EQ(script.ConstantCount(), 4u);

    ScriptConstant copy;
    copy.Assign(*script.Constant(2));
    EXPECT_EQ(copy.kind, ScriptConstantKind::String);
    EXPECT_EQ(copy.AsString(), "abc");
    // Asking a text constant for its 64-bit value gives 0, not the bytes of some other member.
    EXPECT_EQ(copy.AsInt64(), 0);
}

// Groups that lie about their parts. Each is Missing; the arrays and the group are never left
// (the address sanitizer build checks the reads).
TEST(ScriptDecode, BadGroupsAreMissing)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Takes count bytes off the end of the instruction stream (just before the header).
    auto cutStream = [](std::string bytes, size_t count) {
        // Header, switch block and length move down unchanged, so N and the header offset both
        // shrink by count and the header is still found. Only the stream comes up short. The bytes
        // are passed by value, which leaves the caller's group whole.
        bytes.erase(HeaderAt(bytes) - count, count);
        return bytes;
    };
    const std::string call = Assemble("script \"\"\ncall 5\n");
    cases.push_back({"a cut 4-byte operand", cutStream(call, 2)});
    // The return instruction is three bytes, 06 32 and a byte operand. Cutting one leaves the
    // opcode without its operand, and cutting two, as in the next case, leaves half an opcode.
    cases.push_back({"a cut byte operand", cutStream(Assemble("script \"\"\nreturn\n"), 1)});
    cases.push_back({"a cut opcode", cutStream(Assemble("script \"\"\nreturn\n"), 2)});
    cases.push_back({"a cut 64-bit constant", cutStream(Assemble("script \"\"\npush_long 1\n"), 3)});
    cases.push_back({"a cut variable operand", cutStream(Assemble("script \"\"\nvar get 0 1 0\n"), 1)});
    cases.push_back({"a cut bit-variable operand", cutStream(Assemble("script \"\"\nvarbit get 1 0\n"), 2)});
    cases.push_back({"a text without its 0", cutStream(Assemble("script \"\"\npush_string \"abc\"\n"), 1)});
    // With no instructions the name's 0 is the last byte before the header. The header itself
    // opens with a 0, the high byte of the count, so a search for the terminator that ran past the
    // stream would wrongly succeed.
    cases.push_back({"a name without its 0", cutStream(Assemble("script \"abc\"\n"), 1)});
    std::string longBlock = Assemble("script \"\"\nreturn\n");
    // L was 1 and becomes 0xFF01, or 65281, in a group of 23 bytes. Subtracting it from the size
    // without a check would wrap around.
    longBlock[longBlock.size() - 2] = char(0xFF);
    cases.push_back({"L beyond the group", longBlock});
    std::string justBeyond = Assemble("script \"\"\n");  // 20 bytes, L = 1
    justBeyond[justBeyond.size() - 1] = 2;                // 20 < 2 + 19
    cases.push_back({"L one byte too long for the header", justBeyond});
    // The switch block starts 16 bytes after the header offset with the number of tables, followed
    // by the two-byte entry count of the first table. The low byte of that count goes from 2 to 3,
    // while the block still holds two entries.
    std::string table = Assemble("script \"\"\nswitch 1=0 2=0\n");
    // The table's entry count: two bytes after the count byte, at N - L - 1 + 1.
    table[HeaderAt(table) + 16 + 2] = 3;
    cases.push_back({"a table running past the block", table});
    std::string tables = Assemble("script \"\"\nswitch 1=0\n");
    tables[HeaderAt(tables) + 16] = 2;
    cases.push_back({"more tables than the block holds", tables});
    // L reads as 0 and the header would start at offset 0, which leaves no byte for the name's 0.
    // One byte more is the smallest whole group, checked at the end of this test.
    cases.push_back({"a group of 18 bytes", std::string(18, '\0')});
    cases.push_back({"an empty group", std::string()});
    cases.push_back({"more instructions than C", Assemble("script \"\"\ncount 2\nreturn\nreturn\nreturn\n")});
    // The count is FF FF FF FF in the header, which is -1 as a signed number. A signed comparison
    // with the upper limit alone would let it pass.
    cases.push_back({"C above 65,536", Assemble("script \"\"\ncount 4294967295\n")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script(1);
        EXPECT_EQ(DecodeBytes(c.bytes, script), ArchiveStatus::Missing);
    }

    // The smallest group that is whole: a name's 0, the header and L = 0.
    Script smallest(1);
    const std::string nineteen = Assemble("script \"\"\nswitch_block none\n");
    ASSERT_EQ(nineteen.size(), 19u);
    EXPECT_EQ(DecodeBytes(nineteen, smallest), ArchiveStatus::Ready);
}

// The standard content set's scripts, as the packer stored them, against the listings of the
// texts the set is described with.
TEST(ScriptDecode, TheStandardScripts)
{
    int status = 0;
    const std::string listings = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                      "/tests/standard_listings.py " + MRV_SCRIPTASM,
                                                  &status);
    ASSERT_EQ(status, 0) << listings;
    // The output is a "=== id" line before each listing. Lines keep their newline, so appending
    // them restores the listing exactly. Text ahead of the first such line would land under -1 and
    // break the count of 9.
    std::map<int, std::string> expected;
    int group = -1;
    for (size_t at = 0; at < listings.size();) {
        const size_t end = listings.find('\n', at);
        const std::string line = listings.substr(at, end - at + 1);
        at = end + 1;
        if (line.rfind("=== ", 0) == 0) {
            group = std::stoi(line.substr(4));
        } else {
            expected[group] += line;
        }
    }
    ASSERT_EQ(expected.size(), 9u);
    for (const auto& [id, listing] : expected) {
        SCOPED_TRACE(id);
        std::ifstream in(std::string(MRV_CONTENT_STANDARD_DIR) + "/files/12/" + std::to_string(id) + "/0",
                         std::ios::binary);
        ASSERT_TRUE(in);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(DumpOf(bytes), listing);
    }
}

TEST(ScriptDecode, TheSameGroupDecodesAgainAfterAFailure)
{
    const std::string bytes = Assemble("script \"\"\npush_string \"x\"\nreturn\n");
    PacketT group = GroupOf(bytes);
    // At the end of the group there is no byte left to read, so the next read must fail. Decode
    // then gets a packet with both a stale position and a set failure flag, and has to depend on
    // neither.
    group.Seek(group.Size());
    group.ReadU8();  // a failed read leaves the packet's failure flag set
    ASSERT_TRUE(group.Failed());
    Script script(1);
    EXPECT_EQ(Script::Decode(script, group, nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(group.Size(), bytes.size()) << "no limit left on the group";
}

}  // namespace
}  // namespace mrv
