// The minimap and world-map modules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;
class WorldMapView;

// Draws the minimap's squares; made by the minimap component.
class IMinimapRenderer {
public:
    virtual ~IMinimapRenderer() = default;
    virtual void ResetSquares() = 0;
};

class MinimapModule final : public IClientModule {
public:
    struct State {
        int32_t focusA = 0;
        int32_t focusB = -1;
        int32_t target = -1;
        bool flag = false;
        int32_t marker = -1;
        std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
        float scale = 1.0f;
        // 0 the minimap with the mouse, 1 without the mouse, 2 a plain fill; the server sets it.
        int32_t displayMode = 0;
    };

    explicit MinimapModule(ClientApp* app) : m_app(app) {}
    // Back to the initial state; the renderer's squares are reset when there is one.
    void OnMainStateChange(int32_t, int32_t) override;

    void SetRenderer(std::unique_ptr<IMinimapRenderer> renderer) { m_renderer = std::move(renderer); }
    IMinimapRenderer* Renderer() const { return m_renderer.get(); }
    State& GetState() { return m_state; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    std::unique_ptr<IMinimapRenderer> m_renderer;
    State m_state;
    std::shared_ptr<void> m_fieldA;
    std::shared_ptr<void> m_fieldB;
    std::shared_ptr<void> m_fieldC;
};

// Keeps the world map's view; each world-map component makes it anew (none before the first).
class WorldMapModule final : public IClientModule {
public:
    using ViewMaker = std::function<std::unique_ptr<WorldMapView>()>;

    explicit WorldMapModule(ClientApp* app);
    ~WorldMapModule() override;
    void OnMainStateChange(int32_t, int32_t) override {}

    ClientApp* App() const { return m_app; }
    // What makes a view over the client's renderer, areas, definitions, store and fonts.
    void SetViewMaker(ViewMaker maker) { m_viewMaker = std::move(maker); }
    // Replaces the view with a new one; null (and no view) without a maker.
    WorldMapView* CreateWorldMapView();
    // Resets the view with its fonts (nothing without a view).
    void ResetView();
    WorldMapView* View() const { return m_view.get(); }

private:
    ClientApp* m_app;
    ViewMaker m_viewMaker;
    std::unique_ptr<WorldMapView> m_view;
};

}  // namespace mrv
