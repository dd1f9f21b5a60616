// Everything one run of a client script keeps between two instructions: the script and its
// position, three typed stacks of 1000 entries, the locals of the current call, 50 saved
// callers, five int arrays, the two active components, the variable domains the run reaches
// and, in a pooled state, five context references. Handlers reach all of it only through the
// checked operations here: an empty pop, a full push, a local past the script's counts, an
// array number above 4, an index past an array's size or a 51st call sets the fault mark
// (the failure's backtrace is taken there) and answers a neutral value; the interpreter loop
// then fails the run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/script/Script.h"
#include "client/script/ScriptStatus.h"
#include "client/ui/ComponentRefs.h"
#include "client/values/Variant.h"

namespace mrv {

class GroupRoster;
class GroupSettings;
class SceneEntity;
class ScriptValueType;
class VarDomain;

// Variable-domain number to the store of that domain; ten entries inside, more on the heap.
class ScriptDomainMap {
public:
    // Binds domain to store, replacing an earlier binding.
    void Set(uint32_t domain, VarDomain* store);
    // The bound store, or null.
    VarDomain* Find(uint32_t domain) const;
    size_t Count() const { return m_count + m_spill.size(); }
    void Clear()
    {
        m_count = 0;
        m_spill.clear();
    }

private:
    std::array<std::pair<uint32_t, VarDomain*>, 10> m_inline{};
    size_t m_count = 0;
    std::vector<std::pair<uint32_t, VarDomain*>> m_spill;
};

// What the general instructions may hang on a run; freed by Reset.
class ScriptStateExtra {
public:
    virtual ~ScriptStateExtra() = default;
};

// One saved caller.
struct ScriptFrame {
    std::shared_ptr<Script> script;
    int32_t programCounter = -1;
    std::vector<int32_t> intLocals;
    std::vector<Variant> stringLocals;
    std::vector<int64_t> int64Locals;
};

class ScriptState {
public:
    static constexpr uint32_t kStackSize = 1000;
    static constexpr uint32_t kFrameCount = 50;
    static constexpr uint32_t kArrayCount = 5;
    static constexpr int32_t kMaxArraySize = 5000;

    ScriptState();
    virtual ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // The end of a run: releases the script, the component slots and the auxiliary object,
    // empties both domain maps and clears the fault mark. Stacks, locals, frames, arrays,
    // subject value, event depth and secondary flag stay.
    virtual void Reset();

    // Makes the state ready for a run of script: locals resized to its counts (kept entries keep
    // their values, new ones are zero or empty), the script taken, stacks empty, program counter
    // -1, subject value 0, frame depth 0, no fault, no resumption yet.
    void Prepare(std::shared_ptr<Script> script);

    const std::shared_ptr<Script>& GetScript() const { return m_script; }
    void SetScript(std::shared_ptr<Script> script) { m_script = std::move(script); }
    int32_t ProgramCounter() const { return m_programCounter; }
    void SetProgramCounter(int32_t pc) { m_programCounter = pc; }
    // The operand of the instruction being executed (the loop keeps the position inside).
    int32_t Operand() const { return m_script->Operands()[m_programCounter]; }
    const ScriptConstant* Constant() const { return m_script->Constant(uint32_t(m_programCounter)); }

    uint64_t subjectValue = 0;
    // The instruction's operand was 1: the secondary component slot and domain map.
    bool secondary = false;
    int32_t eventDepth = 0;
    ComponentRef primaryComponent;
    ComponentRef secondaryComponent;
    ScriptDomainMap primaryDomains;
    ScriptDomainMap secondaryDomains;
    std::unique_ptr<ScriptStateExtra> extra;
    // How often the interpreter resumed this run after a wait.
    uint32_t resumptions = 0;
    // The pending phrase (-1 none) and its argument ints, which the phrase instructions fill.
    int32_t pendingPhrase = -1;
    std::vector<int32_t> phraseArguments;
    // The member and entry list snapshots the run selected; the end of the run releases them.
    std::shared_ptr<GroupSettings> selectedMembers;
    std::shared_ptr<GroupRoster> selectedEntries;

    // Stacks.
    void PushInt(int32_t value);
    int32_t PopInt();
    void PushInt64(int64_t value);
    int64_t PopInt64();
    void PushString(std::string_view text);
    // A copy of value, of whatever type, as the new string-stack entry.
    void PushStringValue(const Variant& value);
    // The popped entry (it keeps its value below the new top), an empty Variant when empty.
    const Variant& PopString();
    uint32_t IntCount() const { return m_intCount; }
    uint32_t StringCount() const { return m_stringCount; }
    uint32_t Int64Count() const { return m_int64Count; }
    // Entry index of the string stack, counted from the bottom, even above the top (a popped
    // entry keeps its value); an empty Variant past the stack.
    const Variant& StringEntry(uint32_t index) const;
    // Overwrites the text of a popped entry (at or above the top) with zeros and empties it, so
    // a secret a handler has taken does not stay behind on the stack.
    void WipeStringEntry(uint32_t index);
    void ClearStacks() { m_intCount = m_stringCount = m_int64Count = 0; }

    // Pops one value of the declared type into out: int and 64-bit values from their stacks,
    // strings as a copy of the popped entry. Any other type or none pops nothing and fails.
    ScriptStatus& PopTypedValue(const ScriptValueType* type, Variant& out);

    // Locals of the current call; a neutral scratch value past the counts.
    int32_t& IntLocal(uint32_t index);
    Variant& StringLocal(uint32_t index);
    int64_t& Int64Local(uint32_t index);
    size_t IntLocalCount() const { return m_intLocals.size(); }
    size_t StringLocalCount() const { return m_stringLocals.size(); }
    size_t Int64LocalCount() const { return m_int64Locals.size(); }

    // Arrays 0..4: defining one with size 0..5000 fills it with fill.
    void DefineArray(uint32_t array, int32_t size, int32_t fill);
    int32_t ArraySize(uint32_t array);
    int32_t& ArrayElement(uint32_t array, int32_t index);

    // Call: the caller goes into the next frame (its locals swapped out), the callee's locals
    // are sized to its counts, every one 0 or empty. False, with the fault mark set, at depth 50.
    bool PushFrame(std::shared_ptr<Script> callee);
    // Return: the caller comes back. False, with the fault mark set, at depth 0.
    bool PopFrame();
    uint32_t FrameDepth() const { return m_frameDepth; }
    // Depth 0; the frames keep their last scripts.
    void ClearFrames() { m_frameDepth = 0; }
    const ScriptFrame& Frame(uint32_t index) const { return m_frames[index]; }

    // The fault mark: the failure's message and backtrace are taken at once.
    void MarkFault(const char* message);
    bool Faulted() const { return m_faulted; }

private:
    template <typename T>
    void Push(T* stack, uint32_t& count, T value, const char* name);

    std::shared_ptr<Script> m_script;
    int32_t m_programCounter = -1;
    std::vector<int32_t> m_intLocals;
    std::vector<Variant> m_stringLocals;
    std::vector<int64_t> m_int64Locals;
    std::array<int32_t, kArrayCount> m_arraySizes{};
    std::array<std::vector<int32_t>, kArrayCount> m_arrays;
    std::array<int32_t, kStackSize> m_ints{};
    std::array<Variant, kStackSize> m_strings;
    std::array<int64_t, kStackSize> m_int64s{};
    uint32_t m_intCount = 0;
    uint32_t m_stringCount = 0;
    uint32_t m_int64Count = 0;
    uint32_t m_frameDepth = 0;
    std::array<ScriptFrame, kFrameCount> m_frames;
    bool m_faulted = false;
    // What a checked access answers after a fault.
    int32_t m_scratchInt = 0;
    int64_t m_scratchInt64 = 0;
    Variant m_scratchString;
};

// A state of the script system's pool, with the context references the runners set: A the
// character the run is about, E a variable store for domain 7, B to D other subjects.
class PooledScriptState final : public ScriptState {
public:
    // Releases the five references, then the base Reset.
    void Reset() override;

    std::shared_ptr<SceneEntity> contextA;
    std::shared_ptr<void> contextB;
    std::shared_ptr<void> contextC;
    std::shared_ptr<void> contextD;
    std::shared_ptr<VarDomain> contextE;
};

}  // namespace mrv
