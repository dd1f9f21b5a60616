// The instruction tests' fixture: a script text goes through the script assembler
// (tools/scriptasm), the real decoder and the real interpreter of a script system whose client
// is a test ClientApp's: its domain-0 variable store, a client-variable domain (domain 2), a
// keyed-value store and the scripts the fixture holds. A run answers whether it failed, the
// error reports and the three stacks (bottom first).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/script/Script.h"
#include "client/script/ScriptCache.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/VarDomainStore.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv::test {

// What one run left.
struct InstructionResult {
    bool failed = false;
    bool suspended = false;
    // Each report's text ("S <script ids> <opcode>...") and whether it carried native frames.
    std::vector<std::string> reports;
    std::vector<bool> reportFrames;
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    std::vector<int64_t> longs;
};

// Variable ids of the fixture, the same in domains 0, 1 and 2.
inline constexpr int32_t kIntVar = 1;
inline constexpr int32_t kLongVar = 2;
inline constexpr int32_t kStringVar = 3;
inline constexpr int32_t kRecordVar = 4;
// Bit variables: bits 2..4 of int variable 1 of domain 0, of domain 2.
inline constexpr int32_t kBitsDomain0 = 1;
inline constexpr int32_t kBitsDomain2 = 2;

// Pushes of the values, first pushed first.
inline std::string PushInts(std::initializer_list<int32_t> values)
{
    std::string s;
    for (int32_t v : values) s += "push_int " + std::to_string(v) + "\n";
    return s;
}

// The run ended without an error report.
inline void ExpectEnded(const InstructionResult& r, const std::string& what)
{
    EXPECT_FALSE(r.failed) << what << (r.reports.empty() ? "" : ": " + r.reports[0]);
}

class InstructionRun : public ScriptClient, public ScriptVarSource, public VarTypeSource {
public:
    InstructionRun()
    {
        CreateValueKinds();
        RegisterValueTypes();
        RegisterVarDomains();
        const std::pair<const char*, int32_t> records[] = {
            {"var_int", kIntVar}, {"var_long", kLongVar}, {"var_string", kStringVar}, {"var_record", kRecordVar}};
        for (int32_t domain : {0, 1, 2})
            for (const auto& [name, id] : records) {
                auto type = std::make_shared<VarType>(nullptr, id, FindVarDomain(domain));
                PacketT packet = PacketOf(ReadFixture(name));
                EXPECT_EQ(type->Decode(packet), ArchiveStatus::Ready) << name;
                m_types[{domain, id}] = type;
            }
        for (const auto& [name, id] : {std::pair<const char*, int32_t>{"bits_domain0", kBitsDomain0},
                                       std::pair<const char*, int32_t>{"bits_domain2", kBitsDomain2}}) {
            auto bits = std::make_shared<VarBitType>(nullptr, id, this);
            PacketT packet = PacketOf(ReadFixture(name));
            EXPECT_EQ(bits->Decode(packet), ArchiveStatus::Ready) << name;
            m_bits[id] = bits;
        }
        app = std::make_unique<ClientApp>(std::make_unique<NullDevice>());
        keyed = std::make_unique<KeyedValueStore>(app.get());
        cache = std::make_unique<ScriptCache>([this](int32_t id, std::shared_ptr<Script>& out) {
            if (pendingScripts.count(id) != 0) return ArchiveStatus::Pending;
            auto it = m_scripts.find(id);
            if (it == m_scripts.end()) return ArchiveStatus::Missing;
            out = it->second;
            return ArchiveStatus::Ready;
        });
        system = std::make_unique<ScriptSystem>(cache.get(), static_cast<ScriptClient*>(this));
    }
    ~InstructionRun() override
    {
        system.reset();
        cache.reset();
        m_scripts.clear();
        keyed.reset();
        clientVars.reset();
        app.reset();
        m_bits.clear();
        m_types.clear();
        UnregisterVarDomains();
        UnregisterValueTypes();
        DestroyValueKinds();
    }
    InstructionRun(const InstructionRun&) = delete;
    InstructionRun& operator=(const InstructionRun&) = delete;

    // The script of text ("script" line added when missing), decoded with the fixture's
    // variables; null (with a test failure) when it does not assemble or decode.
    std::shared_ptr<Script> Decode(int32_t id, const std::string& text)
    {
        const std::string full = text.rfind("script ", 0) == 0 ? text : "script \"t\"\n" + text;
        const std::string bytes = Assemble(full);
        if (bytes.empty()) return nullptr;
        PacketT group = GroupOf(bytes);
        auto script = std::make_shared<Script>(id);
        if (Script::Decode(*script, group, static_cast<ScriptVarSource*>(this)) != ArchiveStatus::Ready) {
            ADD_FAILURE() << "does not decode:\n" << full;
            return nullptr;
        }
        return script;
    }
    // A script the call instruction can reach under id.
    void AddScript(int32_t id, const std::string& text) { m_scripts[id] = Decode(id, text); }

    // Runs text as script id 1 with the budget; the stacks afterwards.
    InstructionResult Run(const std::string& text, uint32_t budget = ScriptSystem::kRunBudget)
    {
        return RunScript(Decode(1, text), budget);
    }

    // Runs a script group the assembler wrote (its bytes) as script id 1.
    InstructionResult RunGroup(const std::string& bytes, uint32_t budget = ScriptSystem::kRunBudget)
    {
        PacketT group = GroupOf(bytes);
        auto script = std::make_shared<Script>(1);
        if (Script::Decode(*script, group, static_cast<ScriptVarSource*>(this)) != ArchiveStatus::Ready) {
            ADD_FAILURE() << "the script group does not decode";
            script.reset();
        }
        return RunScript(script, budget);
    }

    InstructionResult RunScript(const std::shared_ptr<Script>& script, uint32_t budget)
    {
        InstructionResult result;
        if (!script) {
            result.failed = true;
            return result;
        }
        PooledScriptState* state = system->AcquireState(script);
        EXPECT_NE(state, nullptr);
        if (state == nullptr) return result;
        m_last = state;
        m_reports.clear();
        m_reportFrames.clear();
        state->eventDepth = eventDepth;
        if (prepare) prepare(*state);
        system->StartRun(script, budget, *state);
        return Collect();
    }

    // One tick of the script system, which resumes a waiting run; what the last run left.
    InstructionResult Resume()
    {
        system->Update();
        return Collect();
    }

    // The state of the last run (null before the first).
    ScriptState* LastState() { return m_last; }

    // The last run's stacks, left as they are (a waiting run finds its arguments again).
    InstructionResult Collect()
    {
        InstructionResult result;
        result.suspended = !system->WaitingRuns().empty();
        result.reports = m_reports;
        result.reportFrames = m_reportFrames;
        result.failed = !m_reports.empty();
        if (m_last == nullptr) return result;
        ScriptState& state = *m_last;
        result.strings.resize(state.StringCount());
        for (uint32_t i = 0; i < state.StringCount(); ++i) result.strings[i] = std::string(state.StringEntry(i).AsString());
        result.ints.resize(state.IntCount());
        for (size_t i = result.ints.size(); i-- > 0;) result.ints[i] = state.PopInt();
        for (int32_t v : result.ints) state.PushInt(v);
        result.longs.resize(state.Int64Count());
        for (size_t i = result.longs.size(); i-- > 0;) result.longs[i] = state.PopInt64();
        for (int64_t v : result.longs) state.PushInt64(v);
        return result;
    }

    VarTypeRef Type(int32_t domain, int32_t id) const
    {
        auto it = m_types.find({domain, id});
        return it != m_types.end() ? it->second : nullptr;
    }
    VarBitTypeRef Bits(int32_t id) const
    {
        auto it = m_bits.find(id);
        return it != m_bits.end() ? it->second : nullptr;
    }

    // ScriptClient.
    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t) override
    {
        m_reports.emplace_back(text);
        m_reportFrames.push_back(frames != nullptr && frames->count > 0);
    }
    VarDomain* ClientVariables() override { return &app->GetVariableStore(); }
    VarDomain* GameVariables() override { return clientVars.get(); }
    IScriptCache* Scripts() override { return cache.get(); }
    KeyedValueStore* KeyedValues() override { return keyed.get(); }

    // ScriptVarSource.
    VarTypeRef FindVarType(int32_t domain, int32_t id) override { return Type(domain, id); }
    VarBitTypeRef FindVarBitType(int32_t id) override { return Bits(id); }
    // VarTypeSource: the bit variables' bases.
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
    {
        VarTypeRef type = domain != nullptr ? Type(domain->Domain(), id) : nullptr;
        if (status != nullptr) *status = type ? ArchiveStatus::Ready : ArchiveStatus::Missing;
        return type;
    }

    std::unique_ptr<ClientApp> app;
    std::unique_ptr<ClientVarDomain> clientVars = std::make_unique<ClientVarDomain>(nullptr);
    std::unique_ptr<KeyedValueStore> keyed;
    std::unique_ptr<ScriptCache> cache;
    std::unique_ptr<ScriptSystem> system;
    // Ids the script cache answers as still loading.
    std::set<int32_t> pendingScripts;
    // The event depth the next run starts with.
    int32_t eventDepth = 0;
    // Called on the next runs' state before they start (the run's context references).
    std::function<void(PooledScriptState&)> prepare;

private:
    PooledScriptState* m_last = nullptr;
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<VarType>> m_types;
    std::map<int32_t, std::shared_ptr<VarBitType>> m_bits;
    std::map<int32_t, std::shared_ptr<Script>> m_scripts;
    std::vector<std::string> m_reports;
    std::vector<bool> m_reportFrames;
};

}  // namespace mrv::test
