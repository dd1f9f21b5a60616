// The world-map view instructions: the map shown and its reloading, zoom and scrolling, the
// display flags, the hidden categories and element types, and the flashing lists. They act on
// the world-map module's view; before a world-map component made one they change nothing and
// push -1 for ids and coordinates, 0 for flags and sizes.
#include <cstdint>
#include <initializer_list>

#include "client/scene/MapModules.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/WorldMapScript.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {

// Finds the client's world-map view afresh for each instruction, as either the module or its view
// may be absent. An instruction pops its operands first, stops on a fault, and only then looks for
// the view, so the stack moves the same way with or without one. Shared helpers carry this order:
// WithInt and WithView for plain actions, SetSwitch and GetSwitch for numbered flags, SelectMap
// for the map changes, and Push for results. Coordinates travel as one packed int and are unpacked
// just before the view gets them.
WorldMapView* ScriptWorldMapView(ScriptClient& client)
{
    WorldMapModule* module = client.WorldMap();
    return module != nullptr ? module->View() : nullptr;
}

WorldMapPosition UnpackScriptCoordinate(int32_t packed)
{
    // -1 is the script's mark for no coordinate, and its bits must not be unpacked as if they were
    // a position.
    if (packed == -1) return {-1, 0, 0};
    return UnpackWorldMapPosition(uint32_t(packed));
}

int32_t PackScriptCoordinate(int32_t level, int32_t x, int32_t z)
{
    // The level starts at bit 28, x at bit 14 and z at bit 0. Level 1 with x 3200 and z 3200 gives
    // 268435456 + 52428800 + 3200 = 320867456. Nothing is masked, so x and z must lie in 0..16383;
    // a larger z would run into the bits of x. Shifting unsigned values keeps a negative level
    // well defined.
    return int32_t((uint32_t(level) << 28) | (uint32_t(x) << 14) | uint32_t(z));
}

namespace {

// Pushes the values from left to right, so the last one ends on top. The fault check covers the
// whole list, so on a state already faulted none of it is pushed.
ScriptStatus& Push(ScriptState& state, std::initializer_list<int32_t> values)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    for (const int32_t v : values) state.PushInt(v);
    return ScriptStatus::Continue;
}

// Gives the closing status of an instruction that has no result to push.
ScriptStatus& Done(ScriptState& state) { return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue; }

// Map id and, for the two centring forms, a packed coordinate.
ScriptStatus& SelectMap(ScriptClient& client, ScriptState& state, bool withCentre, bool centreFlag)
{
    // The coordinate lies above the map id, so it is popped first, and only in the forms that have
    // one; popping it in the plain form would take the map id instead.
    const int32_t packed = withCentre ? state.PopInt() : -1;
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldMapView* view = ScriptWorldMapView(client);
    // The operands are consumed by now, so a script that runs before the view exists simply
    // carries on.
    if (view == nullptr) return ScriptStatus::Continue;
    if (!withCentre) {
        view->SetMap(id, -1, -1, false);
    } else {
        const WorldMapPosition at = UnpackScriptCoordinate(packed);
        // Only x and z are handed over; the coordinate's level plays no part in choosing the map.
        view->SetMap(id, at.x, at.z, centreFlag);
    }
    return ScriptStatus::Continue;
}

// The map point of a world coordinate through the current map's rectangles.
bool WorldToMap(const WorldMapView& view, int32_t packed, WorldMapPosition& map)
{
    // Without a loaded area there are no rectangles to convert through. False tells the caller
    // that map must not be used.
    if (!view.area || packed == -1) return false;
    return view.area->WorldToMap(UnpackScriptCoordinate(packed), map);
}

// Pops k then the value; the flag k of the switch set, or a failure for k outside 0..2.
template <typename Setter>
ScriptStatus& SetSwitch(ScriptClient& client, ScriptState& state, Setter set)
{
    const int32_t value = state.PopInt();
    const int32_t k = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return ScriptStatus::Continue;
    // Only the value 1 switches the flag on; 0, 2 or a negative value switch it off. The setter's
    // answer says whether k was accepted, so a bad k fails the script only when there is a view to
    // ask.
    return set(*view, k, uint8_t(value == 1 ? 1 : 0)) ? ScriptStatus::Continue : ScriptSystem::Fail();
}

// The reading side of SetSwitch: pops k alone and pushes 0 when there is no view, without checking
// k in that case.
template <typename Getter>
ScriptStatus& GetSwitch(ScriptClient& client, ScriptState& state, Getter get)
{
    const int32_t k = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {0});
    uint8_t out = 0;
    // A refused k fails the script before anything is pushed.
    if (!get(*view, out, k)) return ScriptSystem::Fail();
    // The stored byte is reduced to 0 or 1, so a script can compare the result with 1.
    return Push(state, {out != 0 ? 1 : 0});
}

// Pops one int and hands it to the view when there is one.
template <typename Apply>
ScriptStatus& WithInt(ScriptClient& client, ScriptState& state, Apply apply)
{
    const int32_t v = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The int is popped whether or not there is a view, which keeps the stack in step for the
    // script.
    if (WorldMapView* view = ScriptWorldMapView(client)) apply(*view, v);
    return ScriptStatus::Continue;
}

// For actions without operands: nothing is popped, so the fault flag is read only for the closing
// status.
template <typename Apply>
ScriptStatus& WithView(ScriptClient& client, ScriptState& state, Apply apply)
{
    if (WorldMapView* view = ScriptWorldMapView(client)) apply(*view);
    return Done(state);
}

}  // namespace

ScriptStatus& OpWorldMapSetMap(ScriptClient& client, ScriptState& state)
{
    // The form without a coordinate pops the map id alone, and SetMap receives -1 for both x and
    // z.
    return SelectMap(client, state, false, false);
}

ScriptStatus& OpWorldMapSetMapWithCentre(ScriptClient& client, ScriptState& state)
{
    // Pops a coordinate and a map id, and passes the view a false centre flag.
    return SelectMap(client, state, true, false);
}

ScriptStatus& OpWorldMapSetMapAndCentre(ScriptClient& client, ScriptState& state)
{
    // Takes the same two operands as the form above and differs only in the true centre flag given
    // to SetMap.
    return SelectMap(client, state, true, true);
}

ScriptStatus& OpWorldMapReload(ScriptClient& client, ScriptState& state)
{
    return WithView(client, state, [](WorldMapView& view) { view.Reset(true); });
}

ScriptStatus& OpWorldMapSetZoom(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t level) { view.SetZoomPercent(level); });
}

ScriptStatus& OpWorldMapGetZoom(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    // Nothing is popped, so the fault check inside Push is the only one needed.
    return Push(state, {view != nullptr ? view->GetZoomPercent() : -1});
}

ScriptStatus& OpWorldMapScrollToWorld(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t packed) {
        WorldMapPosition map;
        // A world coordinate has to be converted first. One that the current map does not cover,
        // or -1, leaves the view where it is and the script goes on.
        if (WorldToMap(view, packed, map)) view.ScrollToPoint(map, false);
    });
}

ScriptStatus& OpWorldMapScrollToMap(ScriptClient& client, ScriptState& state)
{
    // The coordinate is already a point on the map, so it goes to the view without the conversion
    // through the area's rectangles.
    return WithInt(client, state,
                   [](WorldMapView& view, int32_t packed) { view.ScrollToPoint(UnpackScriptCoordinate(packed), false); });
}

ScriptStatus& OpWorldMapJumpToWorld(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t packed) {
        WorldMapPosition map;
        // The conversion is the same as for scrolling; the true flag is what sets the jump apart.
        if (WorldToMap(view, packed, map)) view.ScrollToPoint(map, true);
    });
}

ScriptStatus& OpWorldMapJumpToMap(ScriptClient& client, ScriptState& state)
{
    // The map-point counterpart of the jump: no conversion, and the same true flag.
    return WithInt(client, state,
                   [](WorldMapView& view, int32_t packed) { view.ScrollToPoint(UnpackScriptCoordinate(packed), true); });
}

ScriptStatus& OpWorldMapGetVisibleSize(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {0, 0});
    // Two ints are pushed in both cases, element 1 on top, so a script can pop a pair without
    // knowing whether a view exists.
    return Push(state, {view->halfScaleSize[0], view->halfScaleSize[1]});
}

ScriptStatus& OpWorldMapGetPosition(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {-1, -1});
    // The position is the map's origin plus the scroll offset: an origin of 3000 with a scroll of
    // 40 gives 3040. x is pushed first and z ends on top.
    return Push(state, {view->originX + view->scrollX, view->originZ + view->scrollZ});
}

ScriptStatus& OpWorldMapIsLoaded(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    // Only kLoaded counts; the other load states and a missing view both read as 0.
    return Push(state, {view != nullptr && view->loadState == WorldMapView::kLoaded ? 1 : 0});
}

ScriptStatus& OpWorldMapGetMap(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    // The stored map id is reported only while an area is present; otherwise the script gets -1.
    return Push(state, {view != nullptr && view->area ? view->currentMapId : -1});
}

ScriptStatus& OpWorldMapSetLabelHidden(ScriptClient& client, ScriptState& state)
{
    // The lambda only names the pair of view methods to use; popping, the missing view and a
    // refused k are handled by SetSwitch.
    return SetSwitch(client, state,
                     [](WorldMapView& view, int32_t k, uint8_t v) { return view.SetLabelClassSwitch(k, v); });
}

ScriptStatus& OpWorldMapGetLabelHidden(ScriptClient& client, ScriptState& state)
{
    return GetSwitch(client, state,
                     [](const WorldMapView& view, uint8_t& out, int32_t k) { return view.GetLabelClassSwitch(out, k); });
}

ScriptStatus& OpWorldMapSetLayerHidden(ScriptClient& client, ScriptState& state)
{
    // Follows the same path as the label switches but reaches the layer switches, a separate set
    // with its own numbering.
    return SetSwitch(client, state, [](WorldMapView& view, int32_t k, uint8_t v) { return view.SetLayerSwitch(k, v); });
}

ScriptStatus& OpWorldMapGetLayerHidden(ScriptClient& client, ScriptState& state)
{
    return GetSwitch(client, state,
                     [](const WorldMapView& view, uint8_t& out, int32_t k) { return view.GetLayerSwitch(out, k); });
}

ScriptStatus& OpWorldMapSetScriptFlag(ScriptClient& client, ScriptState& state)
{
    // Only 1 sets the flag; any other number clears it.
    return WithInt(client, state, [](WorldMapView& view, int32_t v) { view.scriptFlag = v == 1 ? 1 : 0; });
}

ScriptStatus& OpWorldMapGetScriptFlag(ScriptClient& client, ScriptState& state)
{
    const WorldMapView* view = ScriptWorldMapView(client);
    return Push(state, {view != nullptr && view->scriptFlag != 0 ? 1 : 0});
}

ScriptStatus& OpWorldMapSetCategoryHidden(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t category = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The category id is passed on without a range check, unlike an element type id, which has to
    // index a table.
    if (WorldMapView* view = ScriptWorldMapView(client)) view->SetCategoryHidden(category, value == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpWorldMapGetCategoryHidden(ScriptClient& client, ScriptState& state)
{
    const int32_t category = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {0});
    // A lookup with find leaves the table as it is and works on a const view, where operator[]
    // would have to insert the missing key.
    const auto found = view->hiddenCategories.find(category);
    // A category with no entry and one stored as 0 both read as not hidden.
    return Push(state, {found != view->hiddenCategories.end() && found->second != 0 ? 1 : 0});
}

// The hidden-type table holds one byte per element type of the loaded list; an id outside it
// fails the script rather than reaching past the table.
ScriptStatus& OpWorldMapSetElementTypeHidden(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    WorldMapView* view = ScriptWorldMapView(client);
    // Without a view there is no table to check the id against, so no id fails the script here.
    if (view == nullptr) return ScriptStatus::Continue;
    // The sign is tested before the cast to size_t, and an id equal to the count is already
    // outside: with 10 types the valid ids are 0 to 9.
    if (id < 0 || size_t(id) >= view->hiddenElementTypes.Count()) {
        view->lastElementRefresh = 0;
        return ScriptSystem::Fail();
    }
    view->SetElementTypeHidden(id, value == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpWorldMapGetElementTypeHidden(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const WorldMapView* view = ScriptWorldMapView(client);
    if (view == nullptr) return Push(state, {0});
    // The same bounds as for setting, so an id that cannot be set cannot be read either. Without a
    // view the answer above is 0 for every id.
    if (id < 0 || size_t(id) >= view->hiddenElementTypes.Count()) return ScriptSystem::Fail();
    // The stored byte is pushed as it is, without the reduction to 0 or 1 that the switch getters
    // make.
    return Push(state, {view->hiddenElementTypes[size_t(id)]});
}

ScriptStatus& OpWorldMapFlashElementType(ScriptClient& client, ScriptState& state)
{
    // The id goes to the view unchecked; without a view the request is dropped and not kept for
    // later.
    return WithInt(client, state, [](WorldMapView& view, int32_t id) { view.FlashElementType(id); });
}

ScriptStatus& OpWorldMapFlashCategory(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t id) { view.FlashCategory(id); });
}

ScriptStatus& OpWorldMapSetFlashCount(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t n) { view.SetFlashCount(n); });
}

ScriptStatus& OpWorldMapResetFlashCount(ScriptClient& client, ScriptState& state)
{
    // Goes through the same setter as the script's own count, with a fixed 3, and pops nothing.
    return WithView(client, state, [](WorldMapView& view) { view.SetFlashCount(3); });
}

ScriptStatus& OpWorldMapSetFlashPeriod(ScriptClient& client, ScriptState& state)
{
    return WithInt(client, state, [](WorldMapView& view, int32_t n) { view.SetFlashPeriod(n); });
}

ScriptStatus& OpWorldMapResetFlashPeriod(ScriptClient& client, ScriptState& state)
{
    // The period counterpart of the count reset: the setter gets a fixed 50, and the stack stays
    // as it is.
    return WithView(client, state, [](WorldMapView& view) { view.SetFlashPeriod(50); });
}

ScriptStatus& OpWorldMapSetFlashForever(ScriptClient& client, ScriptState& state)
{
    // Only 1 turns the repeat on; other numbers turn it off.
    return WithInt(client, state, [](WorldMapView& view, int32_t v) { view.SetFlashRepeat(v == 1 ? 1 : 0); });
}

ScriptStatus& OpWorldMapClearFlashes(ScriptClient& client, ScriptState& state)
{
    // Empties the flash lists only; the count, period and repeat settings have their own
    // instructions.
    return WithView(client, state, [](WorldMapView& view) { view.ClearFlashLists(); });
}

}  // namespace mrv
