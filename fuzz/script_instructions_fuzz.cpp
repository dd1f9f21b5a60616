// Random sequences of the built instruction rows, run by the interpreter on a seeded state: the
// input picks each instruction's row, operand and form; the script starts with a few pushes of
// each stack. A call reaches the script itself or a small callee with arguments; the variable
// instructions reach int, 64-bit, string and record variables of domains 0, 1 and 2 (1 is in no
// map). No input crashes the client, every fault ends the run with one script error, and the
// run's state slot is freed. The text rows meet a language, a login record and a glyph table.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/VarDomainDescriptor.h"
#include "client/login/LoginRecords.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/VarDomainStore.h"
#include "client/values/ScriptValueType.h"
#include "client/text/SpriteGlyphMap.h"
#include "client/values/ValueKind.h"
#include "core/config/ProductTables.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ValueRegistries.h"

namespace {

using namespace mrv;

// Writes a script group: name, instructions, counts and two switch tables.
class GroupWriter {
public:
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v);
    }
    void Text(const std::string& t)
    {
        bytes.insert(bytes.end(), t.begin(), t.end());
        U8(0);
    }
    void Op(uint16_t opcode, int32_t operand)
    {
        U16(opcode);
        if (ScriptOpFlag(opcode) != 0)
            U32(uint32_t(operand));
        else
            U8(uint32_t(operand));
        ++count;
    }
    // Counts: int, string and long locals, then arguments.
    std::vector<uint8_t> Finish(const uint16_t (&counts)[6])
    {
        U32(count);
        for (uint16_t c : counts) U16(c);
        const size_t block = bytes.size();
        U8(2);
        const int32_t tables[2][3][2] = {{{0, 1}, {1, -2}, {5, 3}}, {{7, 0}, {-1, 100}, {2, -1}}};
        for (const auto& table : tables) {
            U16(3);
            for (const auto& entry : table) {
                U32(uint32_t(entry[0]));
                U32(uint32_t(entry[1]));
            }
        }
        U16(uint32_t(bytes.size() - block));
        return bytes;
    }

    std::vector<uint8_t> bytes;
    uint32_t count = 0;
};

std::shared_ptr<Script> DecodeGroup(const std::vector<uint8_t>& bytes, int32_t id, ScriptVarSource* vars)
{
    PacketT group(bytes.size());
    std::memcpy(group.Data(), bytes.data(), bytes.size());
    auto script = std::make_shared<Script>(id);
    MRV_FUZZ_CHECK(Script::Decode(*script, group, vars) == ArchiveStatus::Ready);
    return script;
}

// Everything one process keeps: the variable definitions, the stores, the callee.
class World final : public ScriptClient, public ScriptVarSource, public VarTypeSource, public IScriptCache {
public:
    World()
    {
        // Made before the world and released after it.
        fuzz::RegisterValueRegistries();
        // Value types 0 (int), 110 (64-bit), 36 (text) and 50 (a record: no stack holds it).
        const uint8_t types[] = {0, 110, 36, 50};
        for (int32_t domain = 0; domain < 3; ++domain)
            for (int32_t id = 0; id < 4; ++id) {
                auto type = std::make_shared<VarType>(nullptr, id, FindVarDomain(domain));
                const uint8_t record[] = {3, types[id], 0};
                PacketT packet(sizeof record);
                std::memcpy(packet.Data(), record, sizeof record);
                MRV_FUZZ_CHECK(type->Decode(packet) == ArchiveStatus::Ready);
                m_types[{domain, id}] = type;
            }
        // Bit variable d: bits 2..4 of int variable 0 of domain d.
        for (int32_t domain = 0; domain < 3; ++domain) {
            auto bits = std::make_shared<VarBitType>(nullptr, domain, this);
            const uint8_t record[] = {1, uint8_t(domain), 0, 0, 2, 2, 4, 0};
            PacketT packet(sizeof record);
            std::memcpy(packet.Data(), record, sizeof record);
            MRV_FUZZ_CHECK(bits->Decode(packet) == ArchiveStatus::Ready);
            m_bits[domain] = bits;
        }
        GroupWriter callee;
        callee.Text("callee");
        callee.Op(397, 0);
        callee.Op(4, 1);
        callee.Op(1778, 0);
        callee.Op(1586, 0);
        m_callee = DecodeGroup(callee.Finish({2, 2, 2, 1, 1, 1}), 2, this);
    }

    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
    {
        MRV_FUZZ_CHECK(std::strncmp(text, "S ", 2) == 0);
        // The error-report instruction's own report carries no flags; the others 5.
        MRV_FUZZ_CHECK(flags == 5 || flags == 0);
        MRV_FUZZ_CHECK(frames == nullptr || (frames->count >= 0 && frames->count <= kCallStackCapacity));
        // The error-report instruction reports and the run goes on; only the other reports end it.
        const char* end = std::strchr(text, '\n');
        const std::string head(text, end != nullptr ? size_t(end - text) : std::strlen(text));
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, " 128") == 0) return;
        ++reports;
    }
    VarDomain* ClientVariables() override { return &domain0; }
    VarDomain* GameVariables() override { return &domain2; }
    IScriptCache* Scripts() override { return this; }
    KeyedValueStore* KeyedValues() override { return &keyed; }
    // The text rows reach a language, a login record and a glyph table; the clocks are fixed.
    const LanguageRecord* Language() override { return LanguageTable::French; }
    const LoginReplyRecord* LoginRecord() override { return &record; }
    SpriteGlyphMap* SpriteGlyphs() override { return &glyphs; }
    int64_t UnixTimeMs() override { return 1700000000000; }
    int64_t MonotonicMs() override { return 5000; }

    VarTypeRef FindVarType(int32_t domain, int32_t id) override
    {
        auto it = m_types.find({domain, id});
        return it != m_types.end() ? it->second : nullptr;
    }
    VarBitTypeRef FindVarBitType(int32_t id) override
    {
        auto it = m_bits.find(id);
        return it != m_bits.end() ? it->second : nullptr;
    }
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
    {
        VarTypeRef type = domain != nullptr ? FindVarType(domain->Domain(), id) : nullptr;
        if (status != nullptr) *status = type ? ArchiveStatus::Ready : ArchiveStatus::Missing;
        return type;
    }

    // Id 1: the running script; 2: the callee; 3: still loading; any other: missing.
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        if (id == 1 && current) out = current;
        else if (id == 2) out = m_callee;
        else return id == 3 ? ArchiveStatus::Pending : ArchiveStatus::Missing;
        return ArchiveStatus::Ready;
    }
    // The instruction rows run no trigger scripts.
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

    int reports = 0;
    std::shared_ptr<Script> current;
    VarDomainStore domain0;
    ClientVarDomain domain2{nullptr};
    KeyedValueStore keyed{nullptr};

    LoginReplyRecord record{nullptr};
    SpriteGlyphMap glyphs;

private:
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<VarType>> m_types;
    std::map<int32_t, std::shared_ptr<VarBitType>> m_bits;
    std::shared_ptr<Script> m_callee;
};

// The opcodes of the built rows.
const std::vector<uint16_t>& BuiltRows()
{
    static const std::vector<uint16_t> rows = [] {
        std::vector<uint16_t> out;
        for (const ScriptOpRow& row : kScriptOpRows)
            if (row.handler != nullptr) out.push_back(row.opcode);
        return out;
    }();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    world.glyphs.Clear();
    const std::vector<uint16_t>& rows = BuiltRows();
    GroupWriter w;
    w.Text("fuzz");
    // The seeded state: three entries on each stack.
    for (int i = 0; i < 3; ++i) {
        w.Op(1716, i - 1);
        w.U16(518);
        w.U8(2);
        w.Text("s" + std::to_string(i));
        ++w.count;
        w.U16(518);
        w.U8(1);
        w.U32(0);
        w.U32(uint32_t(i));
        ++w.count;
    }
    // Seven bytes an instruction: row (2), operand (4), form (1).
    for (size_t at = 0; at + 7 <= size && w.count < 2000; at += 7) {
        const uint16_t opcode = rows[((uint32_t(data[at]) << 8) | data[at + 1]) % rows.size()];
        int32_t operand = 0;
        std::memcpy(&operand, data + at + 2, 4);
        const uint8_t form = data[at + 6];
        // Small operands most of the time, so locals, tables, arrays and jumps are reached.
        if ((form & 0x80) == 0) operand = int32_t(int8_t(operand & 0xFF)) % 8;
        switch (opcode) {
        case Script::kPushInt:
        case Script::kPushInt64:
        case Script::kPushConstant: {
            w.U16(518);
            const uint8_t type = form % 3;
            w.U8(type);
            if (type == 0) {
                w.U32(uint32_t(operand));
            } else if (type == 1) {
                w.U32(uint32_t(operand < 0 ? -1 : 0));
                w.U32(uint32_t(operand));
            } else {
                w.Text(std::string(size_t(form & 7), 'x'));
            }
            ++w.count;
            break;
        }
        case Script::kGetVar:
        case Script::kSetVar:
            w.U16(opcode);
            w.U8(form % 3);
            w.U16(uint32_t(operand) % 5);
            w.U8((form >> 2) & 1);
            ++w.count;
            break;
        case Script::kGetVarBit:
        case Script::kSetVarBit:
            w.U16(opcode);
            w.U16(uint32_t(operand) % 4);
            w.U8((form >> 2) & 1);
            ++w.count;
            break;
        case 265:
            w.Op(opcode, int32_t((uint32_t(operand) << 16) | (form & 1u)));
            break;
        case 215:
            w.Op(opcode, int32_t(uint32_t(operand) % 5));
            break;
        default:
            w.Op(opcode, operand);
            break;
        }
    }
    w.Op(1586, 0);
    std::shared_ptr<Script> script = DecodeGroup(w.Finish({3, 3, 3, 0, 0, 0}), 1, &world);
    world.current = script;

    ScriptSystem system(nullptr, &world);
    PooledScriptState* state = system.AcquireState(script);
    MRV_FUZZ_CHECK(state != nullptr);
    world.reports = 0;
    // The run's domains as a run start binds them: 0 and 2 in the primary map, no secondary.
    state->primaryDomains.Set(0, &world.domain0);
    state->primaryDomains.Set(2, &world.domain2);
    system.Execute(*state, 20000);
    for (int tick = 0; tick < 4 && !system.IsIdle(); ++tick) system.Update();
    if (system.IsIdle()) {
        MRV_FUZZ_CHECK(world.reports <= 1);
        for (uint32_t i = 0; i < ScriptSystem::kStateCount; ++i) MRV_FUZZ_CHECK(!system.SlotInUse(i));
    } else {
        // A call of the loading script waits, its arguments in place.
        MRV_FUZZ_CHECK(system.WaitingRuns().size() == 1 && world.reports == 0);
    }
    world.current.reset();
    return 0;
}
