// The growing byte string: UTF-8 appends, the push-back growth rule, capacity changes, and
// record text read from Windows-1252 checked against python3's codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/config/ByteString.h"
#include "client/config/RecordFields.h"
#include "client/values/tests/AllocationRecorder.h"
#include "core/tests/TestTools.h"
#include "core/text/TextConvert.h"

namespace mrv {
namespace {

// Checks the text and the memory behaviour of ByteString together: what bytes a call leaves, what
// capacity it picks, and which heap blocks it takes or frees. Bytes copies a string out by its
// length for comparison, so the terminating zero is checked apart through CStr. An allocation
// recorder watches the heap in the tests where it matters whether a buffer is inline, on the heap
// or the shared empty one. The record tests feed raw bytes through a packet, so they cover
// ReadString and the string it fills in one pass.
std::string Bytes(const ByteString& s) { return std::string(s.Data(), s.Size()); }

TEST(ByteString, Utf8CodePointsAppendTheirBytes)
{
    struct Case {
        uint32_t codePoint;
        std::string bytes;
    };
    // Code points of one to three bytes are appended; 0 and the two from 0x10000 up append
    // nothing. 0x20AC splits into 0x2, 0x02 and 0x2C, which with the lead bits 0xE0 and the trail
    // bits 0x80 give E2 82 AC.
    const Case cases[] = {
        {0, ""},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, ""},
        {0x10FFFF, ""},
    };
    for (const Case& c : cases) {
        ByteString s;
        s.Assign("x", 1);
        EXPECT_EQ(AppendUtf8CodePoint(c.codePoint, s), c.bytes.size()) << std::hex << c.codePoint;
        EXPECT_EQ(Bytes(s), "x" + c.bytes) << std::hex << c.codePoint;
        EXPECT_EQ(s.CStr()[s.Size()], 0);
    }
}

TEST(ByteString, PushBackIntoAFullStringFollowsTheGrowthRule)
{
    struct Case {
        size_t capacity;  // full at this length
        size_t grown;
    };
    // Below 9: 8, and at least the new length; else twice.
    const Case cases[] = {{0, 8}, {1, 8}, {5, 8}, {7, 8}, {8, 9}, {9, 18}, {20, 40}};
    // At length 8 the new length 9 wins over 8, so the capacity becomes 9; from there it doubles,
    // 9 to 18. A fresh string already has capacity 0, so that case needs no SetCapacity.
    for (const Case& c : cases) {
        ByteString s;
        if (c.capacity != 0) {
            s.SetCapacity(int64_t(c.capacity));
            for (size_t i = 0; i < c.capacity; ++i) s.PushBack('a');
        }
        ASSERT_EQ(s.Capacity(), c.capacity);
        ASSERT_EQ(s.Size(), c.capacity);
        s.PushBack('z');
        EXPECT_EQ(s.Capacity(), c.grown) << "from " << c.capacity;
        EXPECT_EQ(Bytes(s), std::string(c.capacity, 'a') + "z");
    }
}

TEST(ByteString, SetCapacity)
{
    struct Case {
        const char* name;
        std::string text;
        int64_t n;
        std::string after;
        size_t capacity;
        bool sharedEmpty;
    };
    // -1 asks for a capacity equal to the length. A result of 0 gives up the buffer for the shared
    // empty string, which still ends in a zero.
    const Case cases[] = {
        {"-1 keeps the length", "abcdef", -1, "abcdef", 6, false},
        {"larger keeps the text", "abc", 40, "abc", 40, false},
        {"below the length cuts", "abcdef", 2, "ab", 2, false},
        {"0 gives the shared empty", "abcdef", 0, "", 0, true},
        {"-1 of the empty string", "", -1, "", 0, true},
    };
    for (const Case& c : cases) {
        ByteString s;
        s.Assign(c.text.data(), c.text.size());
        s.SetCapacity(c.n);
        EXPECT_EQ(Bytes(s), c.after) << c.name;
        EXPECT_EQ(s.Capacity(), c.capacity) << c.name;
        EXPECT_EQ(s.IsSharedEmpty(), c.sharedEmpty) << c.name;
        EXPECT_EQ(s.CStr()[s.Size()], 0) << c.name;
    }
}

TEST(ByteString, SetCapacityFreesTheOldHeapBufferAndNeverTheInlineOne)
{
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);

    // Heap to heap: one buffer of n + 1 bytes, the old one freed.
    ByteString heap;
    heap.Assign("hello", 5);
    const void* old = heap.Data();
    // Forgets the block made by Assign, so that only SetCapacity's own is left: 12 characters and
    // the zero make 13 bytes.
    recorder.Reset();
    heap.SetCapacity(12);
    recorder.Stop();
    ASSERT_EQ(recorder.Sizes(), std::vector<size_t>{13});
    EXPECT_TRUE(recorder.WasFreed(old));
    EXPECT_EQ(Bytes(heap), "hello");

    // Equal capacity: nothing happens.
    recorder.Reset();
    ASSERT_TRUE(recorder.Start());
    heap.SetCapacity(12);
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_TRUE(recorder.freed.empty());

    // Inline buffer: moving to the heap and back to empty frees nothing but heap blocks.
    InlineByteString<16> inlined;
    inlined.Assign("inline", 6);
    ASSERT_TRUE(inlined.InInlineBuffer());
    const void* buffer = inlined.Data();
    recorder.Reset();
    // Moves to a heap block although 3 would fit the inline 16; the step to 0 then shows that
    // block freed. The inline buffer is part of the object itself and must never be handed to the
    // heap to free.
    inlined.SetCapacity(3);
    EXPECT_EQ(Bytes(inlined), "inl");
    EXPECT_FALSE(recorder.WasFreed(buffer));
    const void* moved = inlined.Data();
    inlined.SetCapacity(0);
    EXPECT_TRUE(inlined.IsSharedEmpty());
    EXPECT_TRUE(recorder.WasFreed(moved));
    EXPECT_FALSE(recorder.WasFreed(buffer));

    InlineByteString<16> emptied;
    emptied.Assign("abc", 3);
    recorder.Reset();
    emptied.SetCapacity(0);
    EXPECT_TRUE(recorder.freed.empty());
}

TEST(ByteString, InlineStringUsesTheHeapOnlyWhenOutgrown)
{
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    InlineByteString<4> s;
    for (char c : std::string("abcd")) s.PushBack(c);
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_TRUE(s.InInlineBuffer());
    s.PushBack('e');
    recorder.Stop();
    EXPECT_FALSE(s.InInlineBuffer());
    ASSERT_EQ(recorder.Sizes(), std::vector<size_t>{9});  // capacity 8 + the zero
    EXPECT_TRUE(recorder.freed.empty());
    EXPECT_EQ(Bytes(s), "abcde");
}

// Record text: bytes up to a 0, through the code page, each code point as UTF-8.
std::string RecordText(const std::vector<uint8_t>& bytes, size_t* consumed = nullptr)
{
    PacketT packet(bytes.size());
    std::memcpy(packet.Data(), bytes.data(), bytes.size());
    ByteString text;
    EXPECT_TRUE(ReadString(packet, text));
    // The position counts the closing zero, so after a full read it equals the number of bytes
    // given.
    if (consumed) *consumed = packet.position;
    return Bytes(text);
}

TEST(RecordText, CodePageBytesBecomeUtf8)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string utf8;
    };
    // 0x80 is U+20AC, while 0x81 has no character in the code page and is dropped. The A stands in
    // a literal of its own because it would otherwise be read as a further digit of the hex escape
    // before it.
    const Case cases[] = {
        {{0x80, 0}, "\xE2\x82\xAC"},
        {{0xE9, 0}, "\xC3\xA9"},
        {{0x81, 0}, ""},
        {{0x80, 0x41, 0x81, 0}, "\xE2\x82\xAC" "A"},
        {{0}, ""},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        EXPECT_EQ(RecordText(c.bytes, &consumed), c.utf8);
        EXPECT_EQ(consumed, c.bytes.size());
    }
}

TEST(RecordText, AgreesWithPython)
{
    int status = 0;
    const std::string expected = test::RunCommand(
        "python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(1,256)).decode('cp1252','ignore')"
        ".encode('utf-8'))\"",
        &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> all;
    // Starts at 1 because a 0 would end the text, and one is added as the end. The converter below
    // takes a length instead, so the zero is left out there.
    for (int b = 1; b < 256; ++b) all.push_back(uint8_t(b));
    all.push_back(0);
    EXPECT_EQ(RecordText(all), expected);
    // The tree's converter gives the same text.
    std::string converted;
    DecodeCp1252ToUtf8(all.data(), all.size() - 1, converted);
    EXPECT_EQ(converted, expected);
}

TEST(RecordText, TextWithoutItsZeroIsRefused)
{
    PacketT packet(3);
    packet.Data()[0] = 'a';
    packet.Data()[1] = 'b';
    packet.Data()[2] = 'c';
    ByteString text;
    text.Assign("kept", 4);
    EXPECT_FALSE(ReadString(packet, text));
    EXPECT_TRUE(packet.Failed());
    // A refused read leaves both the position and the target as they were, so the caller keeps its
    // old text.
    EXPECT_EQ(packet.position, 0u);
    EXPECT_EQ(Bytes(text), "kept");

    PacketT empty;
    EXPECT_FALSE(ReadString(empty, text));
    EXPECT_TRUE(empty.Failed());
}

}  // namespace
}  // namespace mrv
