// The chat history as the chat scripts page through it: messages by channel and index and by
// id with their records, the arrival chain, the count and the clear; two chat settings; lines a
// script adds to the history or the console; the local player's names; and the rewind of the
// object-name search. None fails: a missing message reads as the record's defaults.
#include <cstdint>
#include <optional>
#include <string>

#include "client/script/DefinitionSearchResults.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/SocialPackets.h"
#include "client/state/ChatHistory.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

// Answers chat scripts from the message history and social lists that the client's social host
// hands out, and passes their new lines to that history or to the console. Arguments come off the
// script's stack last one first, and the fault check stands after the pops and before the lookup
// or change. The history, the lists or the host can be absent; a read then still pushes its full
// set of values, so the script's stack has the same shape either way. The two record reads share
// one push routine, which fixes the order the scripts rely on.
constexpr int32_t kConsoleLineType = 96;
constexpr int32_t kConsoleInputType = 98;
constexpr int32_t kConsoleNoticeType = 99;

// Null when the client has no social host or the host has no history, so callers test the result
// before use.
ChatHistory* History(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr ? social->Chat() : nullptr;
}

SocialLists* Lists(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr ? social->Lists() : nullptr;
}

// The record after its first int: time text, flags, the four texts, the extra value, the fifth
// text and the optional value; the defaults without a message.
void PushRecord(ScriptState& state, int32_t first, const ChatMessage* message)
{
    // This branch pushes ten values with the same int and string order as the full record below. A
    // field added to one branch must be added to the other, or the script would take later values
    // from the wrong places.
    if (message == nullptr) {
        state.PushInt(-1);
        state.PushString("");
        state.PushInt(0);
        for (int i = 0; i < 4; ++i) state.PushString("");
        state.PushInt(0);
        state.PushString("");
        state.PushInt(-1);
        return;
    }
    // The caller chooses the first int because the two lookups know different things: a read by
    // index returns the id here, a read by id returns the type.
    state.PushInt(first);
    state.PushString(ChatHistory::FormatTime(*message));
    state.PushInt(message->value);
    state.PushString(message->name1);
    state.PushString(message->name2);
    state.PushString(message->name3);
    state.PushString(message->text);
    state.PushInt(message->value2);
    state.PushString(message->name4);
    state.PushInt(message->iconEntry);
}

// Script lines carry no sender: the name arguments are empty and the remaining numbers are -1.
// Without a history the line is dropped.
void AddLine(ScriptClient& client, int32_t type, int32_t flags, const std::string& text)
{
    if (ChatHistory* chat = History(client)) chat->AddMessage(type, flags, "", "", "", text, -1, "", -1);
}

// Shared body for instructions that turn one id into another. The id is popped even without a
// history, and the answer is then -1.
template <typename Read>
ScriptStatus& IdToInt(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ChatHistory* chat = History(client);
    state.PushInt(chat != nullptr ? read(*chat, id) : -1);
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpAddChatLine(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    AddLine(client, 0, 0, text);
    return ScriptStatus::Continue;
}

ScriptStatus& OpAddMessageLine(ScriptClient& client, ScriptState& state)
{
    // The script pushed type, flags and text in that order, so the text comes off first.
    const std::string text(state.PopString().AsString());
    const int32_t flags = state.PopInt();
    const int32_t type = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    SocialScriptHost* social = client.Social();
    // Types 96 and 99 go to the console with line codes 4 and 1, type 98 sets the console's input
    // text, and other types become history lines. The flags reach the history only; for the
    // console types they are popped and dropped.
    if (type == kConsoleLineType || type == kConsoleNoticeType) {
        if (social != nullptr) social->ConsoleLine(type == kConsoleLineType ? 4 : 1, text);
    } else if (type == kConsoleInputType) {
        if (social != nullptr) social->SetConsoleInput(text);
    } else {
        AddLine(client, type, flags, text);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpRewindObjectSearch(ScriptClient& client, ScriptState&)
{
    // Only the read position goes back to 0; the found objects stay, so they can be read again
    // without a new search.
    if (DefinitionSearchResults* results = client.SearchResults()) results->objects.cursor = 0;
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatMessageAt(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const int32_t type = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ChatHistory* chat = History(client);
    const ChatMessage* message = chat != nullptr ? chat->ChannelMessage(type, index) : nullptr;
    // The script already knows the type it asked for, so it gets the id, which it can pass to the
    // instructions that work by id.
    PushRecord(state, message != nullptr ? message->id : -1, message);
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatMessageById(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ChatHistory* chat = History(client);
    const ChatMessage* message = chat != nullptr ? chat->FindMessage(id) : nullptr;
    // Here the id is known, so the record starts with the message's type instead.
    PushRecord(state, message != nullptr ? message->type : -1, message);
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatChannelCount(ScriptClient& client, ScriptState& state)
{
    const int32_t type = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ChatHistory* chat = History(client);
    // A missing history counts as an empty channel.
    state.PushInt(chat != nullptr ? chat->ChannelCount(type) : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatNextId(ScriptClient& c, ScriptState& s)
{
    return IdToInt(c, s, [](const ChatHistory& h, int32_t id) { return h.NextId(id); });
}

ScriptStatus& OpChatPreviousId(ScriptClient& c, ScriptState& s)
{
    return IdToInt(c, s, [](const ChatHistory& h, int32_t id) { return h.PreviousId(id); });
}

ScriptStatus& OpChatNewestId(ScriptClient& client, ScriptState& state)
{
    const ChatHistory* chat = History(client);
    state.PushInt(chat != nullptr ? chat->NewestId() : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpClearChatHistory(ScriptClient& client, ScriptState&)
{
    if (ChatHistory* chat = History(client)) chat->Clear();
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatSecondSetting(ScriptClient& client, ScriptState& state)
{
    // This setting lives in the social lists, not in the history; OpSendChatFilter stores its
    // second argument there.
    const SocialLists* lists = Lists(client);
    state.PushInt(lists != nullptr ? lists->status : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpChatThirdSetting(ScriptClient& client, ScriptState& state)
{
    const ChatHistory* chat = History(client);
    // Despite the B in the field's name, this is the third argument of OpSendChatFilter; the
    // second one is kept in the social lists.
    state.PushInt(chat != nullptr ? chat->filterSettingB : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpLocalPlayerName(ScriptClient& client, ScriptState& state)
{
    const SocialLists* lists = Lists(client);
    // Missing lists and a missing name both end as an empty optional, which the script reads as an
    // empty text.
    const std::optional<std::string> name = lists != nullptr ? lists->LocalName() : std::nullopt;
    state.PushString(name ? *name : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpLocalPlayerTitledName(ScriptClient& client, ScriptState& state)
{
    SocialScriptHost* social = client.Social();
    const std::optional<std::string> name = social != nullptr ? social->TitledPlayerName() : std::nullopt;
    state.PushString(name ? *name : std::string());
    return ScriptStatus::Continue;
}

}  // namespace mrv
