#include "client/scene/MapModules.h"

#include "client/config/records/MapElementType.h"
#include "client/scene/EntityLists.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {

void MinimapModule::OnMainStateChange(int32_t, int32_t) {
    m_state.displayMode = 0;
    m_state.flagX = -1;
    m_state.flagZ = -1;
    m_state.flagKind = 0;
    if (m_renderer) m_renderer->Reset();
}

void MinimapModule::CollectNpcMarks(const NpcEntityList& npcs, const NpcMarker& marker, std::vector<MinimapNpcMark>& out)
{
    for (size_t i = 0; i < npcs.IndexCount(); ++i) {
        const std::shared_ptr<NpcEntity> npc = npcs.Find(npcs.IndexAt(i));
        if (!npc) continue;
        MinimapNpcMark mark = marker(*npc);
        if (mark.shown) out.push_back(mark);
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

void WorldMapModule::ClearPointerState()
{
    dragState = 0;
    clickPending = 0;
    clicked = 0;
}

void WorldMapModule::AddElementOptionsAt(int32_t x, int32_t y)
{
    if (!m_view || m_optionHost == nullptr) return;
    bool remembered = false;
    int32_t rememberedId = -1;
    int32_t rememberedCategory = -1;
    static const MapElementType kEmpty{nullptr, -1};
    for (WorldMapPlacedElement& e : m_view->elements) {
        if (e.hidden != 0) continue;
        const MapElementType* found = m_optionHost->ElementType(e.definitionId);
        const MapElementType& d = found != nullptr ? *found : kEmpty;
        const int32_t id = e.definitionId;
        const bool inside = e.screenLeft <= x && x <= e.screenLeft + e.screenWidth && e.screenTop <= y &&
                            y <= e.screenTop + e.screenHeight;
        if (inside) {
            for (int32_t option = int32_t(d.options.size()); option >= 1; --option) {
                if (option > 5) continue;
                const std::string& verb = d.options[size_t(option - 1)];
                if (!verb.empty()) m_optionHost->AddElementOption(option, verb, d.text, id, d.category);
            }
            if (e.hover == 0) {
                e.hover = 1;
                m_optionHost->RunElementTrigger(kElementEnterTrigger, id, d.category, x, y);
                if (e.hover != 0) {
                    remembered = true;
                    rememberedId = id;
                    rememberedCategory = d.category;
                }
            } else {
                remembered = true;
                rememberedId = id;
                rememberedCategory = d.category;
            }
        } else if (e.hover != 0) {
            e.hover = 0;
            m_optionHost->RunElementTrigger(kElementLeaveTrigger, id, d.category, x, y);
        }
    }
    if (remembered) m_optionHost->RunElementTrigger(kElementHoverTrigger, rememberedId, rememberedCategory, x, y);
}

}  // namespace mrv
