// The objects the server packet handlers touch, as pointers (null where the client has none).
// The application fills it while it creates its subsystems; the registered handlers hold a
// pointer to it, so this library never links the application's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/protocol/PacketTables.h"

namespace mrv {

class AccountCreationSession;
class CellStateArray;
class ChangeTracker;
class ChatHistory;
class HuffmanCodec;
class NameList;
class PhraseTypeList;
class RecentChatIds;
class SocialLists;
class ClientVarDomain;
class DefinitionManager;
class EntityBlockReader;
class GroupMemberLists;
class GroupRecordList;
class GroupSlots;
class InventoryStore;
class ICameraControl;
class IDispatcherHost;
class IRegionEntities;
class IRegionWorld;
class IWorldSelection;
class IWorldObjects;
class EffectEntityList;
class NpcEntityList;
class PlayerUpdateDecoder;
class SoundManager;
class TargetMarkerModule;
class WorldTextList;
class WorldManager;
class KeyedValueStore;
class SimpleVarDomain;
class VarDomainStore;
class ItemStackList;
class LocRequestQueue;
class LoginModule;
class PacketDispatcher;
class PlayerUpdateDecoder;
class WorldLoadingModule;
class WorldViewModule;
class InterfaceManager;
class IScriptRunner;
class Minimenu;
class MinimapModule;
class PlayerTable;
class ServerSlotTable;
class IConsolePackets;
struct LoginReplyRecord;
struct LoginFlagsRecord;

// The developer console as the completion reply reaches it (the console lives above the
// handlers; the application implements this over it).
class IConsoleCompletion {
public:
    // prefix null when the reply had none (else it ends with a space); the texts as received.
    virtual void ShowCompletionReply(const char* prefix, int32_t total, std::vector<std::string> matches) = 0;

protected:
    ~IConsoleCompletion() = default;
};

// The developer console as the game messages reach it (the application implements this over
// the console).
class IChatConsole {
public:
    // One console line of a line type.
    virtual void PrintLine(int32_t type, const std::string& text) = 0;
    // Replaces the input line; the cursor goes to its end.
    virtual void SetInputLine(const std::string& text) = 0;

protected:
    ~IChatConsole() = default;
};

using HandlerStatus = PacketHandlerResult;
using PacketResult = PacketHandlerResult;

// The zone the zone packets last set: tiles x .. x + 7, z .. z + 7 on level.
struct CurrentZone {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
};

struct HandlerContext {
    PacketDispatcher* dispatcher = nullptr;
    LoginModule* login = nullptr;
    GroupSlots* groupSlots = nullptr;
    // The group record tables the table packets fill and edit.
    GroupRecordList* groupRecords = nullptr;
    // The loaded area the zone packets are relative to, the scenery requests and the item piles.
    WorldViewModule* worldView = nullptr;
    LocRequestQueue* locRequests = nullptr;
    ItemStackList* itemStacks = nullptr;
    // Scenery preloads ask its loc list while it is ready.
    DefinitionManager* definitions = nullptr;
    // The application's logic tick counter.
    const int32_t* logicTicks = nullptr;
    // The change rings and stamps the handlers post to.
    ChangeTracker* changes = nullptr;
    // Client-variable records and the count of the packets that write them.
    KeyedValueStore* keyedValues = nullptr;
    // The game client's client variables (their upload batch is acknowledged by the server).
    ClientVarDomain* clientVars = nullptr;
    // The local player's domain-0 variables.
    VarDomainStore* playerVars = nullptr;
    // The item containers the inventory packets write.
    InventoryStore* inventories = nullptr;
    GroupMemberLists* groupChannel = nullptr;
    // The game client's domain-6 variable set (empty while it has none) and its stat table
    // (empty before the game has loaded).
    std::unique_ptr<SimpleVarDomain>* serverVars = nullptr;
    std::unique_ptr<CellStateArray>* stats = nullptr;
    // The local player's index, from the login reply; -1 before.
    int32_t localPlayerIndex = -1;
    CurrentZone zone;

    // The region, world-ready and world-switch packets: the world scene, the NPC decoder's
    // region settings, the camera, the local player's start, the loading overlay, the server
    // selection, the main state and the application's main-state re-announcement.
    IRegionWorld* regionWorld = nullptr;
    IRegionEntities* regionEntities = nullptr;
    ICameraControl* camera = nullptr;
    PlayerUpdateDecoder* players = nullptr;
    // The update blocks of the NPC and player update packets; null (before the game modules
    // install theirs, after shutdown): those packets are passed over whole.
    EntityBlockReader* entityBlocks = nullptr;
    WorldLoadingModule* worldLoading = nullptr;
    IWorldSelection* worldSelection = nullptr;
    IDispatcherHost* host = nullptr;
    std::function<void()> resendMainState;

    // The world object, sound and camera packets: the entity, effect, map-square and scene
    // modules, the world manager's environment override, the player and NPC tables, the
    // sound manager (null: every sound packet is skipped).
    IWorldObjects* worldObjects = nullptr;
    WorldManager* world = nullptr;
    PlayerUpdateDecoder* playerList = nullptr;
    NpcEntityList* npcList = nullptr;
    SoundManager* sound = nullptr;
    // The texts floating above tiles.
    WorldTextList* tileTexts = nullptr;
    // The effects standing on tiles.
    EffectEntityList* effects = nullptr;
    // The target-marker slots and the frame count of the marker sprite set (0 while it is not
    // loaded; unset: none).
    TargetMarkerModule* targetMarkers = nullptr;
    std::function<int32_t()> markerFrameCount;

    // The interface, script and console packets: the interface runtime (its interface list and
    // attachments), the script system, the option menu, the console, the client's language
    // index and the records of the last completed login (each may be empty).
    InterfaceManager* interfaces = nullptr;
    IScriptRunner* scripts = nullptr;
    Minimenu* optionMenu = nullptr;
    IConsoleCompletion* console = nullptr;
    std::function<int32_t()> languageIndex;
    const std::shared_ptr<LoginReplyRecord>* loginReply = nullptr;
    const std::shared_ptr<LoginFlagsRecord>* loginFlags = nullptr;

    // The social and chat packets: the friend and ignore lists, the chat channel's members,
    // the chat history, the chat text codec, the phrase list (unset: the definition manager's,
    // null while it is not made), the ring of recent message ids (null: the shared one), the
    // console's game-message face and the notice clock in whole seconds (unset: the steady
    // clock).
    SocialLists* social = nullptr;
    NameList* channel = nullptr;
    ChatHistory* chat = nullptr;
    HuffmanCodec* chatCodec = nullptr;
    std::function<PhraseTypeList*()> phrases;
    RecentChatIds* recentChatIds = nullptr;
    IChatConsole* chatConsole = nullptr;
    std::function<uint64_t()> seconds;
    // The account, session and control packets: the account session's reply codes, the server
    // slots, the uid's table, the minimap state, the console's packet face, the frame rate and
    // the application's session restart.
    AccountCreationSession* account = nullptr;
    ServerSlotTable* serverSlots = nullptr;
    PlayerTable* player = nullptr;
    MinimapModule* minimap = nullptr;
    IConsolePackets* consolePackets = nullptr;
    std::function<int32_t()> framesPerSecond;
    std::function<void()> restartSession;
};

// Handler rule: every field is read through the bounded packet and checked before anything
// changes; a cut payload or a bad value changes nothing, is logged with the packet id and the
// reason, and the packet is consumed as Failed.
const HandlerStatus& RejectPacket(int32_t opcode, const char* reason);

}  // namespace mrv
