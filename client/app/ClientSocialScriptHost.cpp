// The social and chat instructions' face over the application's modules.
#include "client/app/ClientSocialScriptHost.h"

#include "client/app/ClientApp.h"
#include "client/app/ClientNetworkBindings.h"
#include "client/app/ClientRecords.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/PhraseType.h"
#include "client/login/LoginRecords.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/ChangeTracker.h"

namespace mrv {

// Forwards the script instructions' social and chat requests to the modules the application owns.
// Construction only stores the application reference, so a host can exist before those modules do.
// Nearly every call looks its module up again, so one that was created, replaced or released since
// is noticed at the next call. Getters lend plain pointers that are null while the module is
// absent, and actions then do nothing and report nothing. The channel definitions are the
// exception: they are built once and kept.
ClientSocialScriptHost::ClientSocialScriptHost(ClientApp& app) : m_app(app) {}

ChatHistory* ClientSocialScriptHost::Chat() { return m_app.m_ChatHistory.get(); }
SocialLists* ClientSocialScriptHost::Lists() { return m_app.m_SocialLists.get(); }
GroupSlots* ClientSocialScriptHost::Snapshots() { return m_app.m_GroupSlots.get(); }
GroupRecordList* ClientSocialScriptHost::Records() { return m_app.m_GroupRecordList.get(); }
HuffmanCodec* ClientSocialScriptHost::ChatCodec() { return m_app.m_HuffmanCodec.get(); }

// Gives null when there is no definition manager or it has no phrase list. The cast turns a
// negative id into a large unsigned one, so -1 is looked up as 4294967295.
std::shared_ptr<PhraseType> ClientSocialScriptHost::FindPhrase(int32_t id)
{
    DefinitionManager* manager = m_app.GetDefinitionManager();
    PhraseTypeList* list = manager != nullptr ? manager->Phrases() : nullptr;
    return list != nullptr ? list->Get(uint32_t(id)) : nullptr;
}

GroupChannelDefinitions* ClientSocialScriptHost::ChannelDefinitions()
{
    // Built at the first call with the manager pointer of that moment; later calls return the same
    // object without asking for the manager again.
    if (!m_definitions) m_definitions = std::make_unique<ManagerChannelDefinitions>(m_app.GetDefinitionManager());
    return m_definitions.get();
}

const LoginFlagsRecord* ClientSocialScriptHost::LoginFlags() { return m_app.m_LoginFlags.get(); }

void ClientSocialScriptHost::ConsoleLine(int32_t type, const std::string& text)
{
    if (m_app.m_ConsoleCompletionRelay) m_app.m_ConsoleCompletionRelay->PrintLine(type, text);
}

void ClientSocialScriptHost::SetConsoleInput(const std::string& text)
{
    if (m_app.m_ConsoleCompletionRelay) m_app.m_ConsoleCompletionRelay->SetInputLine(text);
}

void ClientSocialScriptHost::JoinChannel(const std::string& name)
{
    if (ChatChannelModule* channel = m_app.GetChatChannelModule()) channel->Join(name);
}

void ClientSocialScriptHost::KickFromChannel(const std::string& name)
{
    if (ChatChannelModule* channel = m_app.GetChatChannelModule()) channel->Kick(name);
}

void ClientSocialScriptHost::LeaveChannel()
{
    if (ChatChannelModule* channel = m_app.GetChatChannelModule()) channel->Leave();
}

void ClientSocialScriptHost::SendEntryText(int32_t index)
{
    if (m_app.m_TypedListHolder) m_app.m_TypedListHolder->SendEntryText(index);
}

void ClientSocialScriptHost::SendEntryChoice(int32_t index, bool flag)
{
    if (m_app.m_TypedListHolder) m_app.m_TypedListHolder->SendEntryChoice(index, flag);
}

void ClientSocialScriptHost::SendListEntryText(bool first, int32_t index)
{
    // The result is dropped because this interface returns nothing to the script.
    if (m_app.m_TypedListHolder) (void)m_app.m_TypedListHolder->SendListEntryText(first, index);
}

void ClientSocialScriptHost::SocialListsChanged()
{
    // The stamp and the player refresh are independent: a missing tracker does not keep the
    // players from being updated.
    if (ChangeTracker* changes = m_app.GetChangeTracker()) changes->Mark(ChangeTracker::kSocialListsStamp);
    // A change can add or remove the entry a player was matched with, so each visited player
    // searches again.
    if (PlayerUpdateDecoder* players = m_app.GetPlayerUpdateDecoder())
        players->ForEachPlayer([](PlayerEntity& player, int32_t) { player.FindNameListEntry(); });
}

std::optional<std::string> ClientSocialScriptHost::TitledPlayerName()
{
    const LocalPlayerState* local = m_app.GetLocalPlayerState();
    if (local == nullptr) return std::nullopt;
    std::shared_ptr<SceneEntity> entity = local->entity;
    PlayerUpdateDecoder* players = m_app.GetPlayerUpdateDecoder();
    // The index serves only when the local state holds no entity, and -1 means there is none. With
    // no entity and index 5, the decoder is asked for player 5.
    if (!entity && local->playerIndex != -1 && players != nullptr) entity = players->Get(local->playerIndex);
    // The cast yields null both for a missing entity and for one that is no character, so either
    // case falls through to the plain name.
    if (const auto* character = dynamic_cast<const CharacterEntity*>(entity.get())) return character->GetTitledName(true);
    return std::string(m_app.GetLocalPlayerName());
}

}  // namespace mrv
