// The client module that draws each frame: its status message (in the embedded tooltip box)
// and who wrote it, and the frame flags the main state changes set.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/IClientModule.h"
#include "client/ui/TooltipBox.h"

namespace mrv {

class ClientApp;

class ScreenRenderer final : public IClientModule {
public:
    static constexpr int32_t kLoadingKind = 5;
    static constexpr int32_t kNoKind = -1;

    // languageIndex answers the current language (0-3); null is English.
    ScreenRenderer(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
                   FontRegistry* fonts, int32_t (*languageIndex)(const ClientApp*) = nullptr);

    // 10 and 20 clear the loading flag; 37, and 30 from 10 or 20, show the loading text with
    // kind 5.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // A writer of kind k replaces the message only when none is shown or its kind is not
    // below k (lower kinds win), and clears only a message of its own kind.
    bool SetStatus(std::string_view text, int32_t kind);
    void ClearStatus(int32_t kind);

    int32_t StatusKind() const { return m_statusKind; }
    const std::string& StatusText() const { return m_tooltip.Text(); }
    TooltipBox& Tooltip() { return m_tooltip; }
    ClientApp* App() const { return m_app; }

    bool m_shaderReloadPending = false;
    bool m_loadingMessageShown = false;
    bool m_worldReadySignal = false;

private:
    ClientApp* m_app;
    TooltipBox m_tooltip;
    int32_t m_statusKind = kNoKind;
    int32_t (*m_languageIndex)(const ClientApp*);
};

}  // namespace mrv
