// The execution state's checked stacks, locals, arrays and frames.
#include "client/script/ScriptState.h"

#include <algorithm>

#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// Holds a run's working data behind bounds checks. A bad access to a stack, local, array or frame
// goes through MarkFault and yields a neutral value, so a handler can carry on and the interpreter
// loop sees the mark once it returns. Prepare opens a run and Reset closes it, while PushFrame and
// PopFrame swap the caller's script, position and locals out and back. The stacks are not saved
// per call, so caller and callee share them.
const Variant& EmptyVariant()
{
    static const Variant empty;
    return empty;
}

}  // namespace

// Rebinds in place when the domain is already present, so each number has one entry and Find's
// first match is the only one. The eleventh distinct domain is the first to go to the heap list.
// The store is not owned.
void ScriptDomainMap::Set(uint32_t domain, VarDomain* store)
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_inline[i].first == domain) {
            m_inline[i].second = store;
            return;
        }
    for (auto& entry : m_spill)
        if (entry.first == domain) {
            entry.second = store;
            return;
        }
    if (m_count < m_inline.size())
        m_inline[m_count++] = {domain, store};
    else
        m_spill.emplace_back(domain, store);
}

VarDomain* ScriptDomainMap::Find(uint32_t domain) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_inline[i].first == domain) return m_inline[i].second;
    for (const auto& entry : m_spill)
        if (entry.first == domain) return entry.second;
    return nullptr;
}

ScriptState::ScriptState() = default;
ScriptState::~ScriptState() = default;

void ScriptState::Reset()
{
    m_script.reset();
    primaryComponent.Clear();
    secondaryComponent.Clear();
    primaryDomains.Clear();
    secondaryDomains.Clear();
    extra.reset();
    selectedMembers.reset();
    selectedEntries.reset();
    m_faulted = false;
}

// The counts are read before script is moved from, and script must not be null. Component slots
// and domain maps are left as they are; clearing those is Reset's part.
void ScriptState::Prepare(std::shared_ptr<Script> script)
{
    m_intLocals.resize(script->IntLocalCount(), 0);
    m_stringLocals.resize(script->StringLocalCount());
    m_int64Locals.resize(script->Int64LocalCount(), 0);
    m_script = std::move(script);
    ClearStacks();
    m_programCounter = -1;
    subjectValue = 0;
    m_frameDepth = 0;
    m_faulted = false;
    resumptions = 0;
}

// Also fills the process-wide Failed record, which is why the loop can answer Failed without a
// message of its own.
void ScriptState::MarkFault(const char* message)
{
    if (m_faulted) return;  // the first fault of an instruction is the one reported
    m_faulted = true;
    ScriptStatus::FailHere(message);
}

template <typename T>
void ScriptState::Push(T* stack, uint32_t& count, T value, const char* name)
{
    if (count >= kStackSize) {
        MarkFault(name);
        return;
    }
    stack[count++] = value;
}

void ScriptState::PushInt(int32_t value) { Push(m_ints.data(), m_intCount, value, "int stack full"); }

int32_t ScriptState::PopInt()
{
    if (m_intCount == 0) {
        MarkFault("int stack empty");
        return 0;
    }
    return m_ints[--m_intCount];
}

void ScriptState::PushInt64(int64_t value) { Push(m_int64s.data(), m_int64Count, value, "long stack full"); }

int64_t ScriptState::PopInt64()
{
    if (m_int64Count == 0) {
        MarkFault("long stack empty");
        return 0;
    }
    return m_int64s[--m_int64Count];
}

void ScriptState::PushString(std::string_view text)
{
    if (m_stringCount >= kStackSize) {
        MarkFault("string stack full");
        return;
    }
    m_strings[m_stringCount++].AssignString(text);
}

void ScriptState::PushStringValue(const Variant& value)
{
    if (m_stringCount >= kStackSize) {
        MarkFault("string stack full");
        return;
    }
    m_strings[m_stringCount++].Assign(value);
}

// Answers a reference into the stack array, not a copy: the next string push reuses that entry, so
// take the text before pushing a result.
const Variant& ScriptState::PopString()
{
    if (m_stringCount == 0) {
        MarkFault("string stack empty");
        return EmptyVariant();
    }
    return m_strings[--m_stringCount];
}

void ScriptState::WipeStringEntry(uint32_t index)
{
    if (index >= kStackSize || index < m_stringCount) return;
    const std::string_view text = m_strings[index].AsString();
    if (!text.empty()) {
        // Written through volatile so the compiler cannot drop the zeroing as stores nobody reads.
        volatile char* bytes = const_cast<char*>(text.data());
        for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    }
    m_strings[index].AssignStringView(std::string_view());
}

const Variant& ScriptState::StringEntry(uint32_t index) const
{
    return index < kStackSize ? m_strings[index] : EmptyVariant();
}

ScriptStatus& ScriptState::PopTypedValue(const ScriptValueType* type, Variant& out)
{
    const ValueKind* kind = type != nullptr ? type->Kind() : nullptr;
    if (kind != nullptr && kind == GetIntValueKind()) {
        if (m_intCount == 0) {
            MarkFault("int stack empty");
            return ScriptStatus::Failed;
        }
        out.SetInt(m_ints[--m_intCount]);
    } else if (kind != nullptr && kind == GetLongValueKind()) {
        if (m_int64Count == 0) {
            MarkFault("long stack empty");
            return ScriptStatus::Failed;
        }
        out.SetInt64(m_int64s[--m_int64Count]);
    } else if (kind != nullptr && kind == GetStringValueKind()) {
        if (m_stringCount == 0) {
            MarkFault("string stack empty");
            return ScriptStatus::Failed;
        }
        out.Assign(m_strings[--m_stringCount]);
    } else {
        // Unlike the empty-stack exits, this one does not set the fault mark, so the run fails
        // only if the handler returns this status.
        return ScriptStatus::FailHere("value type without a stack");
    }
    return ScriptStatus::Continue;
}

int32_t& ScriptState::IntLocal(uint32_t index)
{
    if (index < m_intLocals.size()) return m_intLocals[index];
    MarkFault("int local outside the script's locals");
    // The scratch goes back to 0 on each bad access, so a value written through an earlier bad
    // reference does not show.
    return m_scratchInt = 0;
}

Variant& ScriptState::StringLocal(uint32_t index)
{
    if (index < m_stringLocals.size()) return m_stringLocals[index];
    MarkFault("string local outside the script's locals");
    m_scratchString = Variant();
    return m_scratchString;
}

int64_t& ScriptState::Int64Local(uint32_t index)
{
    if (index < m_int64Locals.size()) return m_int64Locals[index];
    MarkFault("long local outside the script's locals");
    return m_scratchInt64 = 0;
}

void ScriptState::DefineArray(uint32_t array, int32_t size, int32_t fill)
{
    if (array >= kArrayCount) {
        MarkFault("array number above 4");
        return;
    }
    if (size < 0 || size > kMaxArraySize) {
        MarkFault("array size outside 0..5000");
        return;
    }
    std::vector<int32_t>& elements = m_arrays[array];
    // Storage only grows, and m_arraySizes holds the size that counts: defined with 100 and then
    // 10, the vector keeps 100 elements, but index 10 faults.
    if (elements.size() < size_t(size)) elements.resize(size_t(size));
    std::fill(elements.begin(), elements.begin() + size, fill);
    m_arraySizes[array] = size;
}

int32_t ScriptState::ArraySize(uint32_t array)
{
    if (array >= kArrayCount) {
        MarkFault("array number above 4");
        return 0;
    }
    return m_arraySizes[array];
}

int32_t& ScriptState::ArrayElement(uint32_t array, int32_t index)
{
    if (array >= kArrayCount) {
        MarkFault("array number above 4");
        return m_scratchInt = 0;
    }
    if (index < 0 || index >= m_arraySizes[array]) {
        MarkFault("array index outside the array");
        return m_scratchInt = 0;
    }
    return m_arrays[array][size_t(index)];
}

bool ScriptState::PushFrame(std::shared_ptr<Script> callee)
{
    if (m_frameDepth >= kFrameCount) {
        MarkFault("call depth above 50");
        return false;
    }
    ScriptFrame& frame = m_frames[m_frameDepth++];
    frame.script = std::move(m_script);
    frame.programCounter = m_programCounter;
    // The swaps hand the caller's locals to the frame and take over the storage an earlier call
    // left there, which saves allocations. A reference to a local taken before the call now
    // reaches the saved caller, not the callee.
    frame.intLocals.swap(m_intLocals);
    frame.stringLocals.swap(m_stringLocals);
    frame.int64Locals.swap(m_int64Locals);
    // The storage comes from an earlier call at this depth: none of its values shows through.
    m_intLocals.assign(callee->IntLocalCount(), 0);
    m_stringLocals.assign(callee->StringLocalCount(), Variant());
    m_int64Locals.assign(callee->Int64LocalCount(), 0);
    m_script = std::move(callee);
    m_programCounter = -1;
    return true;
}

bool ScriptState::PopFrame()
{
    if (m_frameDepth == 0) {
        MarkFault("return without a caller");
        return false;
    }
    ScriptFrame& frame = m_frames[--m_frameDepth];
    // Swapping parks the finished callee's script in the frame, where it stays referenced until
    // this depth is used again.
    m_script.swap(frame.script);
    // The saved position is that of the call instruction; the next fetch adds 1, so a call at 12
    // continues at 13.
    m_programCounter = frame.programCounter;
    frame.intLocals.swap(m_intLocals);
    frame.stringLocals.swap(m_stringLocals);
    frame.int64Locals.swap(m_int64Locals);
    return true;
}

void PooledScriptState::Reset()
{
    // The domain maps may hold raw pointers into contextA and contextE, so the base Reset that
    // clears them must follow before anything looks up a domain.
    contextA.reset();
    contextB.reset();
    contextC.reset();
    contextD.reset();
    contextE.reset();
    ScriptState::Reset();
}

}  // namespace mrv
