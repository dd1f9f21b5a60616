// Phrase messages: a run starts a pending phrase with a value per dynamic piece (the value
// instructions fill them), then sends it after a byte or after a text. A run without a pending
// phrase, or a message whose length does not fit its byte, fails.
#include <cstdint>
#include <memory>
#include <string>

#include "client/config/records/PhraseType.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/SocialPackets.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

std::shared_ptr<PhraseType> PendingPhrase(ScriptClient& client, const ScriptState& state)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr && state.pendingPhrase >= 0 ? social->FindPhrase(state.pendingPhrase) : nullptr;
}

// The head, the phrase id and the values; fails (nothing sent) above the length byte.
ScriptStatus& SendPhrase(ScriptClient& client, ScriptState& state, int32_t opcode, std::string payload)
{
    const std::shared_ptr<PhraseType> phrase = PendingPhrase(client, state);
    if (state.pendingPhrase < 0) return ScriptSystem::Fail();
    AppendU16(payload, uint32_t(state.pendingPhrase));
    if (phrase) {
        PacketT values(8 * phrase->slotKinds.size() + 8);
        phrase->WriteValues(values, state.phraseArguments);
        payload.append(reinterpret_cast<const char*>(values.Data()), size_t(values.position));
    }
    if (payload.size() > OutgoingPacket::kVarByteRoom) return ScriptSystem::Fail();
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection()) SendSized(*connection, opcode, payload);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpStartPhraseMessage(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    SocialScriptHost* social = client.Social();
    const std::shared_ptr<PhraseType> phrase = social != nullptr ? social->FindPhrase(id) : nullptr;
    state.pendingPhrase = id;
    state.phraseArguments.assign(phrase ? phrase->slotKinds.size() : 0, 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendPhraseMessage(ScriptClient& client, ScriptState& state)
{
    const int32_t v = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    return SendPhrase(client, state, 9, std::string(1, char(v & 0xFF)));
}

ScriptStatus& OpSendPhraseMessageAfterText(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    return SendPhrase(client, state, 25, TextField(text));
}

}  // namespace mrv
