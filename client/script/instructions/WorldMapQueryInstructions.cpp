// The world-map area and element queries: the area at a point, an area's name, default position,
// zoom and bounds, conversions between world and map coordinates through the current map's
// rectangles, the shown elements one by one and the nearest element of a type. Before a view
// exists they push -1 for ids and coordinates, 0 for flags and sizes, "" for names.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/WorldMapScript.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {
namespace {

// A faulted state receives no values and gives Failed, so callers can pop their arguments without
// checking and leave the fault to this return. Values go on from left to right, which leaves the
// last one on top.
ScriptStatus& Push(ScriptState& state, std::initializer_list<int32_t> values)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    for (const int32_t v : values) state.PushInt(v);
    return ScriptStatus::Continue;
}

// Pops the area id; the view (null without one) and the first area with that id.
std::shared_ptr<WorldMapArea> PopArea(ScriptClient& client, ScriptState& state, const WorldMapView*& view)
{
    // The id is popped before the view is looked up, so the argument leaves the stack even when no
    // view exists.
    const int32_t id = state.PopInt();
    view = ScriptWorldMapView(client);
    // Null covers three cases: a fault, no view and, from the lookup below, an unknown id. Callers
    // that answer differently for the last two test view as well as the area.
    if (state.Faulted() || view == nullptr) return nullptr;
    return view->FindAreaById(id);
}

// A map point as a world x and z through the first rectangle whose destination box holds it.
ScriptStatus& PushMapToWorld(const WorldMapView* view, ScriptState& state, int32_t x, int32_t z)
{
    WorldMapPosition world;
    if (view == nullptr || !view->area || !view->area->MapToWorld(x, z, world)) return Push(state, {-1, -1});
    return Push(state, {world.x, world.z});
}

ScriptStatus& PushElement(const WorldMapView& view, ScriptState& state, const WorldMapPlacedElement& e)
{
    // The end is recognised by its address, not its contents, so e must be the very reference the
    // iterator returned; a copy of the end element would be pushed as a real one.
    if (&e == &WorldMapView::EndOfElements()) return Push(state, {-1, -1});
    // Element positions are relative to the view's origin, so the origin is added before packing.
    // With originX 3200 and e.x 15 the packed x is 3215.
    return Push(state, {e.definitionId, PackScriptCoordinate(e.level, view.originX + e.x, view.originZ + e.z)});
}

}  // namespace

ScriptStatus& OpWorldMapAreaAt(ScriptClient& client, ScriptState& state)
{
    const WorldMapPosition at = UnpackScriptCoordinate(state.PopInt());
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1});
    int32_t rect = -1;
    // The level of the packed coordinate is dropped and the search always runs on level 0. A
    // packed -1 therefore asks for the area at (0, 0). The rectangle index is only an output the
    // call needs and is not given to the script.
    const std::shared_ptr<WorldMapArea> area = view->FindAreaAt({0, at.x, at.z}, rect);
    return Push(state, {area ? area->id : -1});
}

ScriptStatus& OpWorldMapAreaName(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = nullptr;
    const std::shared_ptr<WorldMapArea> area = PopArea(client, state, view);
    // The name does not go through Push, so the fault has to be checked here before anything is
    // pushed.
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(area ? area->displayName : std::string());
    return ScriptStatus::Continue;
}

ScriptStatus& OpWorldMapAreaDefaultPosition(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = nullptr;
    const std::shared_ptr<WorldMapArea> area = PopArea(client, state, view);
    // The view is tested before the area because the area is null in both cases: no view gives -1,
    // while an unknown id gives 0, which is also the packed form of level 0 at (0, 0).
    if (view == nullptr) return Push(state, {-1});
    if (!area) return Push(state, {0});
    const WorldMapPosition& c = area->defaultCentre;
    return Push(state, {PackScriptCoordinate(c.level, c.x, c.z)});
}

ScriptStatus& OpWorldMapAreaSize(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = nullptr;
    const std::shared_ptr<WorldMapArea> area = PopArea(client, state, view);
    if (!area) return Push(state, {0, 0});
    return Push(state, {area->sourceBounds.extentX, area->sourceBounds.extentZ});
}

ScriptStatus& OpWorldMapAreaBounds(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = nullptr;
    const std::shared_ptr<WorldMapArea> area = PopArea(client, state, view);
    if (view == nullptr) return Push(state, {-1, -1, -1, -1});
    if (!area) return Push(state, {0, 0, 0, 0});
    const WorldMapBounds& b = area->sourceBounds;
    // The order is low x, high z, high x, low z, that is, two opposite corners. A minimum of
    // (3000, 3200) with extents 128 and 64 pushes 3000, 3264, 3128, 3200.
    return Push(state, {b.minX, b.minZ + b.extentZ, b.minX + b.extentX, b.minZ});
}

ScriptStatus& OpWorldMapAreaZoom(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = nullptr;
    const std::shared_ptr<WorldMapArea> area = PopArea(client, state, view);
    return Push(state, {area ? area->defaultZoomPercent : -1});
}

ScriptStatus& OpWorldMapAreaContains(ScriptClient& client, ScriptState& state)
{
    // The id is on top of the stack and the coordinate beneath it, so a script pushes the
    // coordinate first.
    const int32_t id = state.PopInt();
    const WorldMapPosition at = UnpackScriptCoordinate(state.PopInt());
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {0});
    std::vector<std::shared_ptr<WorldMapArea>> found;
    // More than one area can hold the point, so all of them are collected and searched for the id;
    // comparing with the single result of FindAreaAt could miss a match.
    view->FindAreasAt(found, {0, at.x, at.z});
    for (const std::shared_ptr<WorldMapArea>& area : found)
        if (area && area->id == id) return Push(state, {1});
    return Push(state, {0});
}

ScriptStatus& OpWorldMapPositionInWorld(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1, -1});
    // The scroll is an offset from the view's origin, and their sum is the absolute map position
    // that the conversion takes.
    return PushMapToWorld(view, state, view->originX + view->scrollX, view->originZ + view->scrollZ);
}

ScriptStatus& OpWorldMapWorldToMap(ScriptClient& client, ScriptState& state)
{
    const int32_t packed = state.PopInt();
    const WorldMapView* view = ScriptWorldMapView(client);
    WorldMapPosition map;
    // -1 is refused before unpacking, since it would otherwise be converted as a point at (0, 0).
    // The conversion comes last in the chain, so map is read only after it has succeeded.
    if (view == nullptr || !view->area || packed == -1 ||
        !view->area->WorldToMap(UnpackScriptCoordinate(packed), map))
        return Push(state, {-1, -1});
    return Push(state, {map.x, map.z});
}

ScriptStatus& OpWorldMapMapToWorld(ScriptClient& client, ScriptState& state)
{
    const WorldMapPosition at = UnpackScriptCoordinate(state.PopInt());
    return PushMapToWorld(ScriptWorldMapView(client), state, at.x, at.z);
}

ScriptStatus& OpWorldMapFirstElement(ScriptClient& client, ScriptState& state)
{
    WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1, -1});
    // The iterator is a temporary, so nothing stored in it lasts until the next instruction; a
    // walk can go on only through state outside it. A script starts here and repeats
    // OpWorldMapNextElement until it gets the pair of -1.
    return PushElement(*view, state, WorldMapElementIterator(*view).First(client.ClientVariables()));
}

ScriptStatus& OpWorldMapNextElement(ScriptClient& client, ScriptState& state)
{
    WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1, -1});
    return PushElement(*view, state, WorldMapElementIterator(*view).Next(client.ClientVariables()));
}

// The nearest element's position is packed in absolute map coordinates, the frame the element
// iteration uses.
ScriptStatus& OpWorldMapNearestElement(ScriptClient& client, ScriptState& state)
{
    const WorldMapPosition at = UnpackScriptCoordinate(state.PopInt());
    const int32_t type = state.PopInt();
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1});
    WorldMapPosition found;
    // A result of 0 means an element was found; for any other value found is not read and the
    // script gets a single -1.
    if (view->FindNearestElement(found, type, {0, at.x, at.z}) != 0) return Push(state, {-1});
    return Push(state, {PackScriptCoordinate(found.level, view->originX + found.x, view->originZ + found.z)});
}

}  // namespace mrv
