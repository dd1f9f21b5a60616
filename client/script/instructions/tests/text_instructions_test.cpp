// The text instructions against text_cases.py's table (python3's formatting, int(s, base),
// quote_plus, the cp1252 codec, datetime and strftime, and a model of the reading rule), each
// case straight through its handler on the fixture's client; then assembled scripts for the
// glyph table, the standard set's DejaVu faces measured against text_expected.py's FreeType
// tables and the two-text packet at the loopback game server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/login/LoginRecords.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/SpriteGlyphMap.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/components/ComponentData.h"
#include "core/config/ProductTables.h"

namespace mrv {
namespace {

using namespace test;

// A font id the standard set does not use.
constexpr int32_t kNoFont = 99;

// The script client with what the text instructions ask of the application set by the test.
class TextRun : public InstructionRun {
public:
    // The overrides in this class return its public fields, so a test chooses the language, login
    // record, clocks and random value by assignment and gets the same results on each run.
    const LanguageRecord* Language() override { return language; }
    const LoginReplyRecord* LoginRecord() override { return record.get(); }
    int32_t LocalPlayerBodyType() override { return bodyType; }
    // An id absent from the map gives a null face, which is how the kNoFont cases get an
    // instruction with no font to measure by.
    std::shared_ptr<FontFace> FindFontFace(int32_t fontId) override
    {
        auto it = faces.find(fontId);
        return it != faces.end() ? it->second : nullptr;
    }
    SpriteGlyphMap* SpriteGlyphs() override { return &glyphs; }
    std::shared_ptr<ServerConnection> TextConnection() override { return connection; }
    int64_t UnixTimeMs() override { return nowMs; }
    int64_t MonotonicMs() override { return monotonicMs; }
    int32_t RandomValue() override { return randomValue; }

    const LanguageRecord* language = LanguageTable::English;
    // Null until a case brings a body or offset setting, so a handler that asks for the login
    // record gets null by default.
    std::shared_ptr<LoginReplyRecord> record;
    int32_t bodyType = -1;
    std::map<int32_t, std::shared_ptr<FontFace>> faces;
    SpriteGlyphMap glyphs;
    std::shared_ptr<ServerConnection> connection;
    int64_t nowMs = 0;
    int64_t monotonicMs = 0;
    int32_t randomValue = 0;
};

// getline drops an empty part at the end, so "a," gives one part and an empty text gives none,
// while "a,,b" keeps the empty middle. An empty last column would therefore shorten a table row,
// and the tables write "-" for an empty field.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Two digits make one byte, so "6162" gives "ab". An odd last digit is ignored, and a pair that
// does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable matters: with a signed char a byte of 128 or more would be
    // negative and its shift would index before the digits. Byte 233 gives "e9".
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The stacks a case leaves, bottom first.
struct Stacks {
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
    std::vector<std::string> strings;
    // The comparison covers length and order of all three stacks, so a handler that leaves one
    // value too many fails its case just as a wrong value does.
    bool operator==(const Stacks&) const = default;
};

// Strings are shown as hex because the results can hold control bytes or bytes outside ASCII that
// would not be readable in a failure message.
std::string Describe(const Stacks& s)
{
    std::string text = "ints";
    for (int32_t v : s.ints) text += " " + std::to_string(v);
    text += " longs";
    for (int64_t v : s.longs) text += " " + std::to_string(v);
    text += " strings";
    for (const std::string& v : s.strings) text += " \"" + ToHex(v) + "\"";
    return text;
}

// The first character of a token picks the stack and the second is skipped unread, so "i:5 l:-3
// s:6162" gives the int 5, the long -3 and the string "ab". Each token needs at least two
// characters, or substr throws; "s:" alone is the empty string.
Stacks Parse(const std::string& tokens)
{
    Stacks s;
    if (tokens == "-") return s;
    for (const std::string& token : Split(tokens, ' ')) {
        const std::string value = token.substr(2);
        // Read as 64 bits and then narrowed, so a table may write an int in either form:
        // 4294967295 and -1 both become -1.
        if (token[0] == 'i') s.ints.push_back(int32_t(std::stoll(value)));
        if (token[0] == 'l') s.longs.push_back(std::stoll(value));
        if (token[0] == 's') s.strings.push_back(FromHex(value));
    }
    return s;
}

// The zone belongs to the whole process, not to the client under test. tzset makes the C library
// take up the changed variable before the next local time conversion.
void SetZone(const std::string& zone)
{
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

// Applies a case's settings to the client; TZ stays as the last case set it.
void Apply(TextRun& run, const std::string& env)
{
    // Only the language, the record and the body type go back to defaults here. The two clocks and
    // the random value keep what an earlier case set, so a case that depends on one of them has to
    // name it.
    run.language = LanguageTable::English;
    run.record.reset();
    run.bodyType = -1;
    if (env == "-") return;
    // Settings are cut at each comma and then at their first equals sign, so a value may contain
    // an equals sign but not a comma. An unknown key is passed over without an error.
    for (const std::string& setting : Split(env, ',')) {
        const size_t eq = setting.find('=');
        const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
        if (key == "lang") {
            // A value other than en, de or fr selects table entry 3.
            run.language = value == "en" ? LanguageTable::Get(0)
                           : value == "de" ? LanguageTable::Get(1)
                           : value == "fr" ? LanguageTable::Get(2)
                                           : LanguageTable::Get(3);
        } else if (key == "body" && value != "none") {
            // Both this setting and offset replace the record with a new one. When a case uses
            // both, offset has to come second, or its time offset is lost with the record that
            // held it. The value "none" matches no branch and leaves the record null.
            run.record = std::make_shared<LoginReplyRecord>(nullptr);
            run.bodyType = std::stoi(value);
        } else if (key == "tz") {
            SetZone(value);
        } else if (key == "now") {
            run.nowMs = std::stoll(value);
        } else if (key == "offset") {
            run.record = std::make_shared<LoginReplyRecord>(nullptr);
            run.record->serverTimeOffset = std::stoll(value);
        } else if (key == "mono") {
            run.monotonicMs = std::stoll(value);
        } else if (key == "rand") {
            run.randomValue = std::stoi(value);
        }
    }
}

// Runs the handler of opcode on a fresh state holding the arguments: false when it failed.
bool RunHandler(TextRun& run, int32_t opcode, const Stacks& args, Stacks& left)
{
    // A new state for each call keeps leftovers or a fault of one case from reaching the next. The
    // arguments are pushed bottom first, so the last one listed is on top when the handler runs.
    ScriptState state;
    for (int32_t v : args.ints) state.PushInt(v);
    for (int64_t v : args.longs) state.PushInt64(v);
    for (const std::string& v : args.strings) state.PushString(v);
    // The handler is called directly from the row table, without the interpreter loop, so the
    // opcode must be a valid index with a handler. The table test checks for a null handler before
    // it comes here.
    const ScriptStatus& status = kScriptOpRows[opcode].handler(run, state);
    // A handler can report failure through its status or through a fault noted on the state, such
    // as one met while popping; either counts as the case failing.
    if (status.code == ScriptStatus::kFailed || state.Faulted()) return false;
    EXPECT_EQ(status.code, ScriptStatus::kContinue);
    left = {};
    left.ints.resize(state.IntCount());
    // Pops come off the top, so the vector is filled from its end to put the bottom value at index
    // 0. The size has to be taken before the loop because each pop lowers the count.
    for (size_t i = left.ints.size(); i-- > 0;) left.ints[i] = state.PopInt();
    left.longs.resize(state.Int64Count());
    for (size_t i = left.longs.size(); i-- > 0;) left.longs[i] = state.PopInt64();
    // Strings are copied out by index rather than popped, so the count stays fixed during the loop
    // and the copies outlive the local state.
    for (uint32_t i = 0; i < state.StringCount(); ++i) left.strings.emplace_back(state.StringEntry(i).AsString());
    return true;
}

std::vector<std::string> TableLines()
{
    std::ifstream in(MRV_TEXT_CASES);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A file that cannot be opened yields no lines, and a loop over them would pass without
    // testing anything. The minimum turns that into a failure.
    EXPECT_GT(lines.size(), 30000u) << MRV_TEXT_CASES;
    return lines;
}

TEST(TextInstructionTable, EveryCaseLeavesWhatPythonWorkedOut)
{
    TextRun run;
    int32_t cases = 0;
    for (const std::string& line : TableLines()) {
        // The set and face lines share the file but have other layouts; the character class test
        // and StandardFaces read them.
        if (line.rfind("set ", 0) == 0 || line.rfind("face ", 0) == 0) continue;
        const std::vector<std::string> f = Split(line, '\t');
        // The five columns are the case name, its settings, the opcode, the arguments and the
        // expected stacks, or the word "fail" where the handler must refuse.
        ASSERT_EQ(f.size(), 5u) << line;
        Apply(run, f[1]);
        const int32_t opcode = std::stoi(f[2]);
        ASSERT_NE(kScriptOpRows[opcode].handler, nullptr) << f[0];
        Stacks left;
        const bool ran = RunHandler(run, opcode, Parse(f[3]), left);
        if (f[4] == "fail") {
            EXPECT_FALSE(ran) << f[0];
        } else {
            ASSERT_TRUE(ran) << f[0];
            const Stacks want = Parse(f[4]);
            EXPECT_EQ(left, want) << f[0] << " (" << f[1] << "): got " << Describe(left) << ", want " << Describe(want);
        }
        ++cases;
    }
    // Counted apart from the file's lines, since set and face lines are skipped above and must not
    // make up for absent cases.
    EXPECT_GT(cases, 30000);
    // Puts the process back on a known zone, so that tests run after this one do not inherit the
    // zone of the last case.
    SetZone("UTC");
}

TEST(TextInstructionTable, CharacterClassesOverEveryCode)
{
    TextRun run;
    int32_t sets = 0;
    for (const std::string& line : TableLines()) {
        if (line.rfind("set ", 0) != 0) continue;
        const std::vector<std::string> f = Split(line, ' ');
        ASSERT_EQ(f.size(), 3u);
        const int32_t opcode = std::stoi(f[1]);
        // One entry for each 16-bit code. A range includes both ends: "48-57" marks ten codes, and
        // codes in no range must give 0.
        std::vector<bool> in(65536, false);
        for (const std::string& range : Split(f[2], ',')) {
            const size_t dash = range.find('-');
            const int32_t a = std::stoi(range.substr(0, dash)), b = std::stoi(range.substr(dash + 1));
            for (int32_t c = a; c <= b; ++c) in[size_t(c)] = true;
        }
        int32_t wrong = 0;
        // Stops after ten wrong codes, so a handler that is wrong throughout does not flood the
        // log with 65536 failures.
        for (int32_t c = 0; c < 65536 && wrong < 10; ++c) {
            Stacks left;
            ASSERT_TRUE(RunHandler(run, opcode, Stacks{{c}, {}, {}}, left));
            // The handler must leave exactly one int, and it must be 1 or 0; another non-zero
            // value for true would fail.
            if (left.ints != std::vector<int32_t>{in[size_t(c)] ? 1 : 0}) {
                ++wrong;
                ADD_FAILURE() << opcode << " on " << c << ": " << Describe(left);
            }
        }
        ++sets;
    }
    // Both set lines must be present, otherwise the loop could pass with a class left untested.
    EXPECT_EQ(sets, 2);
}

// ---- assembled scripts ----

TEST(TextInstructionScripts, TheRowsRunFromBytecode)
{
    TextRun run;
    // S, P and Op each give a piece of script text, and joined they form one program. The results
    // pile up on the stacks over the whole run, so the checks below list them in the order the
    // instructions ran.
    const InstructionResult r = run.Run(S("x") + P(-1) + Op(977) + S("x") + P(-1) + Op(1272) + P(255) + P(16) + Op(854) +
                                        S("hello") + P(1) + P(3) + Op(1444) + S("banana") + S("na") + P(3) + Op(934) +
                                        S("flaw") + S("lawn") + Op(116) + P(5) + P(3200) + P(1) + P(7) + Op(480) +
                                        "return\n");
    ExpectEnded(r, "formatting and search");
    // The same -1 comes out unsigned from 977 and signed from 1272. 854 writes 255 in base 16 with
    // capitals, and 1444 takes positions 1 up to but not including 3 of "hello".
    EXPECT_EQ(r.strings, (std::vector<std::string>{"x4294967295", "x-1", "FF", "el"}));
    // Searching "banana" for "na" from position 3 finds it at 4, not at 2. "flaw" and "lawn" are
    // two edits apart. 480 adds 5, 3200 shifted by 14 bits, 1 shifted by 28 bits and 7, which
    // makes 320864268.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{4, 2, 5 + 3200 * 16384 + (1 << 28) + 7}));
    ExpectFailed(run.Run(S("ab") + P(-1) + Op(780) + "return\n"), "780 with -1");
}

TEST(TextInstructionScripts, SpriteGlyphsAreAddedAppliedAndRemoved)
{
    TextRun run;
    // Both refused adds must leave the table empty: one sequence begins with a letter, the other
    // is 11 bytes long.
    ExpectFailed(run.Run(S("ab") + P(5) + P(0) + Op(1114) + "return\n"), "a letter first");
    ExpectFailed(run.Run(S("!!!!!!!!!!!") + P(5) + P(0) + Op(1114) + "return\n"), "11 bytes");
    EXPECT_TRUE(run.glyphs.Empty());
    // The second add of the same sequence, with sprite 9 and frame 3, must change nothing. The
    // three texts then show a plain replacement, a sequence inside angle brackets left alone while
    // the one after them is replaced, and an unfinished sequence at the end kept as it is.
    InstructionResult r = run.Run(S(":)") + P(5) + P(0) + Op(1114) + S(":)") + P(9) + P(3) + Op(1114) + S("a :) b") +
                                  Op(1248) + S("<a:)b>:)") + Op(1248) + S("x:") + Op(1248) + "return\n");
    ExpectEnded(r, "frame 0");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"a <sprite=5> b", "<a:)b><sprite=5>", "x:"}));
    ASSERT_EQ(run.glyphs.Entries().size(), 1u);
    EXPECT_EQ(run.glyphs.Entries()[0].spriteId, 5) << "a second add keeps the first sprite";
    // Since an add never replaces an existing entry, the new frame can only appear if 206 emptied
    // the table first. Frame 0 was written without a number above, while frame 2 is written after
    // a comma. 1425 with 3 switches the glyphs on, and with 0, below, off.
    r = run.Run(Op(206) + S(":)") + P(5) + P(2) + Op(1114) + S("go :)") + Op(1248) + P(3) + Op(1425) + "return\n");
    ExpectEnded(r, "frame 2");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"go <sprite=5,2>"}));
    EXPECT_TRUE(run.glyphs.Enabled());
    r = run.Run(S(":)") + Op(1006) + S("still :)") + Op(1248) + P(0) + Op(1425) + "return\n");
    ExpectEnded(r, "removed");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"still :)"})) << "an empty table leaves the text";
    EXPECT_TRUE(run.glyphs.Empty());
    EXPECT_FALSE(run.glyphs.Enabled());
}

// ---- measuring ----

std::shared_ptr<PacketT> SharedPacket(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) std::memcpy(packet->Data(), bytes.data(), bytes.size());
    return packet;
}

// "none" means no lines at all, whereas "-" is one empty line. So "6162 - 63" gives three lines:
// "ab", an empty one and "c".
std::vector<std::string> WrappedLines(const std::string& results)
{
    if (results == "none") return {};
    std::vector<std::string> lines;
    for (const std::string& hex : Split(results, ' ')) lines.push_back(hex == "-" ? "" : FromHex(hex));
    return lines;
}

// The standard set's FreeType faces: font id, font-file group, pixel size and file.
struct StandardFace {
    int32_t fontId, group, size;
    std::string path;
};

std::vector<StandardFace> StandardFaces()
{
    std::vector<StandardFace> faces;
    for (const std::string& line : TableLines()) {
        if (line.rfind("face ", 0) != 0) continue;
        // Skips the five characters of "face " and reads the rest by whitespace, so a font path
        // must not contain a space.
        std::istringstream in(line.substr(5));
        StandardFace f;
        in >> f.fontId >> f.group >> f.size >> f.path;
        faces.push_back(f);
    }
    return faces;
}

// The face a font record of type 2 (source group, pixel size) gives over the font file.
std::shared_ptr<FontFace> OpenFace(FreeTypeLibrary& library, const StandardFace& f)
{
    auto face = std::make_shared<FontFace>();
    // The group is written high byte first: group 300 becomes 0, 0, 1, 44. The size has a single
    // byte, so a size above 255 would not survive.
    auto record = SharedPacket({2, uint8_t(f.group >> 24), uint8_t(f.group >> 16), uint8_t(f.group >> 8),
                                uint8_t(f.group), uint8_t(f.size)});
    if (!face->Decode(f.fontId, *record)) return nullptr;
    std::ifstream in(f.path, std::ios::binary);
    // The record is decoded first, then the face opened from the file's bytes is installed, and
    // the glyphs are built last. Both the record and the face must carry the same group and size.
    face->InstallFace(FreeTypeFace::Open(
        library, f.group,
        SharedPacket(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())),
        f.size));
    face->BuildGlyphs();
    return face;
}

TEST(TextInstructionMeasures, TheStandardFacesMeasureAsFreeTypeDoes)
{
    // Declared before the run so that it is destroyed after it: FreeType needs its library alive
    // as long as a face opened from it, and the run's map holds the faces.
    FreeTypeLibrary library;
    ASSERT_TRUE(CreateFreeTypeLibrary(library));
    TextRun run;
    const std::vector<StandardFace> faces = StandardFaces();
    // Fonts 0, 1, 2, 3, 100, the item counts' 30, the debug overlays' 31 and the world texts' 32.
    ASSERT_EQ(faces.size(), 8u);
    struct Case {
        std::string text;
        int32_t width;
    };
    // A line narrow enough to wrap, a forced break in a box with room to spare, markup that must
    // take no width, and an empty text.
    const Case cases[] = {{"Hello, world", 60}, {"a<br>b", 500}, {"AV To <col=ff0000>red</col> text", 40}, {"", 10}};
    const std::string dir = ScratchDir();
    {
        // Each case writes three requests, and the results are read back three at a time in the
        // same order. The inner block closes the file, and so flushes it, before the Python
        // process reads it.
        std::ofstream out(dir + "/measure_cases.txt");
        for (const Case& c : cases) {
            const std::string hex = c.text.empty() ? "-" : ToHex(c.text);
            out << "measure 0 0 -1 0 0 0 " << hex << "\nwrapdrop " << c.width << " 0 -1 0 0 0 " << hex << "\nwidth "
                << c.width << " 0 -1 0 0 0 " << hex << "\n";
        }
    }
    for (const StandardFace& f : faces) {
        SCOPED_TRACE("font " + std::to_string(f.fontId));
        run.faces[f.fontId] = OpenFace(library, f);
        ASSERT_TRUE(run.faces[f.fontId]);
        const std::string table = dir + "/face" + std::to_string(f.fontId);
        // The first command writes the face's metrics table that the layout command then reads, so
        // they cannot change places.
        ASSERT_TRUE(RunTextExpected("freetype " + f.path + " " + std::to_string(f.size) + " " + table + ".txt " + table +
                                    ".rgba"));
        ASSERT_TRUE(RunTextExpected("layout " + table + ".txt " + dir + "/measure_cases.txt " + table + "_results.txt"));
        std::ifstream results(table + "_results.txt");
        for (const Case& c : cases) {
            std::string width, wrapped, widest;
            ASSERT_TRUE(std::getline(results, width) && std::getline(results, wrapped) && std::getline(results, widest));
            const std::vector<std::string> lines = WrappedLines(wrapped);
            const int32_t count = int32_t(lines.size());
            // Operands shared by the instructions below: the text, the wrap width and the font id,
            // pushed in that order, with a line index after them for 639.
            const std::string t = S(c.text), w = P(c.width), id = P(f.fontId);
            // 566, 345 and 1732 leave one int each: the unwrapped width, the line count and the
            // widest line. 639 is asked for the index just past the end, for -1 and for 0, so two
            // empty strings come before the first line.
            const InstructionResult r = run.Run(t + id + Op(566) + t + w + id + Op(345) + t + w + id + Op(1732) + t + w +
                                                id + P(count) + Op(639) + t + w + id + P(-1) + Op(639) + t + w + id +
                                                P(0) + Op(639) + "return\n");
            ExpectEnded(r, c.text);
            EXPECT_EQ(r.ints, (std::vector<int32_t>{std::stoi(width), count, std::stoi(widest)})) << c.text;
            EXPECT_EQ(r.strings, (std::vector<std::string>{"", "", lines.empty() ? "" : lines[0]})) << c.text;
        }
        const InstructionResult br = run.Run(S("a<br>b") + P(500) + P(f.fontId) + Op(345) + "return\n");
        ASSERT_EQ(br.ints.size(), 1u);
        // The box is 500 wide, far more than the two letters need, so a second line can only come
        // from the forced break.
        EXPECT_GE(br.ints[0], 2) << "a <br> breaks the line";
        const ExpectedFace expected = ReadExpectedFace(table + ".txt");
        ASSERT_TRUE(expected.ok);
        const InstructionResult metrics = run.Run(P(f.fontId) + Op(1436) + "return\n");
        EXPECT_EQ(metrics.ints, (std::vector<int32_t>{expected.lineHeight, expected.ascent, expected.descent,
                                                      expected.reserved[0], expected.reserved[1]}))
            << "m1 on top";
    }
    // With no face, 1436 still leaves its five values and the two measuring calls one each, which
    // makes the seven zeros; 639 leaves an empty string. A script's stacks thus keep the same
    // shape whether or not the font exists.
    const InstructionResult none = run.Run(P(kNoFont) + Op(1436) + S("abc") + P(kNoFont) + Op(566) + S("abc") + P(50) +
                                           P(kNoFont) + Op(345) + S("abc") + P(50) + P(kNoFont) + P(0) + Op(639) +
                                           "return\n");
    EXPECT_EQ(none.ints, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(none.strings, (std::vector<std::string>{""}));
}

// ---- locating characters in a component's wrapped text ----

// The component fixture with the faces the test opens.
class LocateRun : public ComponentRun {
public:
    // The interface is looked up once and held here, so edits a test makes through Text() are seen
    // by the scripts it runs afterwards.
    LocateRun() : looks(Lookup(kLooks, false)) {}
    std::shared_ptr<FontFace> FindFontFace(int32_t fontId) override
    {
        auto it = faces.find(fontId);
        return it != faces.end() ? it->second : nullptr;
    }
    // Casting to a reference throws if the slot does not hold a text component. The looks pointer
    // has to be checked before this is called.
    TextData& Text() { return dynamic_cast<TextData&>(*looks->slots[size_t(kLookText)].component); }

    std::map<int32_t, std::shared_ptr<FontFace>> faces;
    std::shared_ptr<Interface> looks;
};

// A by-id run (operands first pushed first), or the active form after selecting the component.
std::string Locate(int32_t index, const std::vector<int32_t>& operands, int32_t byId, int32_t active, bool onActive)
{
    // A negative index stands for no component and becomes id -1. For operands 5 and 0, the by-id
    // form pushes 5, 0 and the id before its opcode; the active form selects the component first
    // and pushes only 5 and 0.
    const int32_t id = index < 0 ? -1 : Packed(kLooks, index);
    std::string text = onActive ? Select(id) : "";
    for (int32_t v : operands) text += P(v);
    return onActive ? text + Op(active) : text + P(id) + Op(byId);
}

TEST(TextInstructionLocate, CharAtPointAndCharPositionFollowTheWrappedLayout)
{
    FreeTypeLibrary library;
    ASSERT_TRUE(CreateFreeTypeLibrary(library));
    LocateRun run;
    ASSERT_TRUE(run.looks);
    const std::vector<StandardFace> standard = StandardFaces();
    ASSERT_FALSE(standard.empty());
    const StandardFace& f = standard[0];
    run.faces[f.fontId] = OpenFace(library, f);
    ASSERT_TRUE(run.faces[f.fontId]);
    const std::string dir = ScratchDir();
    const std::string table = dir + "/locate_face.txt";
    ASSERT_TRUE(RunTextExpected("freetype " + f.path + " " + std::to_string(f.size) + " " + table + " " + dir +
                                "/locate_face.rgba"));
    const ExpectedFace expected = ReadExpectedFace(table);
    ASSERT_TRUE(expected.ok);

    // kind 'h': hit at (x, y); kind 'p': position of the index.
    struct Case {
        char kind;
        std::string text;
        int32_t width, lineHeight, a, b;
    };
    // Wrapped at 40 pixels this runs over several lines, so points and indexes can fall before the
    // text, inside it or past its end.
    const std::string wraps = "Hello big wide world of text";
    const std::string markup = "AV <col=ff0000>red</col> text";
    const Case cases[] = {
        {'h', "", 40, 0, 5, 0},           {'h', "", 40, 0, 0, -10},          {'h', wraps, 40, 0, 10, -30},
        {'h', wraps, 40, 0, 10, 5000},    {'h', wraps, 40, 0, 5000, 5000},   {'h', wraps, 40, 0, -3, 0},
        {'h', wraps, 40, 20, 12, 45},     {'h', wraps, 0, 0, 33, 0},         {'h', markup, 0, 0, 30, 0},
        {'h', "a<br>bc", 0, 0, 50, 0},    {'p', "", 40, 0, 3, 0},            {'p', wraps, 40, 0, 0, 0},
        {'p', wraps, 40, 20, -4, 0},      {'p', wraps, 40, 0, 7, 0},         {'p', wraps, 40, 20, 15, 0},
        {'p', wraps, 40, 0, 1000, 0},     {'p', wraps, 40, 17, 28, 0},       {'p', markup, 0, 0, 8, 0},
        {'p', "a<br>", 0, 0, 5, 0},
    };
    {
        // One request per case, in the order of the table, and closed at the end of the block so
        // the Python process sees the whole file.
        std::ofstream out(dir + "/locate_cases.txt");
        for (const Case& c : cases) {
            const std::string hex = c.text.empty() ? "-" : ToHex(c.text);
            if (c.kind == 'h') {
                // The field order differs between the two requests: a hit takes both coordinates
                // after a 0, while a caret takes the index right after the line height.
                out << "hit " << c.width << " " << c.lineHeight << " 0 " << c.a << " " << c.b << " 0 " << hex << "\n";
            } else {
                out << "caret " << c.width << " " << c.lineHeight << " " << c.a << " 0 0 0 " << hex << "\n";
            }
        }
    }
    ASSERT_TRUE(RunTextExpected("layout " + table + " " + dir + "/locate_cases.txt " + dir + "/locate_results.txt"));
    std::ifstream results(dir + "/locate_results.txt");
    TextData& text = run.Text();
    text.textStyle.fontId = f.fontId;
    bool onActive = false;
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(results, line));
        std::vector<int32_t> want;
        // A hit result is one number and a caret result two, x and y, so the vector's length also
        // checks how many values the script leaves.
        for (const std::string& v : Split(line, ' ')) want.push_back(std::stoi(v));
        text.textStyle.text = c.text;
        // The component's field is a single byte; the cases keep to 0, 17 and 20.
        text.textStyle.lineHeight = uint8_t(c.lineHeight);
        text.width = c.width;
        // Cases alternate between the two forms, beginning with the active one, so both opcodes of
        // each pair are compared with the same reference layout.
        onActive = !onActive;
        const std::string body = c.kind == 'h' ? Locate(kLookText, {c.a, c.b}, 323, 558, onActive)
                                               : Locate(kLookText, {c.a}, 1072, 945, onActive);
        const InstructionResult r = run.Run(body + "return\n");
        const std::string what = std::string(1, c.kind) + " '" + c.text + "' " + std::to_string(c.a) + "," +
                                 std::to_string(c.b) + " lh " + std::to_string(c.lineHeight);
        ExpectEnded(r, what);
        EXPECT_EQ(r.ints, want) << what;
        // A second check that does not rest on the layout script: an index at or below 0, or any
        // index in an empty text, gives x 0 and the face's ascent, even for index -4 with line
        // height 20.
        if (c.kind == 'p' && (c.a <= 0 || c.text.empty())) {
            EXPECT_EQ(r.ints, (std::vector<int32_t>{0, expected.ascent})) << what << ": x 0 on the ascent";
        }
    }

    // Without a font, a block or a component: 0, and 0 0.
    text.textStyle.text = wraps;
    // For the text component the face is what is absent, for the graphic the text block, and for
    // -1 the component itself.
    text.textStyle.fontId = kNoFont;
    for (bool active : {false, true}) {
        for (int32_t index : {kLookText, kLookGraphic, -1}) {
            // Both instructions run in one script, so the three zeros are one from the hit test
            // and two from the position.
            const InstructionResult r = run.Run(Locate(index, {10, 10}, 323, 558, active) +
                                                Locate(index, {5}, 1072, 945, active) + "return\n");
            ExpectEnded(r, "no face " + std::to_string(index));
            EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0})) << index << (active ? " active" : " by id");
        }
    }
}

// ---- the two-text packet ----

TEST(TextInstructionPacket, TwoTextsArriveAtTheGameServer)
{
    // The host and dispatcher are declared before the run, which shares the dispatcher's
    // connection, so they are destroyed after it.
    GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n"));
    RecordingDispatcherHost host;
    PacketDispatcher dispatcher(host);
    TextRun run;
    run.connection = dispatcher.World();
    run.connection->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(run.connection->IsConnected());
    const uint32_t seed[4] = {1, 2, 3, 4};
    // Both ends must start from the same seed, here the one in the server's start line. Waiting
    // for the server to log it makes sure the session is agreed before packets go out.
    run.connection->InstallSessionCiphers(seed);
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));

    const std::string long501(501, 'x');
    // Only the first two sends fit. Each payload holds the second text, then the first, each
    // between zero bytes, and ends in hex 80 plus the flag: 5 bytes for two empty texts with 0.
    // For "ab" and a letter sent as the UTF-8 bytes C3 A9, that letter arrives as the one byte E9,
    // which makes 8. The last two sends put the 501 characters in either place.
    ExpectEnded(run.Run(S("") + S("") + P(0) + Op(22) + S("ab") + S("\\xC3\\xA9") + P(1) + Op(22) + S(long501) + S("b") +
                        P(0) + Op(22) + S("a") + S(long501) + P(0) + Op(22) + P(77) + "return\n"),
                "three sends");
    EXPECT_EQ(run.Collect().ints, (std::vector<int32_t>{77})) << "the script goes on after a text too long";
    // The script only queues its packets; nothing reaches the server until the queue is flushed.
    ASSERT_TRUE(run.connection->FlushSendQueue());
    std::vector<std::string> seen;
    // The condition is given the whole log each time it is called, so the list is rebuilt from
    // empty to avoid counting a line twice.
    server.WaitForLog([&](const std::vector<std::string>& lines) {
        seen.clear();
        for (const std::string& l : lines)
            if (l.rfind("world recv 125 ", 0) == 0) seen.push_back(l);
        return seen.size() >= 2;
    });
    // The payload after the 16-bit length the log's length field gives.
    EXPECT_EQ(seen, (std::vector<std::string>{"world recv 125 5 0000000080", "world recv 125 8 00E9000061620081"}));
    // The texts of 501 characters were queued after these, had they been sent.
    usleep(200000);
    // The wait above ends as soon as two packets are seen, so a third arriving late would go
    // unnoticed. The log is therefore counted afresh after the pause.
    int32_t sent = 0;
    for (const std::string& l : server.LogLines()) sent += l.rfind("world recv 125 ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace mrv
