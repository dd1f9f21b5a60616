// The core instructions. Stack and local accesses go through the state's checked operations;
// the handlers check switch-table numbers, join counts and jump targets themselves.
#include "client/script/instructions/CoreInstructions.h"

#include <memory>
#include <string>

#include "client/script/ScriptCacheAccess.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// Moves values between a script's typed stacks, its locals and its constants, and steers the run
// by jumps, switches and calls. A handler takes its arguments from the int, string or 64-bit stack
// and its fixed argument from the instruction's operand, then returns a status by reference: go
// on, wait or fail. The comparison jumps share two templates, one for ints and one for 64-bit
// ints, which pop the right-hand value first and hand a met condition to JumpBy. A call swaps in
// the callee's frame and then moves the arguments from the stacks, which the frames share, into
// the new frame's locals.
template <typename Compare>
ScriptStatus& IntBranch(ScriptState& state, Compare compare)
{
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    return compare(a, b) ? JumpBy(state, state.Operand()) : ScriptStatus::Continue;
}

// The same shape as IntBranch, but both values come from the 64-bit stack. The jump distance is
// still the instruction's operand, and it is read only when the comparison holds; otherwise the
// run falls through.
template <typename Compare>
ScriptStatus& LongBranch(ScriptState& state, Compare compare)
{
    const int64_t b = state.PopInt64();
    const int64_t a = state.PopInt64();
    return compare(a, b) ? JumpBy(state, state.Operand()) : ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpPushString(ScriptClient&, ScriptState& state)
{
    // Checked before the push: with 998 strings on the stack this one still goes in and makes 999,
    // and the next one fails.
    if (state.StringCount() >= kStringPushLimit) return ScriptSystem::Fail();
    // A missing constant still pushes a string, an empty one, so the stack depth is the same
    // either way and later pops stay aligned.
    const ScriptConstant* constant = state.Constant();
    state.PushString(constant != nullptr ? constant->AsString() : std::string_view());
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushIntLocal(ScriptClient&, ScriptState& state)
{
    // A negative operand turns into a huge index through the cast (-1 becomes 4294967295), so the
    // state's upper range check rejects it as well.
    state.PushInt(state.IntLocal(uint32_t(state.Operand())));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopIntLocal(ScriptClient&, ScriptState& state)
{
    const int32_t value = state.PopInt();
    state.IntLocal(uint32_t(state.Operand())) = value;
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushStringLocal(ScriptClient&, ScriptState& state)
{
    const Variant& local = state.StringLocal(uint32_t(state.Operand()));
    // A typed value (a world point) goes back whole; text, and a local never written, as text.
    if (local.HasValue() && local.Kind() != GetStringValueKind()) {
        // Pushing through AsString would turn the value into text and lose its kind; this way a
        // later instruction can still read it as what it is.
        state.PushStringValue(local);
    } else {
        state.PushString(local.AsString());
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopStringLocal(ScriptClient&, ScriptState& state)
{
    // PopString hands back a reference, so the value is stored at once, before another string
    // operation. Assign takes the whole Variant, which lets a typed value survive the trip through
    // a local and back.
    const Variant& value = state.PopString();
    state.StringLocal(uint32_t(state.Operand())).Assign(value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPushLongLocal(ScriptClient&, ScriptState& state)
{
    state.PushInt64(state.Int64Local(uint32_t(state.Operand())));
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopLongLocal(ScriptClient&, ScriptState& state)
{
    const int64_t value = state.PopInt64();
    state.Int64Local(uint32_t(state.Operand())) = value;
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopIntDiscard(ScriptClient&, ScriptState& state)
{
    (void)state.PopInt();
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopStringDiscard(ScriptClient&, ScriptState& state)
{
    (void)state.PopString();
    return ScriptStatus::Continue;
}

ScriptStatus& OpPopLongDiscard(ScriptClient&, ScriptState& state)
{
    (void)state.PopInt64();
    return ScriptStatus::Continue;
}

// Replaces the top count strings with one string. With "x", "a", "b" on the stack and a count of
// 2, first is 1, the loop builds "ab", and the stack ends as "x", "ab". A count of 0 pops nothing
// and pushes an empty string.
ScriptStatus& OpJoinString(ScriptClient&, ScriptState& state)
{
    const int32_t count = state.Operand();
    // Must come before the subtraction below, which would wrap around for a count larger than the
    // stack.
    if (count < 0 || uint32_t(count) > state.StringCount()) return ScriptSystem::Fail();
    const uint32_t first = state.StringCount() - uint32_t(count);
    std::string joined;
    // Reads from the deepest entry upwards so that the text comes out in push order; popping while
    // joining would reverse it.
    for (uint32_t i = first; i < state.StringCount(); ++i) joined += state.StringEntry(i).AsString();
    for (int32_t i = 0; i < count; ++i) (void)state.PopString();
    state.PushString(joined);
    return ScriptStatus::Continue;
}

ScriptStatus& OpBranch(ScriptClient&, ScriptState& state) { return JumpBy(state, state.Operand()); }

// Jumps when the two ints differ. It takes two values, and is not a logical negation of one.
ScriptStatus& OpBranchNot(ScriptClient&, ScriptState& state)
{
    return IntBranch(state, [](int32_t a, int32_t b) { return a != b; });
}
ScriptStatus& OpBranchEquals(ScriptClient&, ScriptState& state)
{
    return IntBranch(state, [](int32_t a, int32_t b) { return a == b; });
}
ScriptStatus& OpBranchLessThan(ScriptClient&, ScriptState& state)
{
    // The value pushed first is the left side: after pushing 3 and then 5 the test is 3 < 5, and
    // the jump is taken.
    return IntBranch(state, [](int32_t a, int32_t b) { return a < b; });
}
ScriptStatus& OpBranchGreaterThan(ScriptClient&, ScriptState& state)
{
    return IntBranch(state, [](int32_t a, int32_t b) { return a > b; });
}
ScriptStatus& OpBranchLessThanOrEquals(ScriptClient&, ScriptState& state)
{
    return IntBranch(state, [](int32_t a, int32_t b) { return a <= b; });
}
ScriptStatus& OpBranchGreaterThanOrEquals(ScriptClient&, ScriptState& state)
{
    return IntBranch(state, [](int32_t a, int32_t b) { return a >= b; });
}
ScriptStatus& OpLongBranchNot(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a != b; });
}
ScriptStatus& OpLongBranchEquals(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a == b; });
}
ScriptStatus& OpLongBranchLessThan(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a < b; });
}
ScriptStatus& OpLongBranchGreaterThan(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a > b; });
}
ScriptStatus& OpLongBranchLessThanOrEquals(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a <= b; });
}
ScriptStatus& OpLongBranchGreaterThanOrEquals(ScriptClient&, ScriptState& state)
{
    return LongBranch(state, [](int64_t a, int64_t b) { return a >= b; });
}

// Jumps for exactly 1, not for any nonzero value. A 2 on the stack falls through here and in
// OpBranchIfFalse too.
ScriptStatus& OpBranchIfTrue(ScriptClient&, ScriptState& state)
{
    return state.PopInt() == 1 ? JumpBy(state, state.Operand()) : ScriptStatus::Continue;
}

ScriptStatus& OpBranchIfFalse(ScriptClient&, ScriptState& state)
{
    return state.PopInt() == 0 ? JumpBy(state, state.Operand()) : ScriptStatus::Continue;
}

ScriptStatus& OpSwitch(ScriptClient&, ScriptState& state)
{
    const int32_t key = state.PopInt();
    const Script& script = *state.GetScript();
    const int32_t table = state.Operand();
    // The sign is tested first, since a negative table number would otherwise be compared as a
    // huge unsigned one.
    if (table < 0 || uint64_t(table) >= script.SwitchTableCount()) return ScriptSystem::Fail();
    int32_t distance = 0;
    // A key without a case is no error: the run goes on with the next instruction, which is where
    // a default branch has its place.
    if (!script.SwitchTable(size_t(table)).Find(key, distance)) return ScriptStatus::Continue;
    // A distance that leaves the script fails here rather than at the next fetch.
    return JumpBy(state, distance);
}

ScriptStatus& OpCall(ScriptClient& client, ScriptState& state)
{
    IScriptCache* scripts = client.Scripts();
    if (scripts == nullptr) return ScriptSystem::Fail();
    std::shared_ptr<Script> callee;
    // Statuses are compared by address. Nothing has been popped up to here, which is what lets a
    // pending call be repeated as if it had not run.
    const ArchiveStatus* found = scripts->GetScript(state.Operand(), callee);
    // Still on its way: the call runs again once it is there, the arguments untouched.
    if (found == ArchiveStatus::Pending) return ScriptStatus::Suspend;
    if (found != ArchiveStatus::Ready || !callee) return ScriptSystem::Fail();
    const uint32_t ints = callee->IntArgumentCount();
    const uint32_t strings = callee->StringArgumentCount();
    const uint32_t longs = callee->Int64ArgumentCount();
    // All three counts are checked before the frame is pushed, so a call with too few arguments
    // fails while the caller's frame is still the current one.
    if (ints > state.IntCount() || strings > state.StringCount() || longs > state.Int64Count())
        return ScriptSystem::Fail();
    // The frame has to exist before the arguments move, because IntLocal and its siblings address
    // the current frame's locals; in the other order the caller's locals would be overwritten.
    if (!state.PushFrame(callee)) return ScriptStatus::Failed;
    // The arguments go into the first locals in push order: the top of a stack is the last one.
    for (uint32_t i = ints; i-- > 0;) {
        // With two int arguments pushed as 7 and then 9, i starts at 1 and takes 9, then 0 takes
        // 7. Testing before the decrement ends the loop at zero without an unsigned wrap.
        const int32_t value = state.PopInt();
        state.IntLocal(i) = value;
    }
    for (uint32_t i = strings; i-- > 0;) {
        const Variant& value = state.PopString();
        state.StringLocal(i).Assign(value);
    }
    for (uint32_t i = longs; i-- > 0;) {
        const int64_t value = state.PopInt64();
        state.Int64Local(i) = value;
    }
    return ScriptStatus::Continue;
}

}  // namespace mrv
