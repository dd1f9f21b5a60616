// The chat and text packets a script sends: public chat with its colour and effect prefixes and
// private chat (both Huffman-coded), the three lobby texts, the chat filter settings, a text
// pair with two small values, a single byte, the entry senders of the group roster, the chat
// channel's requests and the name-and-value packets. Texts go out in code page 1252; without a
// connection nothing is sent and the arguments are still taken.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "client/assets/HuffmanCodec.h"
#include "client/login/LoginRecords.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/SocialPackets.h"
#include "client/state/ChatHistory.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/SocialLists.h"
#include "core/config/ProductTables.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/container/Packet.h"

namespace mrv {

// Turns script arguments into packet payloads and sends them over the lobby or text connection, or
// hands the request to the social host, which does the sending. An instruction first takes its
// arguments, then checks for a fault, and only then looks for a connection, so a missing
// connection leaves the stack as a sent packet would. The two chat instructions differ: they ask
// for the Huffman table before popping, so that a suspended run can repeat the instruction. Public
// chat then passes the login's chat gate, the prefix parser and the codec in that order.
int32_t ScriptLanguageIndex(ScriptClient& client)
{
    const LanguageRecord* language = client.Language();
    return language != nullptr ? language->id : 0;
}

namespace {

constexpr int32_t kLobbyStateA = 20;
constexpr int32_t kLobbyStateB = 23;

bool InLobby(ScriptClient& client)
{
    const int32_t state = client.CurrentMainState();
    return state == kLobbyStateA || state == kLobbyStateB;
}

// The lobby connection, only while the main state is a lobby state.
std::shared_ptr<ServerConnection> LobbyConnection(ScriptClient& client)
{
    // The state is tested before the dispatcher is asked, so a lobby connection that exists in
    // another main state is not used. The returned shared pointer keeps the connection alive while
    // the caller sends.
    if (!InLobby(client)) return nullptr;
    PacketDispatcher* dispatcher = client.Dispatcher();
    return dispatcher != nullptr ? dispatcher->Lobby() : nullptr;
}

// Colour names 0 to 11, then effect names 1 to 5, per language column (4 and 5 have none).
constexpr int kNames = 17;
using NameColumn = std::array<const char*, kNames>;
// The position in the column is the code that is sent, so the columns must keep the same order.
// Names are lower case and include the colon because the parser compares whole lowered segments.
// For example "green:" is colour 2 and "wave:", at position 12, is effect 1.
const NameColumn kEnglish = {"yellow:", "red:", "green:", "cyan:", "purple:", "white:", "flash1:", "flash2:",
                             "flash3:", "glow1:", "glow2:", "glow3:", "wave:", "wave2:", "shake:", "scroll:", "slide:"};
// Letters outside ASCII are written as their UTF-8 bytes, since the parser compares the text
// before it is converted to code page 1252.
const NameColumn kGerman = {"gelb:", "rot:", "gr\xC3\xBCn:", "blaugr\xC3\xBCn:", "lila:", "weiss:", "blinken1:",
                            "blinken2:", "blinken3:", "leuchten1:", "leuchten2:", "leuchten3:", "welle:", "welle2:",
                            "sch\xC3\xBCtteln:", "scrollen:", "gleiten:"};
const NameColumn kFrench = {"jaune:", "rouge:", "vert:", "cyan:", "violet:", "blanc:", "clignotant1:", "clignotant2:",
                            "clignotant3:", "brillant1:", "brillant2:", "brillant3:", "ondulation:", "ondulation2:",
                            "tremblement:", "d\xC3\xA9roulement:", "glissement:"};
const NameColumn kPortuguese = {"amarelo:", "vermelho:", "verde:", "ciano:", "roxo:", "branco:", "flash1:", "flash2:",
                                "flash3:", "brilho1:", "brilho2:", "brilho3:", "onda:", "onda2:", "tremor:",
                                "rolagem:", "deslizamento:"};
const NameColumn kSpanish = {"amarillo:", "rojo:", "verde:", "cian:", "violeta:", "blanco:", "parpadeante1:",
                             "parpadeante2:", "parpadeante3:", "brillante1:", "brillante2:", "brillante3:", "onda:",
                             "onda2:", "temblor:", "desplazar:", "deslizar:"};

// Null means the language has no prefix names, and the parser then leaves the text as it was
// typed.
const NameColumn* NamesOf(int32_t language)
{
    switch (language) {
        case 0: return &kEnglish;
        case 1: return &kGerman;
        case 2: return &kFrench;
        case 3: return &kPortuguese;
        case 6: return &kSpanish;
        default: return nullptr;
    }
}

// A 0 means no effect, and for the colour it means yellow or no prefix at all; both are sent
// alike.
struct ChatPrefixes {
    int32_t colour = 0;
    int32_t effect = 0;
    std::string message;
};

// Leading "colour:" and "effect:" segments, each at most once, directly after one another.
ChatPrefixes ParsePrefixes(const std::string& text, int32_t language)
{
    ChatPrefixes out;
    // The message starts as the whole text, so a text without an accepted prefix is sent
    // unchanged.
    out.message = text;
    const NameColumn* names = NamesOf(language);
    if (names == nullptr) return out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') continue;
        // The segment runs from the end of the last accepted prefix up to and including this
        // colon.
        std::string segment = text.substr(start, i + 1 - start);
        // Only this copy is lowered, and only its ASCII letters; the message is cut from the
        // original text and keeps its case.
        for (char& c : segment)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        int32_t colour = -1, effect = -1;
        for (int32_t n = 0; n < 12 && colour < 0; ++n)
            if (segment == (*names)[size_t(n)]) colour = n;
        // "Red:Wave:Hi" gives "red:" at the first colon, so colour 1 with "Wave:Hi" left, then
        // "wave:" at position 12, so effect 1 with "Hi" left.
        if (colour >= 0) {
            // Once a colour other than 0 is set, a further colour name is part of the message:
            // "red:green:hi" is sent in colour 1 with the text "green:hi".
            if (out.colour != 0) break;
            out.colour = colour;
        } else {
            // Effects fill positions 12 to 16, and subtracting 11 gives the codes 1 to 5, which
            // leaves 0 for no effect.
            for (int32_t n = 12; n < kNames && effect < 0; ++n)
                if (segment == (*names)[size_t(n)]) effect = n - 11;
            // The first segment that is no known name ends the search, so "note: red: hi" keeps
            // all its words and stays without a colour.
            if (effect < 0 || out.effect != 0) break;
            out.effect = effect;
        }
        // The cut happens only after a segment has been accepted, so a break above leaves the
        // message at the last good prefix.
        out.message = text.substr(i + 1);
        start = i + 1;
        if (out.colour != 0 && out.effect != 0) break;
    }
    return out;
}

// Typed chat is closed to a player without rights whose login restricted it.
bool ChatGateClosed(ScriptClient& client)
{
    const LoginReplyRecord* reply = client.LoginRecord();
    // Without a login record, or with a first reply byte other than 0, the gate is open whatever
    // the later flags say.
    if (reply == nullptr || reply->replyByte1 != 0) return false;
    // Restriction to phrases closes the gate unless typed chat is allowed as well. Passing this
    // test is not enough, since the flags record below can still close it.
    if (reply->m_phraseChatOnly && !reply->m_typedChatAllowed) return true;
    SocialScriptHost* social = client.Social();
    const LoginFlagsRecord* flags = social != nullptr ? social->LoginFlags() : nullptr;
    return flags != nullptr && flags->m_typedChatOff;
}

// The code table, loaded when missing; null while it is not there.
HuffmanCodec* ReadyCodec(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    HuffmanCodec* codec = social != nullptr ? social->ChatCodec() : nullptr;
    if (codec == nullptr) return nullptr;
    // Load is called on each use and its status tells how far the table is. Null therefore covers
    // both a missing codec and an unfinished load, and the chat instructions ask for the codec
    // again to tell the two apart.
    const ArchiveStatus* status = codec->Load();
    return status == ArchiveStatus::Ready && codec->IsLoaded() ? codec : nullptr;
}

// The coded text (the codec's own length prefix first); empty when it does not fit.
std::string Coded(HuffmanCodec& codec, const std::string& text)
{
    // The conversion comes first because the buffer is sized from the converted bytes, which can
    // be fewer than the UTF-8 bytes.
    const std::string bytes = Utf8ToCp1252(text);
    // Room for 16 bytes plus 5 for each text byte, so a text of 10 bytes gets 66.
    PacketT scratch(16 + bytes.size() * 5);
    const size_t written = codec.EncodeBytes(scratch, bytes);
    // The length is passed explicitly because coded data may contain 0 bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(scratch.Data()), written);
}

// Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255.
int32_t Byte(int32_t value) { return value & 0xFF; }

// The roster slot the run's selected entry list is: 1 for the primary slot, else 0.
bool SelectedIsPrimary(ScriptClient& client, const ScriptState& state)
{
    SocialScriptHost* social = client.Social();
    GroupSlots* slots = social != nullptr ? social->Snapshots() : nullptr;
    // The test for a selection comes before the comparison; otherwise a run with no selected list
    // would match an empty primary roster.
    return slots != nullptr && state.selectedEntries && state.selectedEntries == slots->Roster(kPrimaryGroupSlot);
}

}  // namespace

ScriptStatus& OpSendLobbyText(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (std::shared_ptr<ServerConnection> lobby = LobbyConnection(client)) SendSized(*lobby, 27, TextField(text));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendLobbyTextPair(ScriptClient& client, ScriptState& state)
{
    const std::string b(state.PopString().AsString());
    const std::string a(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The text pushed last goes out first, the reverse of the script's order.
    if (std::shared_ptr<ServerConnection> lobby = LobbyConnection(client)) SendSized(*lobby, 78, TextField(b) + TextField(a), 2);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendLobbyFlaggedText(ScriptClient& client, ScriptState& state)
{
    const int32_t f3 = state.PopInt();
    const int32_t f2 = state.PopInt();
    const int32_t f1 = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    std::shared_ptr<ServerConnection> lobby = LobbyConnection(client);
    if (!lobby) return ScriptStatus::Continue;
    // The three ints become bits 0, 1 and 2, and only the exact value 1 sets a bit: 1, 0, 1 gives
    // 5, while 2, 0, 1 gives 4.
    const char flags = char((f1 == 1 ? 1 : 0) | (f2 == 1 ? 2 : 0) | (f3 == 1 ? 4 : 0));
    SendSized(*lobby, 70, TextField(text) + flags, 2);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendChatFilter(ScriptClient& client, ScriptState& state)
{
    const int32_t c = state.PopInt();
    const int32_t b = state.PopInt();
    const int32_t a = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The settings are stored before the send and also without a connection, so scripts that read
    // them back see the new values at once. They are kept as full ints; only the packet cuts them
    // to bytes.
    if (SocialScriptHost* social = client.Social()) {
        if (ChatHistory* chat = social->Chat()) {
            chat->filterSettingA = a;
            chat->filterSettingB = c;
        }
        if (SocialLists* lists = social->Lists()) lists->status = b;
    }
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendFixed(*connection, 116, std::string{char(Byte(a)), char(Byte(b)), char(Byte(c))});
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendTextPairWithValues(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const int32_t n = state.PopInt();
    const std::string b(state.PopString().AsString());
    const std::string a(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    // The limit of 80 counts bytes in code page 1252, so the text is converted before it is cut.
    // Cutting the UTF-8 form could split a letter.
    std::string second = Utf8ToCp1252(b);
    if (second.size() > 80) second.resize(80);
    std::string payload = TextField(a);
    // The value goes out one lower: 1 is sent as 0, and 0 wraps to 255.
    payload.push_back(char(Byte(n - 1)));
    payload.push_back(char(flag == 1 ? 1 : 0));
    payload += second;
    // The closing 0 byte is added after the cut, so the second text takes at most 81 bytes.
    payload.push_back('\0');
    SendSized(*connection, 122, payload);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendSingleByte(ScriptClient& client, ScriptState& state)
{
    const int32_t v = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendFixed(*connection, 120, std::string(1, char(Byte(v))));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendPublicChat(ScriptClient& client, ScriptState& state)
{
    // The code table first: a run that waits for it finds its argument again.
    HuffmanCodec* codec = ReadyCodec(client);
    // A codec that exists but is not ready suspends the run. Without a host or codec there is
    // nothing to wait for, so the instruction goes on, takes its argument and sends nothing.
    if (codec == nullptr && client.Social() != nullptr && client.Social()->ChatCodec() != nullptr)
        return ScriptStatus::Suspend;
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The gate is tested after the pop, so a blocked message still uses up its argument and the
    // script continues normally.
    if (codec == nullptr || ChatGateClosed(client)) return ScriptStatus::Continue;
    std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    // The names are matched in the client's own language, so the packet carries codes that do not
    // depend on the sender's language.
    const ChatPrefixes prefixes = ParsePrefixes(text, ScriptLanguageIndex(client));
    const std::string coded = Coded(*codec, prefixes.message);
    // An empty result means the text could not be coded, and then no packet goes out, not even the
    // prefix bytes.
    if (coded.empty()) return ScriptStatus::Continue;
    // The braces build a string of exactly two bytes, which keeps the codes when they are 0. They
    // stand uncoded in front of the coded message.
    SendSized(*connection, 73, std::string{char(prefixes.colour), char(prefixes.effect)} + coded);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendPrivateChat(ScriptClient& client, ScriptState& state)
{
    HuffmanCodec* codec = ReadyCodec(client);
    // As in public chat, the wait must come before the pops, because here both the name and the
    // text have to be found again.
    if (codec == nullptr && client.Social() != nullptr && client.Social()->ChatCodec() != nullptr)
        return ScriptStatus::Suspend;
    const std::string text(state.PopString().AsString());
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (codec == nullptr || ChatGateClosed(client)) return ScriptStatus::Continue;
    std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    // The text is coded whole, without a search for prefixes, so "red:" stays in a private message
    // as typed.
    const std::string coded = Coded(*codec, text);
    if (coded.empty()) return ScriptStatus::Continue;
    // Only the message is coded; the name stands in front of it as an ordinary text field.
    SendSized(*connection, 114, TextField(name) + coded, 2);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendRosterEntryText(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SocialScriptHost* social = client.Social()) social->SendEntryText(index);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendRosterEntryChoice(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Only the value 1 counts as true; other numbers are passed on as false.
    if (SocialScriptHost* social = client.Social()) social->SendEntryChoice(index, flag == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendRosterListEntryText(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Which roster the index refers to depends on the list the run has selected at this moment.
    // Without a selection it is not the primary one.
    if (SocialScriptHost* social = client.Social()) social->SendListEntryText(SelectedIsPrimary(client, state), index);
    return ScriptStatus::Continue;
}

// The chat channel's requests.

ScriptStatus& OpJoinChatChannel(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SocialScriptHost* social = client.Social()) social->JoinChannel(name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpKickChatChannelUser(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SocialScriptHost* social = client.Social()) social->KickFromChannel(name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpLeaveChatChannel(ScriptClient& client, ScriptState&)
{
    if (SocialScriptHost* social = client.Social()) social->LeaveChannel();
    return ScriptStatus::Continue;
}

namespace {

// A text converted and cut to 30 bytes, with its 0 byte.
std::string ShortTextField(const std::string& text)
{
    std::string field = Utf8ToCp1252(text);
    // The cut follows the conversion, so the limit is 30 bytes of code page 1252, and the field is
    // at most 31 bytes with its 0 byte.
    if (field.size() > 30) field.resize(30);
    field.push_back('\0');
    return field;
}

}  // namespace

ScriptStatus& OpSendTextWithValue(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The value is sent lowered by 128 and cut to one byte: 128 goes out as 0, 0 as 128 and 200 as
    // 72.
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendSized(*connection, 74, TextField(text) + char(Byte(value - 128)));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendShortTextThenText(ScriptClient& client, ScriptState& state)
{
    const std::string second(state.PopString().AsString());
    const std::string first(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The script's second text is the one that is cut, and it goes out ahead of the first.
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendSized(*connection, 2, ShortTextField(second) + TextField(first));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendTextThenShortText(ScriptClient& client, ScriptState& state)
{
    const std::string second(state.PopString().AsString());
    const std::string first(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // Again the second text is cut, but here the fields keep the script's order.
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendSized(*connection, 80, TextField(first) + ShortTextField(second));
    return ScriptStatus::Continue;
}

}  // namespace mrv
