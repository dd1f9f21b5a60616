// The lobby's account requests through the account-creation session (its five senders, its
// reply fields and the move into the account-creation state), the account appeal, and the
// values the application holds for the scripts.
#include <cstdint>
#include <string>

#include "client/login/AccountSessions.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"

namespace mrv {
namespace {

// Scripts drive account creation in two steps: a send instruction hands its operands to the
// session and pushes nothing, and a separate getter later reads the matching result. Operands are
// popped and the fault state tested before the session is called, so a broken stack sends nothing.
// Without a session the sends do nothing and the getters push a fallback, so scripts run on either
// way. The held values come from the client itself, and the appeal is the one instruction here
// that can suspend the run.
ScriptStatus& Push(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// The session's value, or fallback without a session.
template <typename Getter>
ScriptStatus& PushSessionValue(ScriptClient& client, ScriptState& state, int32_t fallback, Getter get)
{
    const AccountCreationSession* session = client.AccountCreation();
    return Push(state, session != nullptr ? get(*session) : fallback);
}

// Returns a copy because the popped value is a temporary; a view into it would not outlive this
// call.
std::string PopText(ScriptState& state) { return std::string(state.PopString().AsString()); }

}  // namespace

ScriptStatus& OpSendAccountTextCheckA(ScriptClient& client, ScriptState& state)
{
    const std::string text = PopText(state);
    if (state.Faulted()) return ScriptStatus::Failed;
    // Without a session the text has still been popped, so the stack ends up the same in both
    // cases and the script gets no sign that nothing was sent.
    if (AccountCreationSession* session = client.AccountCreation()) session->SendTextCheckA(text);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendAccountTextCheckB(ScriptClient& client, ScriptState& state)
{
    const std::string text = PopText(state);
    if (state.Faulted()) return ScriptStatus::Failed;
    if (AccountCreationSession* session = client.AccountCreation()) session->SendTextCheckB(text);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendAccountTextRequest(ScriptClient& client, ScriptState&)
{
    if (AccountCreationSession* session = client.AccountCreation()) session->SendTextRequest();
    return ScriptStatus::Continue;
}

// Three texts and two ints in push order: text 1, text 2, number, flag, text 3.
ScriptStatus& OpSendAccountCreateRequest(ScriptClient& client, ScriptState& state)
{
    // Strings and ints sit on separate stacks, so only the order within each kind matters: the
    // texts come off as 3, 2, 1 and the ints as flag, then number. Swapping two pops of one kind
    // would silently swap the arguments.
    const std::string text3 = PopText(state);
    const std::string text2 = PopText(state);
    const std::string text1 = PopText(state);
    const int32_t flag = state.PopInt();
    const int32_t number = state.PopInt();
    // One test after the last pop covers all five, so a request is never sent with only some of
    // its operands.
    if (state.Faulted()) return ScriptStatus::Failed;
    if (AccountCreationSession* session = client.AccountCreation())
        session->SendCreateRequest(text1, text2, number, flag, text3);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendAccountChoice(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (AccountCreationSession* session = client.AccountCreation()) session->SendChoice(value);
    return ScriptStatus::Continue;
}

ScriptStatus& OpMarkAccountRestricted(ScriptClient& client, ScriptState&)
{
    if (AccountCreationSession* session = client.AccountCreation()) {
        session->MarkRestricted();
        // Refresh runs after the mark, with the current monotonic time, so it already works on the
        // restricted session.
        session->Refresh(client.MonotonicMs());
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpBeginAccountCreation(ScriptClient& client, ScriptState&)
{
    if (AccountCreationSession* session = client.AccountCreation()) session->Begin();
    return ScriptStatus::Continue;
}

// kNothingAsked also stands for a missing session, here and in the other result getters, so a
// script cannot tell the two apart.
ScriptStatus& OpGetAccountConnectResult(ScriptClient& client, ScriptState& state)
{
    return PushSessionValue(client, state, AccountCreationSession::kNothingAsked,
                            [](const AccountCreationSession& s) { return s.ConnectResult(); });
}

ScriptStatus& OpGetAccountCheckResultA(ScriptClient& client, ScriptState& state)
{
    return PushSessionValue(client, state, AccountCreationSession::kNothingAsked,
                            [](const AccountCreationSession& s) { return s.CheckResultA(); });
}

ScriptStatus& OpGetAccountCheckResultB(ScriptClient& client, ScriptState& state)
{
    return PushSessionValue(client, state, AccountCreationSession::kNothingAsked,
                            [](const AccountCreationSession& s) { return s.CheckResultB(); });
}

// The text result, then the reply text.
ScriptStatus& OpGetAccountTextResult(ScriptClient& client, ScriptState& state)
{
    const AccountCreationSession* session = client.AccountCreation();
    state.PushInt(session != nullptr ? session->TextResult() : AccountCreationSession::kNothingAsked);
    state.PushString(session != nullptr ? session->ReplyText() : std::string());
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpGetAccountCreateResult(ScriptClient& client, ScriptState& state)
{
    return PushSessionValue(client, state, AccountCreationSession::kNothingAsked,
                            [](const AccountCreationSession& s) { return s.CreateResult(); });
}

// The fallback here is 0, not kNothingAsked, so a missing session reads as a cleared flag.
ScriptStatus& OpGetAccountRestrictedFlag(ScriptClient& client, ScriptState& state)
{
    return PushSessionValue(client, state, 0, [](const AccountCreationSession& s) { return s.RestrictedFlag(); });
}

// HeldValues fills all its outputs in one call, so the three held-value instructions each fetch
// everything and push only their part. a[1] is pushed last and is the first one the script pops.
ScriptStatus& OpGetHeldPairA(ScriptClient& client, ScriptState& state)
{
    int32_t a[2], b[2];
    std::string text;
    client.HeldValues(a, b, text);
    state.PushInt(a[0]);
    state.PushInt(a[1]);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpGetHeldPairB(ScriptClient& client, ScriptState& state)
{
    int32_t a[2], b[2];
    std::string text;
    client.HeldValues(a, b, text);
    state.PushInt(b[0]);
    state.PushInt(b[1]);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpGetHeldText(ScriptClient& client, ScriptState& state)
{
    int32_t a[2], b[2];
    std::string text;
    client.HeldValues(a, b, text);
    state.PushString(text);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

// The appeal of the top text: while the request is under way the run waits with the text left on
// its stack and asks again when it resumes; then the text is popped, the module reset and its
// result pushed.
ScriptStatus& OpRequestAccountAppealPage(ScriptClient& client, ScriptState& state)
{
    // This check must come before the top text is read: with no strings, the index StringCount() -
    // 1 would be outside the stack. Nothing is popped at this point, so the fault is marked by
    // hand.
    if (state.StringCount() == 0) {
        state.MarkFault("string stack empty");
        return ScriptStatus::Failed;
    }
    AccountAppealRequest* appeal = client.AccountAppeal();
    const std::string text(state.StringEntry(state.StringCount() - 1).AsString());
    // The same call both starts the request and asks after it, since the instruction comes back
    // here on each resume. Without an appeal module the result is kIdle, so the run never waits
    // for one that does not exist.
    const int32_t result = appeal != nullptr ? appeal->Start(text) : AccountAppealRequest::kIdle;
    // Nothing has been popped or pushed yet, which is what lets the instruction run again from its
    // start with the same text.
    if (result == AccountAppealRequest::kRunning) return ScriptStatus::Suspend;
    state.PopString();
    // The result is already held in a local, so the reset cannot lose it, and the next appeal
    // starts from a reset module.
    if (appeal != nullptr) appeal->Reset();
    state.PushInt(result);
    return ScriptStatus::Continue;
}

}  // namespace mrv
