// The region, world-ready and world-switch handlers' part of the handler context, filled when
// the subsystems are made: the server selection, the main state, the world-loading overlay's
// module, the local player's start decoder and the world view's camera reset; and the login
// module and the packet dispatcher as the client tick reaches them.
#include "client/app/ClientApp.h"

#include "client/app/ClientNetworkBindings.h"
#include "client/app/ClientSubsystems.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldLoadingModule.h"

namespace mrv {

void ClientApp::AttachNetworkBindings(ClientNeighbours& neighbours) {
    if (m_LoginModule) {
        m_TickLogin = std::make_unique<TickLogin>(*m_LoginModule, &m_LoginFlags);
        neighbours.login = m_TickLogin.get();
    }
    if (m_PacketDispatcher) {
        m_TickDispatcher = std::make_unique<TickDispatcher>(*m_PacketDispatcher);
        neighbours.dispatcher = m_TickDispatcher.get();
    }
    if (m_AccountAppealRequest && m_AccountCreationSession) {
        m_TickAccounts = std::make_unique<TickAccounts>(*m_AccountAppealRequest, *m_AccountCreationSession);
        neighbours.accounts = m_TickAccounts.get();
    }
}

void ClientApp::FillWorldEntryContext() {
    HandlerContext& context = *m_HandlerContext;
    auto* worldView = static_cast<WorldViewModule*>(m_WorldViewModule.get());
    context.worldSelection = m_serverSelection.get();
    context.host = m_DispatcherHost.get();
    context.resendMainState = [this] { ResendMainState(); };
    worldView->SetEntitySources(static_cast<const PlayerUpdateDecoder*>(m_PlayerEntityList.get()),
                                static_cast<const NpcEntityList*>(m_NpcEntityList.get()),
                                [&context] { return context.localPlayerIndex; });
    context.camera = worldView;
    context.regionWorld = m_WorldManager.get();
    context.playerList = static_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get());
    context.npcList = static_cast<NpcEntityList*>(m_NpcEntityList.get());
    // The region packets set the NPC list's coordinate width and its drop-removed flag.
    context.regionEntities = context.npcList;
    context.players = GetPlayerUpdateDecoder();
    m_WorldLoadingModule = std::make_unique<WorldLoadingModule>([this] { return m_Language ? m_Language->id : 0; });
    context.worldLoading = m_WorldLoadingModule.get();
}

}  // namespace mrv
