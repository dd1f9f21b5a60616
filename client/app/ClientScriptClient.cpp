// The script runtime's view of the client application.
#include "client/app/ClientScriptClient.h"

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/ReportConnections.h"
#include "client/app/WorldUrl.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/dev/report/ClientErrorReporter.h"
#include "client/script/ScriptCache.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

class ClientScriptClient final : public ScriptClient {
public:
    explicit ClientScriptClient(ClientApp& app) : m_app(app) {}

    void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
    {
        if (ClientErrorReporter* reporter = m_app.GetClientErrorReporter()) reporter->Report(text, frames, flags);
    }
    VarDomain* ClientVariables() override { return &m_app.GetVariableStore(); }
    VarDomain* GameVariables() override
    {
        GameClient* game = m_app.GetGameClient();
        return game != nullptr ? &game->clientVars : nullptr;
    }
    VarDomain* LinkedVariables() override
    {
        GameClient* game = m_app.GetGameClient();
        return game != nullptr ? game->serverVars.get() : nullptr;
    }
    GroupChannelHolder* GroupChannels() override { return m_app.GetGroupChannel(); }
    InterfaceList* Interfaces() override
    {
        InterfaceManager* manager = m_app.GetInterfaceManager();
        return manager != nullptr ? manager->Interfaces() : nullptr;
    }
    InterfaceManager* InterfaceRuntime() override { return m_app.GetInterfaceManager(); }
    IScriptCache* Scripts() override { return m_app.GetScriptCache(); }
    KeyedValueStore* KeyedValues() override { return m_app.GetKeyedValueStore(); }
    const LanguageRecord* Language() override { return m_app.CurrentLanguage(); }
    const LoginReplyRecord* LoginRecord() override { return m_app.GetLoginReplyRecord().get(); }
    int32_t LocalPlayerBodyType() override { return m_app.LocalPlayerBodyType(); }
    std::shared_ptr<FontFace> FindFontFace(int32_t fontId) override
    {
        DefinitionManager* definitions = m_app.GetDefinitionManager();
        return definitions != nullptr ? FindFont(definitions->Fonts(), fontId) : nullptr;
    }
    SpriteGlyphMap* SpriteGlyphs() override { return m_app.GetSpriteGlyphMap(); }
    std::shared_ptr<ServerConnection> TextConnection() override { return WorldElseLobbyConnection(&m_app); }
    LoginModule* Login() override { return m_app.GetLoginModule(); }
    PacketDispatcher* Dispatcher() override { return m_app.GetPacketDispatcher(); }
    int32_t CurrentMainState() override { return int32_t(m_app.GetMainState()); }
    int32_t ClientKind() override { return int32_t(m_app.GetClientKind()); }
    std::string WebSiteAddress() override { return WorldUrl::Build(m_app.GetLaunchParameters(), "www", false); }
    int64_t MonotonicMs() override { return m_app.MonotonicMs(); }

private:
    ClientApp& m_app;
};

}  // namespace

std::unique_ptr<ScriptClient> MakeClientScriptClient(ClientApp& app) { return std::make_unique<ClientScriptClient>(app); }

}  // namespace mrv
