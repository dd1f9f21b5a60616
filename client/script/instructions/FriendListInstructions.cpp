// The friend and ignore lists as the scripts read them, the name tests and lookups, and the
// add and remove requests. An add request is checked here first (list full, own name, already
// listed, on the other list) and a refusal becomes a chat notice in the player's language; a
// remove request deletes the entry at once and then tells the server. Nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/login/LoginRecords.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/SocialPackets.h"
#include "client/state/ChatHistory.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"
#include "core/text/DisplayName.h"

namespace mrv {
namespace {

// Serves the scripts' reads of the friend and ignore lists and turns their add and remove requests
// into notices or packets. Reads go from a popped index through a bounds and load check to one
// entry, and push a neutral value when there is none. Add requests run through an ordered chain of
// refusals and send a packet only when none applies, leaving the local list alone. Remove requests
// change the local list first and send afterwards. All of them reach the shared lists through the
// client's social host, which may be absent.
constexpr int32_t kNoticeType = 4;
// Every text table has this many columns, in the same language order. A table given fewer texts
// would be filled up with null pointers, which must not be turned into a std::string, so each
// column needs an entry.
constexpr size_t kLanguages = 7;
using Texts = const char* const[kLanguages];

// Accented letters are written as UTF-8 bytes in escapes, so \xC3\xA1 is a single letter on
// screen.
Texts kFriendsFull200 = {"Your friends list is full (200 names maximum)",
                         "Deine Freunde-Liste ist voll, du hast das Maximum von 200 erreicht.",
                         "Votre liste d'amis est pleine (200 noms maximum).",
                         "Sua lista de amigos est\xC3\xA1 cheia. O limite \xC3\xA9 de 200 nomes.", "", "",
                         "Tu lista de amigos est\xC3\xA1 llena. El l\xC3\xADmite es de 200 amigos."};
Texts kFriendsFull400 = {"Your friends list is full (400 names maximum)",
                         "Deine Freunde-Liste ist voll, du hast das Maximum von 400 erreicht.",
                         "Votre liste d'amis est pleine (400 noms maximum).",
                         "Sua lista de amigos est\xC3\xA1 cheia. O limite \xC3\xA9 de 400 nomes.", "", "",
                         "Tu lista de amigos est\xC3\xA1 llena. El l\xC3\xADmite es de 400 amigos."};
// The last text uses octal escapes because a hex escape takes in every hex digit after it: the
// "ad" following the letter would be read as part of the number. Octal stops after three digits.
Texts kFriendSelf = {"You can't add yourself to your own friends list.",
                     "Du kannst dich nicht auf deine eigene Freunde-Liste setzen!",
                     "Vous ne pouvez pas ajouter votre nom \xC3\xA0 votre liste d'amis.",
                     "Voc\xC3\xAA n\xC3\xA3o pode adicionar a si pr\xC3\xB3prio \xC3\xA0 sua lista de amigos.", "", "",
                     "No puedes a\303\261adirte a tu propia lista de amigos."};
// This follows the name directly, so each text starts with its own space: "Bob" gives "Bob is
// already on your friends list."
Texts kAlreadyFriend = {" is already on your friends list.", " steht bereits auf deiner Freunde-Liste!",
                        " est d\xC3\xA9j\xC3\xA0 dans votre liste d'amis.", " j\xC3\xA1 est\xC3\xA1 na sua lista de amigos.",
                        "", "", " ya est\xC3\xA1 en tu lista de amigos."};
// The opening shared by both "remove it there first" notices. The name comes next, then the tail
// for the list that holds it: "Please remove Bob from your ignore list first."
Texts kIgnoreFirstHead = {"Please remove ", "Bitte entferne ", "Veuillez commencer par supprimer ", "Remova ", "", "",
                          "Elimina primero a "};
Texts kIgnoreFirstTail = {" from your ignore list first.", " zuerst von deiner Ignorieren-Liste!",
                          " de votre liste noire.", " da sua lista de ignorados primeiro.", "", "",
                          " de tu lista de ignorados."};
Texts kIgnoreFull100 = {"Your ignore list is full. Max of 100 users.",
                        "Deine Ignorieren-Liste ist voll, du kannst nur 100 Spieler darauf eintragen.",
                        "Votre liste noire est pleine (100 noms maximum).",
                        "Sua lista de ignorados est\xC3\xA1 cheia. O limite \xC3\xA9 de 100 usu\xC3\xA1rios.", "", "",
                        "Tu lista de jugadores ignorados est\xC3\xA1 llena, el l\xC3\xADmite es de 100."};
Texts kIgnoreFull400 = {"Your ignore list is full. Max of 400 users.",
                        "Deine Ignorieren-Liste ist voll, du kannst nur 400 Spieler darauf eintragen.",
                        "Votre liste noire est pleine (400 noms maximum).",
                        "Sua lista de ignorados est\xC3\xA1 cheia. O limite \xC3\xA9 de 400 usu\xC3\xA1rios.", "", "",
                        "Tu lista de jugadores ignorados est\xC3\xA1 llena, el l\xC3\xADmite es de 400."};
// Octal escapes again in the last text, for the same reason as in kFriendSelf.
Texts kIgnoreSelf = {"You can't add yourself to your own ignore list.",
                     "Du kannst dich nicht auf deine eigene Ignorieren-Liste setzen!",
                     "Vous ne pouvez pas ajouter votre nom \xC3\xA0 votre liste noire.",
                     "Voc\xC3\xAA n\xC3\xA3o pode adicionar a si pr\xC3\xB3prio \xC3\xA0 sua lista de ignorados.", "",
                     "", "No puedes a\303\261adirte a tu propia lista de ignorados."};
Texts kAlreadyIgnored = {" is already on your ignore list.", " steht bereits auf deiner Ignorieren-Liste!",
                         " est d\xC3\xA9j\xC3\xA0 dans votre liste noire.", " j\xC3\xA1 est\xC3\xA1 na sua lista de ignorados.",
                         "", "", " ya est\xC3\xA1 en tu lista de ignorados."};
// Pairs with kIgnoreFirstHead when a name to be ignored is still a friend.
Texts kFriendsFirstTail = {" from your friends list first.", " zuerst von deiner Freunde-Liste!",
                           " de votre liste d'amis.", " da sua lista de amigos primeiro.", "", "",
                           " de tu lista de amigos."};

// Tested against the local list's size before either add request: 399 entries let the request go
// on, 400 refuse it.
constexpr size_t kListLimit = 400;
// The value of SocialLists::state at which entries may be read by index. Count reports the states
// 0 and 1 as negative numbers.
constexpr int32_t kLoaded = 2;

// An index outside the table, such as -1 or 7, gives an empty text, so the result is never null
// for the callers that join it to a name.
const char* In(Texts& texts, int32_t language)
{
    return language >= 0 && size_t(language) < kLanguages ? texts[language] : "";
}

// Null when there is no social host or the host has no lists; every user of the result has to
// allow for that.
SocialLists* Lists(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr ? social->Lists() : nullptr;
}

// A name from a chat line without its leading crown icon.
std::string WithoutCrown(const std::string& name)
{
    // Both prefixes are seven characters long, hence the substr. Only one leading icon is removed:
    // "<img=1>Bob" becomes "Bob", and an icon further in stays.
    if (name.rfind("<img=0>", 0) == 0 || name.rfind("<img=1>", 0) == 0) return name.substr(7);
    return name;
}

// Such a name has nothing left to compare by, so the add, remove and ignore lookup paths drop it
// without a notice.
bool NormalisesEmpty(const std::string& name) { return NormalizeDisplayName(name, NameNormalisationMode()).empty(); }

// While the local name is unknown the answer is false, so the own-name refusal cannot trigger.
bool IsLocalPlayer(const SocialLists& lists, const std::string& name)
{
    const std::optional<std::string> local = lists.LocalName();
    return local && DisplayNamesEqual(*local, name);
}

// Picks which of the two "list full" texts is shown. Without a login record it counts as unset.
bool AccountFlag(ScriptClient& client)
{
    const LoginReplyRecord* reply = client.LoginRecord();
    return reply != nullptr && reply->lobbyBit0;
}

// Without a social host or a chat history the text is dropped silently, so callers cannot tell
// whether it was shown.
void Notice(ScriptClient& client, const std::string& text)
{
    SocialScriptHost* social = client.Social();
    if (ChatHistory* chat = social != nullptr ? social->Chat() : nullptr)
        chat->AddMessage(kNoticeType, 0, "", "", "", text, -1, "", -1);
}

// The packet body is the name as a text field followed directly by the raw bytes of tail. Without
// a connection nothing is sent and the caller is not told.
void SendName(ScriptClient& client, int32_t opcode, const std::string& name, const std::string& tail = std::string())
{
    if (std::shared_ptr<ServerConnection> connection = client.TextConnection())
        SendSized(*connection, opcode, TextField(name) + tail);
}

// Gives an entry only from fully loaded lists and for an index within range; with three entries, 2
// is valid while 3 and -1 give null. The pointer leads into the vector, so it must not be kept
// across an insertion or removal.
template <typename Entry>
const Entry* At(const SocialLists* lists, const std::vector<Entry>& entries, int32_t index)
{
    if (lists == nullptr || lists->state != kLoaded || index < 0 || size_t(index) >= entries.size()) return nullptr;
    return &entries[size_t(index)];
}

const FriendEntry* Friend(ScriptClient& client, int32_t index)
{
    const SocialLists* lists = Lists(client);
    // The null test must come before At is called, because naming lists->friends already
    // dereferences the pointer.
    return lists != nullptr ? At(lists, lists->friends, index) : nullptr;
}

const IgnoreEntry* Ignore(ScriptClient& client, int32_t index)
{
    const SocialLists* lists = Lists(client);
    return lists != nullptr ? At(lists, lists->ignores, index) : nullptr;
}

// Shared body of the handlers that push one number of a friend. A missing entry pushes 0, which a
// script cannot tell from a stored 0.
template <typename Read>
ScriptStatus& FriendInt(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const FriendEntry* entry = Friend(client, index);
    state.PushInt(entry != nullptr ? read(*entry) : 0);
    return ScriptStatus::Continue;
}

// The text counterpart of FriendInt: a missing entry still pushes one text, so the script's stack
// depth does not depend on the lookup.
template <typename Read>
ScriptStatus& FriendText(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const FriendEntry* entry = Friend(client, index);
    state.PushString(entry != nullptr ? read(*entry) : std::string());
    return ScriptStatus::Continue;
}

// Negative results tell scripts why there is no count: -2 for no lists or state 0, -1 for state 1.
// A plain 0 therefore means a list that is there but empty.
int32_t Count(const SocialLists* lists, size_t size)
{
    if (lists == nullptr || lists->state == 0) return -2;
    return lists->state == 1 ? -1 : int32_t(size);
}

// The first ignore entry whose name is the stripped name; -1 for none.
int32_t IgnoreIndex(const SocialLists* lists, const std::string& name)
{
    // A name that normalises to nothing is turned away before the scan, so it cannot match an
    // entry.
    if (lists == nullptr || NormalisesEmpty(name)) return -1;
    for (size_t i = 0; i < lists->ignores.size(); ++i)
        if (DisplayNamesEqual(name, lists->ignores[i].name)) return int32_t(i);
    return -1;
}

// Deletes the first entry of that name, marks the lists changed, refreshes the players' friend
// flags and sends the request; nothing at all without a match.
template <typename Entry>
void Remove(ScriptClient& client, std::vector<Entry>& entries, const std::string& name, int32_t opcode)
{
    // These early returns also hold back the packet: a name that is empty, or not on the local
    // list, never reaches the server.
    if (name.empty() || NormalisesEmpty(name) || entries.empty()) return;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!DisplayNamesEqual(name, it->name)) continue;
        // Erasing invalidates the iterator, so the loop must not continue; the function returns
        // after the steps below.
        entries.erase(it);
        // Comes after the erase, so whatever reacts to the change sees the list without the entry.
        if (SocialScriptHost* social = client.Social()) social->SocialListsChanged();
        // Sends the name as the script gave it, not the entry's spelling; the entry no longer
        // exists at this point.
        SendName(client, opcode, name);
        return;
    }
}

// Common path of both ignore requests, which differ only in flag. The first test that applies
// decides the outcome, so its order fixes which notice the player sees.
void AddIgnore(ScriptClient& client, const std::string& name, char flag)
{
    SocialLists* lists = Lists(client);
    if (name.empty() || lists == nullptr) return;
    const int32_t language = ScriptLanguageIndex(client);
    // Being full is tested first, so a full list gives this notice even for the player's own name
    // or one already listed.
    if (lists->ignores.size() >= kListLimit) {
        Notice(client, In(AccountFlag(client) ? kIgnoreFull400 : kIgnoreFull100, language));
    } else if (NormalisesEmpty(name)) {
    } else if (IsLocalPlayer(*lists, name)) {
        Notice(client, In(kIgnoreSelf, language));
    } else if (lists->IsIgnored(name)) {
        Notice(client, name + In(kAlreadyIgnored, language));
    } else if (lists->IsSelfOrFriend(name)) {
        // A name may not be requested for one list while it is on the other; OpAddFriend applies
        // the mirrored rule.
        Notice(client, In(kIgnoreFirstHead, language) + name + In(kFriendsFirstTail, language));
    } else {
        // Builds a string of exactly one byte, so that a flag of 0 is still sent as a byte. The
        // entry is not added to the local list here.
        SendName(client, 45, name, std::string(1, flag));
    }
}

}  // namespace

// Takes no arguments, so there is no pop that could fault. Scripts should expect -2 and -1 as well
// as real sizes.
ScriptStatus& OpFriendCount(ScriptClient& client, ScriptState& state)
{
    const SocialLists* lists = Lists(client);
    state.PushInt(Count(lists, lists != nullptr ? lists->friends.size() : 0));
    return ScriptStatus::Continue;
}

// Pushes two texts in every case, the current name below and the previous one on top; without an
// entry both are empty.
ScriptStatus& OpFriendNames(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const FriendEntry* entry = Friend(client, index);
    state.PushString(entry != nullptr ? entry->name : std::string());
    state.PushString(entry != nullptr ? entry->previousName : std::string());
    return ScriptStatus::Continue;
}

// This and the following single-field reads differ only in the member their lambda picks; index
// checks and defaults are in FriendInt and FriendText.
ScriptStatus& OpFriendWorld(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return e.world; });
}
ScriptStatus& OpFriendWorldText(ScriptClient& c, ScriptState& s)
{
    return FriendText(c, s, [](const FriendEntry& e) { return e.worldText; });
}
ScriptStatus& OpFriendInfoByte(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return e.infoByte; });
}
ScriptStatus& OpFriendWorldByte(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return e.worldByte; });
}
// The cast makes the lambda return the int that PushInt takes; the same holds for flag0.
ScriptStatus& OpFriendFlag1(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return int32_t(e.flag1); });
}
ScriptStatus& OpFriendFlag0(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return int32_t(e.flag0); });
}
ScriptStatus& OpFriendWorldValue(ScriptClient& c, ScriptState& s)
{
    return FriendInt(c, s, [](const FriendEntry& e) { return e.worldValue; });
}
ScriptStatus& OpFriendExtraText(ScriptClient& c, ScriptState& s)
{
    return FriendText(c, s, [](const FriendEntry& e) { return e.extraText; });
}

ScriptStatus& OpIsFriendName(ScriptClient& client, ScriptState& state)
{
    // The popped text is copied into an own string, and the crown icon is cut off so that a name
    // taken from a chat line can match a list entry.
    const std::string name = WithoutCrown(std::string(state.PopString().AsString()));
    if (state.Faulted()) return ScriptStatus::Failed;
    const SocialLists* lists = Lists(client);
    state.PushInt(lists != nullptr && lists->IsSelfOrFriend(name) ? 1 : 0);
    return ScriptStatus::Continue;
}

// Compares the stored names byte for byte, without normalising, so a difference in case alone
// means no match. The first hit wins; -1 stands for none or for absent lists.
ScriptStatus& OpFindFriendExact(ScriptClient& client, ScriptState& state)
{
    const std::string name = WithoutCrown(std::string(state.PopString().AsString()));
    if (state.Faulted()) return ScriptStatus::Failed;
    const SocialLists* lists = Lists(client);
    int32_t found = -1;
    if (lists != nullptr)
        for (size_t i = 0; i < lists->friends.size() && found < 0; ++i)
            if (lists->friends[i].name == name) found = int32_t(i);
    state.PushInt(found);
    return ScriptStatus::Continue;
}

// Pushes no result: whether the request was sent, refused with a notice or silently dropped, the
// script simply continues.
ScriptStatus& OpAddFriend(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    SocialLists* lists = Lists(client);
    if (name.empty() || lists == nullptr) return ScriptStatus::Continue;
    const int32_t language = ScriptLanguageIndex(client);
    // The chain stops at the first match, as in AddIgnore: full list, unusable name, own name,
    // already a friend, on the ignore list. Only a name that passes them all is sent.
    if (lists->friends.size() >= kListLimit) {
        Notice(client, In(AccountFlag(client) ? kFriendsFull400 : kFriendsFull200, language));
    } else if (NormalisesEmpty(name)) {
    } else if (IsLocalPlayer(*lists, name)) {
        Notice(client, In(kFriendSelf, language));
    } else if (lists->IsSelfOrFriend(name)) {
        Notice(client, name + In(kAlreadyFriend, language));
    } else if (lists->IsIgnored(name)) {
        Notice(client, In(kIgnoreFirstHead, language) + name + In(kIgnoreFirstTail, language));
    } else {
        // No tail byte follows the name, unlike the ignore request, and the local friends list
        // stays as it is.
        SendName(client, 84, name);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpRemoveFriend(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // Without lists nothing is removed and nothing is sent. Opcode 85 goes with the friends list
    // and 90 with the ignore list, so vector and opcode must be changed together.
    if (SocialLists* lists = Lists(client)) Remove(client, lists->friends, name, 85);
    return ScriptStatus::Continue;
}

// Uses the same negative codes as OpFriendCount.
ScriptStatus& OpIgnoreCount(ScriptClient& client, ScriptState& state)
{
    const SocialLists* lists = Lists(client);
    state.PushInt(Count(lists, lists != nullptr ? lists->ignores.size() : 0));
    return ScriptStatus::Continue;
}

// Pushes one text, where OpIgnoreNames pushes two for the same index, so a script must pop to
// match the instruction it used.
ScriptStatus& OpIgnoreName(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const IgnoreEntry* entry = Ignore(client, index);
    state.PushString(entry != nullptr ? entry->name : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpIgnoreNames(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const IgnoreEntry* entry = Ignore(client, index);
    state.PushString(entry != nullptr ? entry->name : std::string());
    state.PushString(entry != nullptr ? entry->previousName : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpIgnoreExtraText(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const IgnoreEntry* entry = Ignore(client, index);
    state.PushString(entry != nullptr ? entry->extraText : std::string());
    return ScriptStatus::Continue;
}

// The stored flags are pushed as a whole number; a missing entry gives 0.
ScriptStatus& OpIgnoreFlag(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const IgnoreEntry* entry = Ignore(client, index);
    state.PushInt(entry != nullptr ? int32_t(entry->flags) : 0);
    return ScriptStatus::Continue;
}

// Goes through IgnoreIndex, so it agrees with OpFindIgnore: the answer is 1 exactly when that
// would return an index.
ScriptStatus& OpIsIgnoredName(ScriptClient& client, ScriptState& state)
{
    const std::string name = WithoutCrown(std::string(state.PopString().AsString()));
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(IgnoreIndex(Lists(client), name) >= 0 ? 1 : 0);
    return ScriptStatus::Continue;
}

// Matches by DisplayNamesEqual, not byte for byte as OpFindFriendExact does. The index is the
// entry's position in the ignore list, counted from 0.
ScriptStatus& OpFindIgnore(ScriptClient& client, ScriptState& state)
{
    const std::string name = WithoutCrown(std::string(state.PopString().AsString()));
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(IgnoreIndex(Lists(client), name));
    return ScriptStatus::Continue;
}

// Sends 0 as the byte after the name; OpAddIgnoreFlagged is the same request with 1.
ScriptStatus& OpAddIgnore(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    AddIgnore(client, name, 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpAddIgnoreFlagged(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    AddIgnore(client, name, 1);
    return ScriptStatus::Continue;
}

// The name is used as popped, without cutting off a crown icon, unlike in the lookups above.
ScriptStatus& OpRemoveIgnore(ScriptClient& client, ScriptState& state)
{
    const std::string name(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SocialLists* lists = Lists(client)) Remove(client, lists->ignores, name, 90);
    return ScriptStatus::Continue;
}

}  // namespace mrv
