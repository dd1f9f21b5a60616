// What the interface runtime reaches of the application: main state, language, connections,
// defaults, the screen renderer, the back buffer and scaler, the world marker.
#pragma once

#include "client/ui/InterfaceManager.h"

namespace mrv {

class ClientApp;

class InterfaceHostFace final : public IInterfaceHost {
public:
    explicit InterfaceHostFace(ClientApp& app) : m_app(app) {}

    int32_t MainState() const override;
    int32_t LanguageIndex() const override;
    std::shared_ptr<ServerConnection> OpConnection() const override;
    std::shared_ptr<ServerConnection> WorldConnection() const override;
    const ClientDefaults* ObjectDefaults() const override;
    int32_t KeyedChangeCount() const override;
    ScreenRenderer* Screen() const override;
    bool BackBufferSize(int32_t& width, int32_t& height) const override;
    const UiScaler* Scaler() const override;
    MarkerEntityList* Markers() const override;
    MarkerTargetState* MarkerTarget() const override;
    IScriptRunner* Scripts() const override;
    int32_t LocalPlayerLevel() const override;

private:
    ClientApp& m_app;
};

}  // namespace mrv
