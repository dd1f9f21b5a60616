// What the social and chat instructions reach of the client beyond the script runtime: the chat
// history, the friend and ignore lists, the group snapshots and tables, the chat text codec,
// the console, the chat channel's requests, the entry senders and the local player's names.
// The application implements it; every getter may answer null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mrv {

class ChatHistory;
class GroupChannelDefinitions;
class GroupRecordList;
class GroupSlots;
class HuffmanCodec;
class PhraseType;
class SocialLists;
struct LoginFlagsRecord;

class SocialScriptHost {
public:
    virtual ~SocialScriptHost() = default;

    virtual ChatHistory* Chat() = 0;
    virtual SocialLists* Lists() = 0;
    virtual GroupSlots* Snapshots() = 0;
    virtual GroupRecordList* Records() = 0;
    virtual HuffmanCodec* ChatCodec() = 0;
    // The phrase definition of the id from the client's phrase list, null without one.
    virtual std::shared_ptr<PhraseType> FindPhrase(int32_t id) = 0;
    // The variable types and bit-variables the group channel members' variables are read by.
    virtual GroupChannelDefinitions* ChannelDefinitions() = 0;
    // The flags record of the last world login, null before one.
    virtual const LoginFlagsRecord* LoginFlags() = 0;

    // A console output line of a message type; the console's command line replaced.
    virtual void ConsoleLine(int32_t type, const std::string& text) = 0;
    virtual void SetConsoleInput(const std::string& text) = 0;

    // The chat channel's join, kick and leave requests (their refusals go to its callbacks).
    virtual void JoinChannel(const std::string& name) = 0;
    virtual void KickFromChannel(const std::string& name) = 0;
    virtual void LeaveChannel() = 0;

    // The entry senders over the group roster slots (packets 15, 20 and 94).
    virtual void SendEntryText(int32_t index) = 0;
    virtual void SendEntryChoice(int32_t index, bool flag) = 0;
    virtual void SendListEntryText(bool first, int32_t index) = 0;

    // After a script removed a list entry: the social-list stamp and every player's friend flag.
    virtual void SocialListsChanged() = 0;
    // The local player's name with its title; none without the local player's login record,
    // the plain name while the player has no entity.
    virtual std::optional<std::string> TitledPlayerName() = 0;
};

}  // namespace mrv
