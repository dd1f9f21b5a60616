#include "client/scene/MapModules.h"

#include "client/worldmap/WorldMapView.h"

namespace mrv {

void MinimapModule::OnMainStateChange(int32_t, int32_t) {
    m_state = State{};
    if (m_renderer) {
        m_renderer->ResetSquares();
    }
}

WorldMapModule::WorldMapModule(ClientApp* app) : m_app(app) {}

WorldMapModule::~WorldMapModule() = default;

WorldMapView* WorldMapModule::CreateWorldMapView()
{
    m_view.reset();
    if (m_viewMaker) m_view = m_viewMaker();
    return m_view.get();
}

void WorldMapModule::ResetView()
{
    if (m_view) m_view->Reset(true);
}

}  // namespace mrv
