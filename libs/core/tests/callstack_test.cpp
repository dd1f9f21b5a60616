// Call-stack capture, resolution, symbol and path cleaning, the report layout and the crash
// exception's forms.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashHandler.h"
#include "core/text/TextBuffer.h"
#include "core/thread/Thread.h"

// Exported (not static) so the loader can name them.
__attribute__((noinline)) int32_t CallStackLevel3(uint64_t* out, int skip)
{
    // With a skip of 1 the first address kept lies in this function; the tests count further skips
    // from there.
    const int32_t n = mrv::CaptureCallStack(skip, mrv::kCallStackCapacity, out);
    // Work after the call stops the compiler from turning it into a jump, which would remove this
    // function's frame from the stack.
    __asm__ volatile("" ::: "memory");
    return n;
}
__attribute__((noinline)) int32_t CallStackLevel2(uint64_t* out, int skip)
{
    // The skip count is passed down unchanged, so one value means the same depth at each level.
    const int32_t n = CallStackLevel3(out, skip);
    __asm__ volatile("" ::: "memory");
    return n;
}
__attribute__((noinline)) int32_t CallStackLevel1(uint64_t* out, int skip)
{
    const int32_t n = CallStackLevel2(out, skip);
    __asm__ volatile("" ::: "memory");
    return n;
}
__attribute__((noinline)) int32_t CaptureRecordHere(mrv::CallStackRecord& record)
{
    // A skip of 0 makes the record start here, at the function that asked for it.
    const int32_t n = mrv::CaptureCallStackRecord(record, 0);
    __asm__ volatile("" ::: "memory");
    return n;
}

namespace mrv {
namespace {

// Stores the count as given, even when it is zero or negative, so tests can hand such records to
// the resolver; the loop then copies nothing. Copying also stops at the array's capacity.
std::vector<StackFrame> Resolve(const uint64_t* addresses, int32_t count)
{
    CallStackRecord record;
    record.count = count;
    for (int32_t i = 0; i < count && i < kCallStackCapacity; ++i) {
        record.addresses[i] = addresses[i];
    }
    return ResolveCallStack(record);
}

TEST(CaptureCallStack, DropsTheInnermostFramesAndZeroesTheRest)
{
    uint64_t all[kCallStackCapacity];
    const int32_t full = CallStackLevel1(all, 1);
    // Three levels and the test body itself.
    ASSERT_GE(full, 4);
    const std::vector<StackFrame> frames = Resolve(all, 3);
    ASSERT_EQ(frames.size(), 3u);
    // The loader's names spell out uint64_t as unsigned long, hence the parameter text.
    EXPECT_STREQ(frames[0].symbol, "CallStackLevel3(unsigned long*, int)");
    EXPECT_STREQ(frames[1].symbol, "CallStackLevel2(unsigned long*, int)");
    EXPECT_STREQ(frames[2].symbol, "CallStackLevel1(unsigned long*, int)");
    for (int i = full; i < kCallStackCapacity; ++i) {
        ASSERT_EQ(all[i], 0u) << i;
    }

    uint64_t skipped[kCallStackCapacity];
    const int32_t fewer = CallStackLevel1(skipped, 3);
    // The skip grew from 1 to 3, so two frames fewer remain.
    EXPECT_EQ(fewer, full - 2);
    // Level1 calls Level2 from the same place in both runs, so this address matches. The next one
    // would not: the test body calls Level1 from two different lines.
    EXPECT_EQ(skipped[0], all[2]);
    EXPECT_EQ(skipped[fewer - 1], all[full - 1]);
    EXPECT_EQ(skipped[fewer], 0u);

    // Skipping everything leaves no call stack and an all-zero array.
    uint64_t none[kCallStackCapacity];
    // 500 is meant to exceed the depth of the stack. The count may come out as zero or below, so
    // callers must not test for zero alone.
    EXPECT_LE(CallStackLevel1(none, 500), 0);
    for (uint64_t a : none) {
        ASSERT_EQ(a, 0u);
    }
}

TEST(CaptureCallStack, RecordStartsAtTheCaller)
{
    CallStackRecord record;
    ASSERT_GT(CaptureRecordHere(record), 1);
    const std::vector<StackFrame> frames = ResolveCallStack(record);
    ASSERT_FALSE(frames.empty());
    EXPECT_STREQ(frames[0].symbol, "CaptureRecordHere(mrv::CallStackRecord&)");
}

TEST(ResolveCallStack, FramesAreModuleRelativeCachedAndCutAtMain)
{
    Dl_info self{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&CallStackLevel2), &self), 0);
    // The load address of the module. Subtracting it gives offsets that do not change with where
    // the program was loaded.
    const uint64_t base = reinterpret_cast<uint64_t>(self.dli_fbase);
    const uint64_t start = reinterpret_cast<uint64_t>(&CallStackLevel2);
    // Finds main only if the executable exports it; otherwise the next check ends the test.
    void* mainAddress = dlsym(RTLD_DEFAULT, "main");
    ASSERT_NE(mainAddress, nullptr);

    // Return addresses: inside CallStackLevel2, then just after main's first byte, then beyond.
    const uint64_t addresses[] = {start + 9, reinterpret_cast<uint64_t>(mainAddress) + 1, start + 5};
    // The counter covers the whole process, so only differences between two readings mean
    // anything.
    const uint64_t lookupsBefore = GetResolverLookupCount();
    const std::vector<StackFrame> first = Resolve(addresses, 3);
    const uint64_t lookupsFirst = GetResolverLookupCount() - lookupsBefore;
    ASSERT_EQ(first.size(), 1u) << "the frame named main and the ones after it are cut";
    EXPECT_EQ(first[0].address, start + 9 - base);
    // This is where the function starts within its module, not the distance into it. The report
    // subtracts the two and would print 9 here.
    EXPECT_EQ(first[0].symbolOffset, start - base);
    EXPECT_EQ(first[0].line, 0);
    EXPECT_STREQ(first[0].symbol, "CallStackLevel2(unsigned long*, int)");
    EXPECT_NE(std::string(first[0].module).find(std::filesystem::read_symlink("/proc/self/exe").filename().string()),
              std::string::npos);
    EXPECT_EQ(ModuleRelativeAddress(start), start - base);

    const uint64_t lookupsMid = GetResolverLookupCount();
    const std::vector<StackFrame> second = Resolve(addresses, 3);
    EXPECT_EQ(GetResolverLookupCount(), lookupsMid) << "a repeated address is served from the cache";
    // Without at least one lookup in the first run, the unchanged counter in the second would
    // prove nothing.
    EXPECT_GT(lookupsFirst, 0u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].address, first[0].address);
    EXPECT_STREQ(second[0].symbol, first[0].symbol);
    EXPECT_STREQ(second[0].module, first[0].module);
    EXPECT_EQ(second[0].symbolOffset, first[0].symbolOffset);
}

TEST(ResolveCallStack, UnknownAddressesAndEmptyRecords)
{
    // Neither value lies in a loaded module. Both still give a frame, with the address as it was
    // and empty texts; a zero address inside the count does not end the stack.
    const uint64_t addresses[] = {0x10, 0};
    const std::vector<StackFrame> frames = Resolve(addresses, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].address, 0x10u);
    EXPECT_STREQ(frames[0].symbol, "");
    EXPECT_STREQ(frames[0].module, "");
    EXPECT_EQ(frames[1].address, 0u);
    EXPECT_TRUE(Resolve(addresses, 0).empty());
    // A failed capture may leave a negative count, which must read as an empty stack.
    EXPECT_TRUE(Resolve(addresses, -3).empty());
    EXPECT_EQ(ModuleRelativeAddress(0x10), 0x10u);
}

// A global, because an observer is a plain function pointer and has nowhere to keep state.
int g_observed = 0;

void RenameFirstFrame(StackFrame* frames, size_t count)
{
    ++g_observed;
    // The array may be empty, so the first frame is touched only after this check.
    if (count > 0) {
        std::snprintf(frames[0].symbol, sizeof(frames[0].symbol), "observed");
    }
}

TEST(ResolveCallStack, ObserversSeeAndMayEditEveryResolvedStack)
{
    uint64_t all[kCallStackCapacity];
    const int32_t n = CallStackLevel1(all, 1);
    ASSERT_TRUE(AddCallStackObserver(&RenameFirstFrame));
    const std::vector<StackFrame> edited = Resolve(all, n);
    ASSERT_FALSE(edited.empty());
    EXPECT_STREQ(edited[0].symbol, "observed");
    // Called once for the whole stack, not once per frame.
    EXPECT_EQ(g_observed, 1);
    // Observers are registered for the whole process; one left behind would rename frames in later
    // tests.
    ClearCallStackObservers();
    const std::vector<StackFrame> plain = Resolve(all, n);
    EXPECT_STREQ(plain[0].symbol, "CallStackLevel3(unsigned long*, int)") << "the cache keeps the loader's frame";
    EXPECT_EQ(g_observed, 1);
}

TEST(SimplifySymbol, FirstQualifierStaysAndLaterCopiesGo)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The first qualifier is the text up to the "::" before an upper-case letter. In the first row
    // that is "mrv::", so the copy before Size goes. In the row with two parameters the first
    // space comes after "mrv::C,", so the search finds "mrv::" only at D, where it is the first
    // and stays. In foo::bar(foo::baz) the qualifier runs to the last "::" and has no later copy.
    const Case cases[] = {
        {"mrv::Window::Resize(mrv::Size)", "mrv::Window::Resize(Size)"},
        {"void mrv::Load(mrv::Path const&)", "void mrv::Load(Path const&)"},
        {"mrv::A::B(mrv::C)", "mrv::A::B(C)"},
        // The search starts after the first space, wherever it is.
        {"mrv::A::B(mrv::C, mrv::D const*)", "mrv::A::B(mrv::C, mrv::D const*)"},
        {"main", "main"},
        {"Plain(int)", "Plain(int)"},
        // No qualifier followed by an upper-case letter: the last "::" ends it.
        {"foo::bar(foo::baz)", "foo::bar(foo::baz)"},
        {"std::vector<int>::push_back(int const&)", "std::vector<int>::push_back(int const&)"},
        {"::Global()", "::Global()"},
    };
    for (const Case& c : cases) {
        // SimplifySymbol edits the text in place, so the literal is first copied to a writable
        // buffer of a frame's size.
        char text[kFrameSymbolCapacity];
        std::snprintf(text, sizeof(text), "%s", c.in);
        SimplifySymbol(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(CleanPath, SlashesSourceRootAndKnownStems)
{
    const std::string root = MRV_TEST_SOURCE_ROOT;
    // The root in capitals shows that the prefix is compared without regard to case.
    std::string upperRoot = root;
    for (char& c : upperRoot) {
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the unsigned cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string in;
        std::string out;
    };
    // A path under the source root becomes relative to it. A path through a known stem keeps only
    // its tail, in angle brackets, and an application bundle keeps only the program's name. Other
    // paths keep their folders and change only their slashes.
    const Case cases[] = {
        {root + "/libs/heap/NewCustom.cpp", "libs/heap/NewCustom.cpp"},
        {upperRoot + "/libs/core/Thread.cpp", "libs/core/Thread.cpp"},
        {root + "\\libs\\core\\Thread.cpp", "libs/core/Thread.cpp"},
        {"libs\\heap\\NewCustom", "libs/heap/NewCustom"},
        {"/usr/lib/libc.so.6", "/usr/lib/libc.so.6"},
        {"C:\\b\\devplatform\\3rdpartylibs\\cpp\\eastl\\include\\eastl\\vector.h", "<eastl/vector.h>"},
        {"/b/devplatform/3rdpartylibs/cpp/zlib/inflate.c", "<zlib/inflate.c>"},
        {"/Applications/Game.app/Contents/MacOS/Game", "<Game>"},
    };
    for (const Case& c : cases) {
        char out[kFrameModuleCapacity];
        CleanPath(c.in.c_str(), out, sizeof(out));
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
}

// Address and symbolOffset must count from the same base, since the report prints their
// difference. Texts too long for the frame are cut.
StackFrame MakeFrame(uint64_t address, const char* module, const char* symbol, int32_t line, uint64_t symbolOffset)
{
    StackFrame frame;
    frame.address = address;
    std::snprintf(frame.module, sizeof(frame.module), "%s", module);
    std::snprintf(frame.symbol, sizeof(frame.symbol), "%s", symbol);
    frame.line = line;
    frame.symbolOffset = symbolOffset;
    return frame;
}

TEST(FormatCallStack, FrameLinesAndFooter)
{
    struct Case {
        StackFrame frame;
        const char* line;
    };
    // The distance is decimal: 0x12AB - 0x12A0 gives "+ 11", and a distance of zero is left out.
    // Without a symbol the offset is ignored, so 0x2000 shows nothing. Addresses are padded to 12
    // hexadecimal digits, but a longer one is not cut.
    const Case cases[] = {
        {MakeFrame(0x12AB, "", "", 0, 0), "| 0000000012AB"},
        {MakeFrame(0x12AB, "bin/game", "", 0, 0), "| 0000000012AB, bin/game"},
        {MakeFrame(0x12AB, "bin/game", "", 17, 0), "| 0000000012AB, bin/game(17)"},
        {MakeFrame(0x12AB, "bin/game", "mrv::Run()", 0, 0x12A0), "| 0000000012AB, bin/game: mrv::Run() + 11"},
        {MakeFrame(0x12AB, "", "mrv::Run()", 0, 0x12AB), "| 0000000012AB: mrv::Run()"},
        {MakeFrame(0x12AB, "", "", 0, 0x2000), "| 0000000012AB"},
        {MakeFrame(0x1234567890ABCDull, "m", "s", 0, 0x1234567890ABC0ull), "| 1234567890ABCD, m: s + 13"},
    };
    for (const Case& c : cases) {
        InlineText<1024> out;
        FormatCallStack(&c.frame, 1, out);
        const std::string text = out.c_str();
        // The header varies with the thread and the process, so the comparison starts on the
        // second line.
        const size_t firstBreak = text.find('\n');
        ASSERT_NE(firstBreak, std::string::npos);
        // The footer is a backquote and 78 dashes, 79 columns in all, with no line break after it.
        EXPECT_EQ(text.substr(firstBreak + 1), std::string(c.line) + "\n`" + std::string(78, '-')) << c.line;
    }
}

// Header "(Thread: <id> <name>) (Main function: <hex>)": the name and the width of the main
// function value (an address outside every module is shown raw) set its length.
std::string HeaderFor(const char* name, uint64_t mainValue)
{
    SetCurrentThreadName(name);
    // The number is never used as a pointer here, only printed, so it can be chosen for its width.
    SetMainFunctionAddress(reinterpret_cast<const void*>(mainValue));
    InlineText<512> out;
    // No frames are needed: a count of 0 still gives the header and footer.
    FormatCallStack(nullptr, 0, out);
    // The text is already in out, so the thread name and main address can be reset before it is
    // read. The name becomes empty rather than what it was before.
    SetCurrentThreadName("");
    SetMainFunctionAddress(nullptr);
    const std::string text = out.c_str();
    return text.substr(0, text.find('\n'));
}

TEST(FormatCallStack, HeaderIsPaddedWithDashesToColumn79)
{
    // The thread id differs from run to run, so its width has to be measured.
    const size_t idDigits = std::to_string(GetCurrentThreadId()).size();
    // ",-- callstack (Thread: " 23, " " 1, ") (Main function: " 18, ")" 1, " --" 3.
    const size_t fixed = 46 + idDigits;
    struct Case {
        size_t lengthBeforeDashes;
        size_t dashes;
    };
    // Up to 79 the two numbers add up to 79. A header of 80 is longer than the column and is
    // neither padded nor cut.
    const Case cases[] = {{61, 18}, {77, 2}, {78, 1}, {79, 0}, {80, 0}};
    for (const Case& c : cases) {
        // Fill with the name first (at most 15), then with hex digits of the main value.
        const size_t room = c.lengthBeforeDashes - fixed;
        // 15 is the longest thread name Linux keeps. With a 5-digit id, fixed is 51: a length of
        // 61 leaves room for 10, split into 9 name characters and 1 digit, and a length of 79
        // leaves 28, split into 15 and 13. Taking room - 1 keeps at least one digit for the main
        // value.
        const size_t nameLength = room > 15 ? 15 : room - 1;
        const size_t hexDigits = room - nameLength;
        ASSERT_GE(hexDigits, 1u);
        ASSERT_LE(hexDigits, 16u);
        const std::string name(nameLength, 'n');
        // Builds a value of that many F digits: 2 digits give (1 << 8) - 1 = 0xFF. Sixteen is
        // handled apart, because shifting a 64-bit value by 64 is undefined.
        const uint64_t mainValue = hexDigits == 16 ? ~0ull : ((1ull << (4 * hexDigits)) - 1);
        const std::string header = HeaderFor(name.c_str(), mainValue);
        EXPECT_EQ(header.size(), c.lengthBeforeDashes + c.dashes) << header;
        const std::string expectedStart = ",-- callstack (Thread: " + std::to_string(GetCurrentThreadId()) + " " + name +
                                          ") (Main function: " + std::string(hexDigits, 'F') + ") --";
        EXPECT_EQ(header.substr(0, expectedStart.size()), expectedStart);
        EXPECT_EQ(header.substr(expectedStart.size()), std::string(c.dashes, '-'));
    }
}

TEST(CrashException, MessageForms)
{
    CallStackRecord none;
    const CrashException signal(none, "Segmentation fault", "Invalid pointer access");
    EXPECT_STREQ(signal.Message(), "Signal Segmentation fault (Invalid pointer access)");
    EXPECT_STREQ(signal.what(), signal.Message()) << "no call stack: what() is the message";

    const CrashException formatted(none, "libs/heap/NewCustom", 105, "Failed %d of %s", 3, "x");
    EXPECT_STREQ(formatted.Message(), "libs/heap/NewCustom(105): Failed 3 of x");
    // A null path drops the line number as well, so the 9 does not appear.
    const CrashException noPath(none, nullptr, 9, "only %s", "text");
    EXPECT_STREQ(noPath.Message(), "only text");

    const std::string rooted = std::string(MRV_TEST_SOURCE_ROOT) + "/libs/a.cpp";
    // Finished text is not a format: its percent signs must come out unchanged, with no arguments
    // read for them. The path is still cleaned, so the source root disappears.
    const CrashException finished(CrashException::FinishedText{}, none, rooted.c_str(), 7, "pMem - 100% %s %d");
    EXPECT_STREQ(finished.Message(), "libs/a.cpp(7): pMem - 100% %s %d");
}

TEST(CrashException, WhatAddsTheReportOnceAndCopiesKeepIt)
{
    CallStackRecord record;
    ASSERT_GT(CaptureRecordHere(record), 1);
    const CrashException exception(record, "Segmentation fault", "Invalid pointer access");
    // Copied into a string, so the later comparisons do not depend on the exception's own buffer.
    const std::string text = exception.what();
    const std::string prefix = "Signal Segmentation fault (Invalid pointer access)\n,-- callstack (Thread: ";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_NE(text.find("CaptureRecordHere(mrv::CallStackRecord&)"), std::string::npos) << text;
    // The last 79 characters are the footer, so nothing may follow it.
    EXPECT_EQ(text.substr(text.size() - 79), "`" + std::string(78, '-'));
    // Compares two pointers, not two texts: both calls must return the same buffer.
    EXPECT_EQ(exception.what(), exception.what()) << "cached after the first call";
    const CrashException copy(exception);
    EXPECT_EQ(std::string(copy.what()), text);

    // The crash road's form builds the same text in reserved memory.
    ASSERT_TRUE(LockCrashRoad());
    {
        // The inner block destroys this exception before the crash road is unlocked, so it never
        // outlives the hold on the reserved memory.
        const CrashException reserved(CrashException::Reserved{}, record, "Segmentation fault",
                                      "Invalid pointer access");
        EXPECT_TRUE(reserved.UsesReservedMemory());
        EXPECT_EQ(std::string(reserved.what()), text);
    }
    UnlockCrashRoad();
}

}  // namespace
}  // namespace mrv
