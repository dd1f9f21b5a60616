// Decoding a script group: the trailing length, the 16-byte header and the switch block are read
// from the end, then the name and the instruction stream from the front, each part with the
// reader bounded to its own bytes.
#include "client/script/Script.h"

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptOps.h"

namespace mrv {
namespace {

// Reads a 0-terminated text up to the reader's limit; false when no 0 comes before it.
bool ReadText(PacketT& in, std::string& out)
{
    const size_t start = size_t(in.position);
    const size_t end = in.Size();
    const uint8_t* data = in.Data();
    for (size_t at = start; at < end; ++at) {
        if (data[at] == 0) {
            out.assign(reinterpret_cast<const char*>(data + start), at - start);
            // The cursor moves past the 0: a two-letter text starting at 10 leaves it at 13.
            // Without a 0 the cursor stays where it was.
            in.position = at + 1;
            return true;
        }
    }
    return false;
}

// The definition manager's variable definitions.
class ManagerVarSource final : public ScriptVarSource {
public:
    explicit ManagerVarSource(DefinitionManager& definitions) : m_definitions(definitions) {}
    VarTypeRef FindVarType(int32_t domain, int32_t id) override
    {
        return m_definitions.GetVarType(FindVarDomain(domain), id);
    }
    VarBitTypeRef FindVarBitType(int32_t id) override { return m_definitions.GetVarBitType(id); }

private:
    DefinitionManager& m_definitions;
};

// Drops the reader's limit on every way out.
struct LimitGuard {
    PacketT& packet;
    ~LimitGuard() { packet.ClearLimit(); }
};

}  // namespace

void ScriptConstant::Assign(const ScriptConstant& source)
{
    // The copy comes first, so source may be this very constant or something its old value keeps
    // alive. The old value is released only when copy goes out of scope.
    auto copy = source.value;
    kind = source.kind;
    value.swap(copy);
}

int64_t ScriptConstant::AsInt64() const
{
    const int64_t* v = std::get_if<int64_t>(&value);
    return v != nullptr ? *v : 0;
}

std::string_view ScriptConstant::AsString() const
{
    // The view points into this constant's own string, so it must not outlive the constant or a
    // change of its value.
    const std::string* v = std::get_if<std::string>(&value);
    return v != nullptr ? std::string_view(*v) : std::string_view();
}

VarTypeRef ScriptConstant::AsVarType() const
{
    const VarTypeRef* v = std::get_if<VarTypeRef>(&value);
    return v != nullptr ? *v : nullptr;
}

VarBitTypeRef ScriptConstant::AsVarBitType() const
{
    const VarBitTypeRef* v = std::get_if<VarBitTypeRef>(&value);
    return v != nullptr ? *v : nullptr;
}

void Script::SetConstant(uint32_t index, ScriptConstantKind kind,
                         std::variant<std::monostate, int64_t, std::string, VarTypeRef, VarBitTypeRef> value)
{
    ScriptConstant& c = m_constants.Insert(index)->value;
    c.kind = kind;
    c.value = std::move(value);
}

const ArchiveStatus* Script::Decode(Script& script, PacketT& group, DefinitionManager* definitions)
{
    // The cast selects the ScriptVarSource overload, and no ManagerVarSource is built around a
    // null manager.
    if (definitions == nullptr) return Decode(script, group, static_cast<ScriptVarSource*>(nullptr));
    ManagerVarSource vars(*definitions);
    return Decode(script, group, &vars);
}

// Works from the end because only the last two bytes have a known place; the length they hold
// fixes where the switch block, the header and the stream lie. A Missing answer can leave the
// script partly filled, so the caller has to drop it, as ScriptCache::Decode does.
const ArchiveStatus* Script::Decode(Script& script, PacketT& group, ScriptVarSource* definitions)
{
    LimitGuard guard{group};
    group.ClearLimit();
    group.ClearFailure();
    const size_t size = group.Size();
    if (size < kMinGroupSize) return ArchiveStatus::Missing;

    group.Seek(size - 2);
    const uint32_t blockLength = group.ReadU16();
    // Keeps the two subtractions below from wrapping. With size 40 and a block of 5 bytes, 5 + 19
    // fits, the block starts at 33 and the stream ends at 17.
    if (size_t(blockLength) + kMinGroupSize > size) return ArchiveStatus::Missing;
    const size_t block = size - 2 - blockLength;
    const size_t streamEnd = block - 16;

    group.Seek(streamEnd);
    const uint32_t count = group.ReadU32();
    // Tested before the count sizes the opcode and operand arrays, so a false count cannot ask for
    // a huge allocation.
    if (count > kMaxInstructions) return ArchiveStatus::Missing;
    script.m_intLocals = group.ReadU16();
    script.m_stringLocals = group.ReadU16();
    script.m_int64Locals = group.ReadU16();
    script.m_intArguments = group.ReadU16();
    script.m_stringArguments = group.ReadU16();
    script.m_int64Arguments = group.ReadU16();

    // With a length of 0 the table count is the first of the length's two bytes: 0.
    if (blockLength != 0) {
        // The limit keeps the trailing length out of the tables' reads.
        group.SetLimit(size - 2);
        group.Seek(block);
        const uint8_t tables = group.ReadU8();
        if (tables != 0) {
            script.m_switchTables = std::make_unique<ScriptSwitchTable[]>(tables);
            script.m_switchTableCount = tables;
            for (uint32_t t = 0; t < tables; ++t) {
                const uint32_t entries = group.ReadU16();
                // An entry is a 4-byte key and a 4-byte distance, so 3 entries need 24 bytes; a
                // count larger than the block is refused before any entry is read.
                if (group.Remaining() < size_t(entries) * 8) return ArchiveStatus::Missing;
                for (uint32_t k = 0; k < entries; ++k) {
                    // The key is read in its own statement because C++ does not fix the order in
                    // which two reads in one argument list would run.
                    const int32_t key = group.ReadI32();
                    script.m_switchTables[t].Set(key, group.ReadI32());
                }
            }
        }
        if (group.Failed()) return ArchiveStatus::Missing;
    }

    // From here a name or instruction that runs on past the stream fails instead of taking header
    // bytes as its own.
    group.SetLimit(streamEnd);
    group.Seek(0);
    if (!ReadText(group, script.m_name)) return ArchiveStatus::Missing;

    script.m_opcodes.assign(count, 0);
    script.m_operands.assign(count, 0);
    // The bytes end the loop, not the count: a stream with fewer instructions than count is
    // accepted and the remaining slots keep opcode 0 and operand 0. Testing j first keeps
    // DecodeInstruction inside the arrays.
    for (uint32_t j = 0; group.position < streamEnd; ++j) {
        if (j >= count || !script.DecodeInstruction(group, j, definitions)) return ArchiveStatus::Missing;
    }
    return ArchiveStatus::Ready;
}

bool Script::DecodeInstruction(PacketT& group, uint32_t j, ScriptVarSource* definitions)
{
    uint16_t opcode = group.ReadU16();
    // ScriptOpFlag below is thus asked only about opcodes inside the table.
    if (group.Failed() || opcode >= kScriptOpCount) return false;
    int32_t operand = 0;
    switch (opcode) {
    case kPushConstant: {
        // An int or int64 constant changes the opcode that is stored: type 0 turns 518 into 1716
        // with the value as operand, type 1 turns it into 687 with the value in the constants. A
        // string keeps 518.
        const uint8_t type = group.ReadU8();
        if (type == kTypeInt) {
            opcode = kPushInt;
            operand = group.ReadI32();
        } else if (type == kTypeInt64) {
            opcode = kPushInt64;
            const int64_t value = group.ReadI64();
            if (group.Failed()) return false;
            SetConstant(j, ScriptConstantKind::Int64, value);
        } else if (type == kTypeString) {
            std::string text;
            if (!ReadText(group, text)) return false;
            SetConstant(j, ScriptConstantKind::String, std::move(text));
        }
        break;
    }
    case kSetVar:
    case kGetVar: {
        const uint8_t domain = group.ReadU8();
        const uint16_t id = group.ReadU16();
        operand = group.ReadU8();
        if (group.Failed()) return false;
        VarTypeRef type;
        if (definitions != nullptr) type = definitions->FindVarType(domain, id);
        // The constant is stored even when the reference is empty, so Constant(j) is not null for
        // a variable instruction that decoded.
        SetConstant(j, ScriptConstantKind::VarType, std::move(type));
        break;
    }
    case kGetVarBit:
    case kSetVarBit: {
        const uint16_t id = group.ReadU16();
        operand = group.ReadU8();
        if (group.Failed()) return false;
        VarBitTypeRef type;
        if (definitions != nullptr) type = definitions->FindVarBitType(id);
        SetConstant(j, ScriptConstantKind::VarBitType, std::move(type));
        break;
    }
    default:
        // The flag decides the operand's width, and with it where the next instruction starts: 6
        // bytes in all with the flag, 3 without.
        operand = ScriptOpFlag(opcode) != 0 ? group.ReadI32() : int32_t(group.ReadU8());
        break;
    }
    if (group.Failed()) return false;
    // Written only after the last failure check, and with the opcode as replaced above, not as
    // read.
    m_opcodes[j] = opcode;
    m_operands[j] = operand;
    return true;
}

}  // namespace mrv
