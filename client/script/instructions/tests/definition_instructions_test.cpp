// The definition instructions (enumerations, parameters, objects and the object name search,
// database tables, phrase menus and phrases) run as assembled scripts by the real interpreter
// over the standard content set, which the loopback content server serves into a real archive
// store and definition manager. Every expected value comes from definition_cases.py, worked out
// from the set's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/TickDefinitions.h"
#include "client/app/PhraseSearch.h"
#include "client/config/DefinitionLists.h"
#include "client/config/NpcTypeList.h"
#include "client/config/TypeLocation.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/SkyBoxType.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/state/GroupedRecordCache.h"

namespace mrv {
namespace {

using namespace test;

// The script client with the served definitions and their table indexes.
class DefinitionRun : public InstructionRun {
public:
    DefinitionManager* Definitions() override { return manager; }
    GroupedRecordCache* TableIndexes() override { return indexes.get(); }
    int32_t SearchPhrases(const std::string& text, bool secondGroup) override
    {
        return phrases ? phrases->SearchByText(text, secondGroup) : 0;
    }
    int32_t NextPhraseResult() override { return phrases ? phrases->Next() : -1; }
    const LanguageRecord* Language() override { return LanguageTable::Get(uint32_t(languageIndex)); }
    bool MembersWorld() override { return membersWorld; }

    // The served manager, its table indexes and the application's phrase search over it.
    void Attach(DefinitionManager& served)
    {
        manager = &served;
        indexes = std::make_unique<GroupedRecordCache>(&served);
        face = std::make_unique<TickDefinitions>(served, languageIndex);
        phrases = std::make_unique<PhraseSearch>(face.get());
    }

    DefinitionManager* manager = nullptr;
    std::unique_ptr<GroupedRecordCache> indexes;
    int32_t languageIndex = 0;
    bool membersWorld = false;
    std::unique_ptr<TickDefinitions> face;
    std::unique_ptr<PhraseSearch> phrases;
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The stacks a case leaves, bottom first.
struct Stacks {
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
    std::vector<std::string> strings;
    bool operator==(const Stacks&) const = default;
};

std::string Describe(const Stacks& s)
{
    std::string text = "ints";
    for (int32_t v : s.ints) text += " " + std::to_string(v);
    text += " longs";
    for (int64_t v : s.longs) text += " " + std::to_string(v);
    text += " strings";
    for (const std::string& v : s.strings) text += " \"" + v + "\"";
    return text;
}

Stacks Parse(const std::string& tokens)
{
    Stacks s;
    if (tokens == "-") return s;
    for (const std::string& token : Split(tokens, ' ')) {
        const std::string value = token.substr(2);
        if (token[0] == 'i') s.ints.push_back(int32_t(std::stoll(value)));
        if (token[0] == 'l') s.longs.push_back(std::stoll(value));
        if (token[0] == 's') s.strings.push_back(FromHex(value));
    }
    return s;
}

struct Case {
    std::string name;
    std::string body;
    std::string results;
    std::string group;
};

std::vector<Case> ReadCases()
{
    std::vector<Case> cases;
    std::ifstream in(MRV_DEFINITION_CASES);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() == 4) cases.push_back({f[0], f[1], f[2], FromHex(f[3])});
    }
    return cases;
}

// Asks the list of T for every id below its end (and the extra ids) until none is pending.
template <typename T>
bool LoadAll(ServedDefinitions& served, int32_t ordinal, std::vector<int32_t> extra = {})
{
    auto* list = dynamic_cast<TypeListImpl<T>*>(served.manager->GetList(ordinal));
    if (list == nullptr) return false;
    for (int32_t id = 0; id < std::min(list->IdEnd(), 300); ++id) extra.push_back(id);
    return served.store->TickUntil([&] {
        served.manager->Update();
        bool settled = true;
        for (int32_t id : extra) {
            const ArchiveStatus* status = nullptr;
            (void)list->Get(id, &status);
            settled = settled && status != ArchiveStatus::Pending;
        }
        return settled;
    }, 30000);
}

class ServedDefinitionInstructions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_served = test::ServeAndLoad();
        if (!s_served) return;
        const bool records = LoadAll<EnumType>(*s_served, EnumType::kOrdinal) &&
                             LoadAll<ParamType>(*s_served, ParamType::kOrdinal) && LoadAll<ObjType>(*s_served, 10) &&
                             LoadAll<NpcType>(*s_served, 9) && LoadAll<LocType>(*s_served, 6, {32775}) &&
                             LoadAll<AnimSequenceType>(*s_served, 12) &&
                             LoadAll<MoveAnimSetType>(*s_served, MoveAnimSetType::kOrdinal) &&
                             LoadAll<ParamSetType>(*s_served, 26) &&
                             LoadAll<DbTableType>(*s_served, DbTableType::kOrdinal) &&
                             LoadAll<DbRowType>(*s_served, DbRowType::kOrdinal);
        if (!records) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions were not served";
        run = std::make_unique<DefinitionRun>();
        run->Attach(*s_served->manager);
    }
    void TearDown() override { run.reset(); }

    static inline std::unique_ptr<ServedDefinitions> s_served;
    std::unique_ptr<DefinitionRun> run;
};

TEST_F(ServedDefinitionInstructions, EveryCaseGivesTheDescribedAnswer)
{
    const std::vector<Case> cases = ReadCases();
    ASSERT_GT(cases.size(), 500u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.body);
        const InstructionResult r = run->RunGroup(c.group);
        EXPECT_FALSE(r.suspended);
        if (c.results == "fail") {
            EXPECT_TRUE(r.failed);
            continue;
        }
        ASSERT_FALSE(r.failed) << (r.reports.empty() ? "" : r.reports[0]);
        const Stacks got{r.ints, r.longs, r.strings};
        // A keyed table's key order is its map's: one of the keys, or all of them in some order.
        const bool oneOf = c.results.rfind("oneof ", 0) == 0;
        if (oneOf || c.results.rfind("anyorder ", 0) == 0) {
            const Stacks keys = Parse(c.results.substr(c.results.find(' ') + 1));
            std::vector<int32_t> sorted = got.ints;
            std::sort(sorted.begin(), sorted.end());
            if (oneOf)
                EXPECT_TRUE(sorted.size() == 1 && std::count(keys.ints.begin(), keys.ints.end(), sorted[0]) == 1)
                    << "got " << Describe(got);
            else
                EXPECT_EQ(sorted, keys.ints) << "got " << Describe(got);
            continue;
        }
        const Stacks expected = Parse(c.results);
        EXPECT_EQ(got, expected) << "got " << Describe(got) << ", expected " << Describe(expected);
    }
}

// The type code is checked before anything else is popped: the key and the column key stay.
TEST_F(ServedDefinitionInstructions, UnknownTypeCodeFailsBeforeTheColumnKeyIsPopped)
{
    const InstructionResult r = run->Run("push_int 16\npush_int 40\npush_int 3\nop 583\nreturn\n");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{16, 40}));
}

// The search results belong to the script system: a later run reads what an earlier one found.
TEST_F(ServedDefinitionInstructions, SearchResultsOutliveTheRun)
{
    InstructionResult r = run->Run("push_int 0\npush_string \"note\"\nop 835\npush_int 0\nop 1482\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2, 3}));
    r = run->Run("op 299\nop 899\nop 299\nop 899\nop 299\nop 899\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2, 1, 8, 4, -1, 0}));
}

// A members object off a members' world reads the text of the client language; the languages
// past the four texts read the English one. On a members' world it reads its description.
TEST_F(ServedDefinitionInstructions, MembersObjectDescriptionByLanguage)
{
    const std::string english = "Login to a members' server to use this object.";
    const std::vector<std::string> texts = {
        english, "Du musst auf einer Mitglieder-Welt sein, um diesen Gegenstand zu benutzen.",
        "Connectez-vous \xC3\xA0 un serveur d'abonn\xC3\xA9s pour utiliser cet objet.",
        "Acesse um servidor para membros para usar este objeto.", english, english, english};
    // Object 10 is a members object with both descriptions, object 1 no members object.
    const std::string script = "push_int 10\nop 350\npush_int 1\nop 350\nreturn\n";
    for (int32_t language = 0; language < 7; ++language) {
        SCOPED_TRACE(language);
        run->languageIndex = language;
        const InstructionResult r = run->Run(script);
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(r.strings, (std::vector<std::string>{texts[size_t(language)], ""}));
    }
    run->membersWorld = true;
    run->languageIndex = 2;
    EXPECT_EQ(run->Run(script).strings, (std::vector<std::string>{"A ring of fine silver.", ""}));
}

// While the content server holds the enumerations' group, every table reads as the default
// one: the count is 0 and the run goes on without waiting, pass after pass.
TEST(DefinitionInstructionsHeld, EnumerationsStillLoadingCountNothing)
{
    ServedDefinitions served;
    ASSERT_TRUE(served.Start("", {"--hold", "17/0"}));
    DefinitionRun run;
    run.manager = served.manager.get();
    int passes = 0;
    served.store->TickUntil([&] {
        served.manager->Update();
        const InstructionResult r = run.Run("push_int 0\nop 365\npush_int 5\nop 365\nreturn\n");
        EXPECT_FALSE(r.failed);
        EXPECT_FALSE(r.suspended);
        EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0}));
        return ++passes == 10;
    }, 20000);
    EXPECT_EQ(passes, 10);
}

// The object set object_search_manifest.py describes (with its extra argument), packed by the
// content packer into dir/set.
void PackObjectSet(const std::filesystem::path& dir, const std::string& extra)
{
    std::filesystem::remove_all(dir);
    const std::string make = std::string(MRV_PYTHON) + " " + MRV_OBJECT_SEARCH_MANIFEST + " " +
                             MRV_CONTENT_STANDARD_DIR + " " + dir.string() + " " + extra;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string pack = std::string(MRV_CONTENTPACK) + " --manifest " + (dir / "manifest.json").string() +
                             " --key " + MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + (dir / "set").string() +
                             " > /dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
}

// A set whose object archive holds 250 crates and a barrel (object_search_manifest.py), packed
// by the content packer and served by the content server.
TEST(ObjectSearchLimit, MoreThan250MatchesListNothing)
{
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "object_search_set";
    ASSERT_NO_FATAL_FAILURE(PackObjectSet(dir, ""));
    std::vector<int32_t> crates;
    {
        std::ifstream in(dir / "crates.txt");
        for (int32_t id; in >> id;) crates.push_back(id);
    }
    ASSERT_EQ(crates.size(), 250u);

    ServedDefinitions served;
    ASSERT_TRUE(served.Start((dir / "set").string()));
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        return served.manager->IsLoadingComplete();
    }, 30000));
    ASSERT_TRUE(LoadAll<ObjType>(served, 10));
    DefinitionRun run;
    run.manager = served.manager.get();

    // 251 names match the empty query: nothing is listed, and 299 keeps answering -1.
    InstructionResult r = run.Run("push_int 0\npush_string \"\"\nop 835\nop 299\nop 299\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, -1, -1}));
    // Exactly 250 crates match: all are listed in the byte order of their names.
    std::string script = "push_int 0\npush_string \"CRATE\"\nop 835\n";
    for (size_t n = 0; n < 252; ++n) script += "op 299\n";
    r = run.Run(script + "return\n");
    ASSERT_FALSE(r.failed);
    std::vector<int32_t> expected = {250};
    expected.insert(expected.end(), crates.begin(), crates.end());
    expected.insert(expected.end(), {-1, -1});
    EXPECT_EQ(r.ints, expected);
    std::filesystem::remove_all(dir);
}

// Objects kept in the cache: an id without a file reads as a ready default record, which the
// search never lists. The set has "Bow" as object 0, "Axe" as object 2 and no object 1.
TEST(ObjectSearchLimit, IdsWithoutAFileAreNotListed)
{
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "object_search_gaps";
    ASSERT_NO_FATAL_FAILURE(PackObjectSet(dir, "gaps"));
    ServedDefinitions served;
    ASSERT_TRUE(served.Start((dir / "set").string()));
    CachingModeTable modes = MakeStartupCachingModes();
    modes.Set(GetTypeLocation(TypeOrdinal::Obj), CachingMode::Cache);
    served.manager.reset();
    served.manager =
        std::make_unique<DefinitionManager>(*served.source, &served.language, nullptr, true, nullptr, modes, true);
    ASSERT_TRUE(served.LoadUntil());
    ASSERT_TRUE(LoadAll<ObjType>(served, 10));
    ObjTypeList* list = served.manager->Objects();
    ASSERT_NE(list, nullptr);
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<ObjType>* gap = list->Get(1, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(gap != nullptr && *gap) << "object 1 reads as a default record";
    DefinitionRun run;
    run.manager = served.manager.get();
    const InstructionResult r =
        run.Run("push_int 0\npush_string \"\"\nop 835\nop 299\nop 299\nop 299\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2, 2, 0, -1}));
    std::filesystem::remove_all(dir);
}

// Before the manager is ready every record reads as its type's default, and nothing waits.
TEST(DefinitionInstructionsUnready, DefaultRecordsWithoutLoadedDefinitions)
{
    ServedDefinitions served;
    ASSERT_TRUE(served.Start(""));
    DefinitionRun run;
    run.manager = served.manager.get();
    const InstructionResult r = run.Run(
        "push_int 0\nop 365\npush_int 0\nop 649\npush_int 0\nop 579\npush_int 0\nop 684\npush_int 0\n"
        "push_string \"\"\nop 835\npush_int 0\npush_int 1\nop 768\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_FALSE(r.suspended);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 1, -1, 0, 0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{""}));
    // The enum id -1 fails before any table is resolved; 425 on the default table fails too.
    EXPECT_TRUE(run.Run("push_int 0\npush_int -1\npush_int 0\nop 582\nreturn\n").failed);
    EXPECT_TRUE(run.Run("push_int 0\npush_int 0\nop 425\nreturn\n").failed);
    // Without the object defaults record 1239 has no default to give: 0.
    const InstructionResult defaults = run.Run("push_int 1\nop 1239\nreturn\n");
    ASSERT_FALSE(defaults.failed);
    EXPECT_EQ(defaults.ints, (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace mrv
