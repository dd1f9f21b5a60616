// The inventory queries run as assembled scripts over the standard set's inventory, parameter
// and bit-variable records, served by the loopback content server, and over inventories filled
// slot entry by slot entry as the inventory packets fill them; every expected value comes from
// inventory_cases.py.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/InventoryType.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/state/InventoryStore.h"

namespace mrv {
namespace {

std::vector<std::string> Split(const std::string& line, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

class InventoryRun : public test::InstructionRun {
public:
    explicit InventoryRun(DefinitionManager* definitions) : store(definitions), m_definitions(definitions) {}

    DefinitionManager* Definitions() override { return m_definitions; }
    InventoryStore* Inventories() override { return &store; }

    // One slot entry, applied as the inventory packets apply theirs.
    void Send(int32_t id, int32_t flag, int32_t slot, int32_t object, int32_t count,
              const std::vector<std::pair<int32_t, int32_t>>& variables)
    {
        Inventory* inventory = store.Find(id, flag);
        if (inventory == nullptr) inventory = &store.ResetInventory(id, flag);
        inventory->EnsureSize(slot, !variables.empty());
        inventory->SetSlot(slot, object, count);
        if (SimpleVarDomain* set = inventory->SlotVariables(slot)) {
            set->Clear();
            Variant value;
            for (const auto& [key, v] : variables) {
                value.SetInt(v);
                set->SetById(key, value);
            }
        }
    }

    // The ints the opcode leaves after the arguments, or a failure.
    test::InstructionResult Call(int32_t opcode, const std::vector<int32_t>& args)
    {
        std::string text;
        for (int32_t a : args) text += "push_int " + std::to_string(a) + "\n";
        return Run(text + "op " + std::to_string(opcode) + "\nreturn\n");
    }

    InventoryStore store;

private:
    DefinitionManager* m_definitions;
};

class InventoryInstructionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_served = std::make_unique<test::ServedDefinitions>();
        if (!s_served->Start("")) {
            s_served.reset();
            return;
        }
        const bool loaded = s_served->store->TickUntil([] {
            DefinitionManager& m = *s_served->manager;
            m.Update();
            if (!m.IsLoadingComplete()) return false;
            auto* types = static_cast<InventoryTypeList*>(m.GetList(InventoryType::kOrdinal));
            if (types == nullptr) return false;
            for (int32_t id = 0; id < 3; ++id) {
                if (*types->Get(id) == nullptr || m.GetVarBitType(id) == nullptr) return false;
                if (m.GetParamType(id, nullptr) == nullptr) return false;
            }
            return true;
        }, 30000);
        if (!loaded) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override { ASSERT_NE(s_served, nullptr) << "the standard definitions did not load"; }

    static inline std::unique_ptr<test::ServedDefinitions> s_served;
};

TEST_F(InventoryInstructionTest, EveryQueryAnswersWhatPythonWorkedOut)
{
    InventoryRun run(s_served->manager.get());
    std::ifstream in(MRV_INVENTORY_CASES);
    struct Case {
        std::string name;
        int32_t want;
    };
    std::vector<Case> batch;
    std::string text;
    int32_t sends = 0;
    int32_t cases = 0;
    // Each case leaves one int; a batch of cases runs as one script.
    const auto flush = [&] {
        if (batch.empty()) return;
        const test::InstructionResult r = run.Run(text + "return\n");
        ASSERT_FALSE(r.failed) << batch.front().name;
        ASSERT_EQ(r.ints.size(), batch.size()) << batch.front().name;
        for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(r.ints[i], batch[i].want) << batch[i].name;
        cases += int32_t(batch.size());
        batch.clear();
        text.clear();
    };
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "send") {
            ASSERT_EQ(f.size(), 7u) << line;
            ASSERT_TRUE(batch.empty()) << "every slot entry comes before the cases";
            std::vector<std::pair<int32_t, int32_t>> variables;
            if (f[6] != "-")
                for (const std::string& kv : Split(f[6], ',')) {
                    const size_t eq = kv.find('=');
                    variables.emplace_back(std::stoi(kv.substr(0, eq)), std::stoi(kv.substr(eq + 1)));
                }
            run.Send(std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), variables);
            ++sends;
            continue;
        }
        ASSERT_EQ(f.size(), 5u) << line;
        const int32_t opcode = std::stoi(f[2]);
        ASSERT_NE(kScriptOpRows[opcode].handler, nullptr) << f[1];
        for (const std::string& a : Split(f[3], ' ')) text += "push_int " + a + "\n";
        text += "op " + f[2] + "\n";
        batch.push_back({f[1], std::stoi(f[4])});
        if (batch.size() == 100) flush();
    }
    flush();
    EXPECT_GT(sends, 10);
    EXPECT_GT(cases, 400);
}

// Before the definitions are ready every type reads as the default one (no slots, no stock),
// while the inventories still answer from what the server sent.
TEST_F(InventoryInstructionTest, WithoutDefinitionsTypesReadAsDefault)
{
    InventoryRun run(nullptr);
    run.Send(0, 0, 3, 4, 6, {});
    const struct {
        int32_t opcode;
        std::vector<int32_t> args;
        int32_t want;
    } cases[] = {
        {1611, {1}, 0}, {1265, {1}, 0}, {1265, {0}, -1}, {1088, {1, 1}, 0},
        {598, {0, 3}, 4}, {99, {0, 3}, 6}, {598, {0, 4}, -1}, {895, {0, 4}, 6}, {6, {0, 3, 0}, 0},
    };
    for (const auto& c : cases) {
        const test::InstructionResult r = run.Call(c.opcode, c.args);
        ASSERT_FALSE(r.failed) << c.opcode;
        EXPECT_EQ(r.ints, std::vector<int32_t>{c.want}) << c.opcode;
    }
}

// The ignored and empty instructions leave the stacks as they were, but for 1225's one int.
TEST_F(InventoryInstructionTest, TheEmptyInstructionsChangeNothingElse)
{
    InventoryRun run(s_served->manager.get());
    const test::InstructionResult r =
        run.Run("push_int 7\npush_int 8\npush_string \"k\"\nop 1225\nop 1046\nop 708\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, std::vector<int32_t>{7});
    EXPECT_EQ(r.strings, std::vector<std::string>{"k"});
}

}  // namespace
}  // namespace mrv
