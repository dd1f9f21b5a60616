// A decoded client script: its id and name, the opcode and operand arrays the interpreter reads
// by instruction index, the constants of the instructions whose operand did not fit an int, the
// local and argument counts, and the switch tables. Script::Decode reads it from its script group
// with one bounds-checked reader: a group that is cut, lies about its lengths or holds an
// opcode past the table answers Missing. Shared by the cache and the runs; never changed once
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "core/container/InPlaceHashMap.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"

namespace mrv {

class DefinitionManager;

// Where a decode finds the definitions of its variable constants (the definition manager, or a
// test's records); an empty reference for one it cannot have.
class ScriptVarSource {
public:
    virtual ~ScriptVarSource() = default;
    virtual VarTypeRef FindVarType(int32_t domain, int32_t id) = 0;
    virtual VarBitTypeRef FindVarBitType(int32_t id) = 0;
};

enum class ScriptConstantKind : int32_t { Int64 = 0, String = 1, VarType = 3, VarBitType = 4 };

// The constant of one instruction. A variable constant whose definition was not available holds
// an empty reference.
struct ScriptConstant {
    ScriptConstantKind kind = ScriptConstantKind::Int64;
    std::variant<std::monostate, int64_t, std::string, VarTypeRef, VarBitTypeRef> value;

    // Kind and a copy of the value; the old value goes after the copy is made.
    void Assign(const ScriptConstant& source);

    // The value of that kind; 0, "" or an empty reference for another kind.
    int64_t AsInt64() const;
    std::string_view AsString() const;
    VarTypeRef AsVarType() const;
    VarBitTypeRef AsVarBitType() const;
};

// One switch table: key to distance, the later of two pairs with one key kept.
class ScriptSwitchTable {
public:
    ScriptSwitchTable() = default;
    ScriptSwitchTable(const ScriptSwitchTable&) = delete;
    ScriptSwitchTable& operator=(const ScriptSwitchTable&) = delete;

    void Set(int32_t key, int32_t value) { m_map.Insert(Key(key))->value = value; }
    // False when the key is in no pair.
    bool Find(int32_t key, int32_t& value) const
    {
        const auto* node = m_map.Find(Key(key));
        if (node == nullptr) return false;
        value = node->value;
        return true;
    }
    size_t Count() const { return m_map.Count(); }
    // (key, value) pairs in no particular order.
    template <typename F>
    void ForEach(F&& f) const
    {
        m_map.ForEach([&](const auto& node) { f(int32_t(uint32_t(node.key)), node.value); });
    }

private:
    static uint64_t Key(int32_t key) { return uint64_t(uint32_t(key)); }

    InPlaceHashMap<int32_t, 16, 17, true> m_map;
};

class Script {
public:
    // The most instructions a 16-bit instruction index reaches.
    static constexpr uint32_t kMaxInstructions = 65536;
    // A name's 0, the 16-byte header and the switch block's length.
    static constexpr size_t kMinGroupSize = 19;
    static constexpr uint16_t kPushConstant = 518;
    static constexpr uint16_t kPushInt = 1716;
    static constexpr uint16_t kPushInt64 = 687;
    static constexpr uint16_t kSetVar = 255;
    static constexpr uint16_t kGetVar = 1199;
    static constexpr uint16_t kGetVarBit = 709;
    static constexpr uint16_t kSetVarBit = 1282;

    // Empty: no name, no instructions, constants or switch tables, every count 0.
    explicit Script(int32_t id) : m_id(id) {}
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Fills script from the group's bytes, the group's position serving as the cursor (left
    // where decoding stopped). Ready when the stream decoded to its end; Missing for an opcode
    // past the table, a group shorter than 19 bytes, a switch block longer than the group, a
    // count above kMaxInstructions, more instructions than the count, or any value cut by the
    // end of its part. definitions (may be null) resolves the variable constants.
    static const ArchiveStatus* Decode(Script& script, PacketT& group, DefinitionManager* definitions);
    // The same with the variable definitions from vars (may be null).
    static const ArchiveStatus* Decode(Script& script, PacketT& group, ScriptVarSource* vars);
    static const ArchiveStatus* Decode(Script& script, PacketT& group, std::nullptr_t)
    {
        return Decode(script, group, static_cast<ScriptVarSource*>(nullptr));
    }

    int32_t Id() const { return m_id; }
    const std::string& Name() const { return m_name; }

    uint32_t InstructionCount() const { return uint32_t(m_opcodes.size()); }
    const uint16_t* Opcodes() const { return m_opcodes.data(); }
    const int32_t* Operands() const { return m_operands.data(); }
    // The constant of instruction index, or null.
    const ScriptConstant* Constant(uint32_t index) const
    {
        const auto* node = m_constants.Find(index);
        return node != nullptr ? &node->value : nullptr;
    }
    size_t ConstantCount() const { return m_constants.Count(); }

    uint32_t IntLocalCount() const { return m_intLocals; }
    uint32_t StringLocalCount() const { return m_stringLocals; }
    uint32_t Int64LocalCount() const { return m_int64Locals; }
    uint32_t IntArgumentCount() const { return m_intArguments; }
    uint32_t StringArgumentCount() const { return m_stringArguments; }
    uint32_t Int64ArgumentCount() const { return m_int64Arguments; }

    uint64_t SwitchTableCount() const { return m_switchTableCount; }
    const ScriptSwitchTable& SwitchTable(size_t index) const { return m_switchTables[index]; }

private:
    // The byte after 518 picks the constant's form.
    enum ConstantType : uint8_t { kTypeInt = 0, kTypeInt64 = 1, kTypeString = 2 };

    // Reads the instruction at the cursor into index j; false when a value is cut.
    bool DecodeInstruction(PacketT& group, uint32_t j, ScriptVarSource* vars);
    void SetConstant(uint32_t index, ScriptConstantKind kind,
                     std::variant<std::monostate, int64_t, std::string, VarTypeRef, VarBitTypeRef> value);

    int32_t m_id;
    std::string m_name;
    std::vector<uint16_t> m_opcodes;
    std::vector<int32_t> m_operands;
    InPlaceHashMap<ScriptConstant, 64, 61, true> m_constants;
    uint32_t m_intLocals = 0;
    uint32_t m_stringLocals = 0;
    uint32_t m_int64Locals = 0;
    uint32_t m_intArguments = 0;
    uint32_t m_stringArguments = 0;
    uint32_t m_int64Arguments = 0;
    uint64_t m_switchTableCount = 0;
    std::unique_ptr<ScriptSwitchTable[]> m_switchTables;
};

}  // namespace mrv
