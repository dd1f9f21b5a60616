// The class of a (type, kind) pair and the members set at creation.
#include "client/ui/components/ComponentFactory.h"

#include "client/text/FontRegistry.h"

#include <atomic>

#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/ComponentPool.h"
#include "client/ui/components/Components.h"
#include "client/text/FontRegistry.h"

namespace mrv {

namespace {

// Clears active on a new component and hands the same pointer on as its base type, so it can wrap
// a creation expression. For types whose block has an active flag, Decode sets it later.
template <typename T>
std::shared_ptr<Component> Inactive(std::shared_ptr<T> component)
{
    component->active = 0;
    return component;
}

// The weak reference a component keeps to itself.
template <typename T>
std::shared_ptr<Component> WithSelf(std::shared_ptr<T> component)
{
    // Has to happen after construction: inside the constructor no shared pointer owns the object
    // yet.
    component->self = component;
    return component;
}

// Picks the class by kind, but only if the type fits as well. Null is not an error here: Create
// then falls back to the type alone, so the minimap kind with type 4 becomes an ordinary text
// component.
std::shared_ptr<Component> MakeSpecial(void* owner, uint8_t type, uint16_t kind)
{
    using K = ComponentFactory::Kind;
    switch (kind) {
        case K::kWorldView:
        case K::kWorldViewAlt:
            if (type == 0) return WithSelf(std::make_shared<WorldViewComponent>(owner, kind));
            break;
        case K::kMinimap:
            if (type == 0) return std::make_shared<MinimapComponent>(owner, kind);
            break;
        case K::kRotatedSprite:
            if (type == 5) return std::make_shared<RotatedSpriteComponent>(owner, kind);
            break;
        case K::kWorldMap:
            // The world map's view comes with the world map module's views.
            if (type == 0) return std::make_shared<WorldMapComponent>(owner, kind);
            break;
        case K::kWorldMapOverview:
            if (type == 0) return std::make_shared<WorldMapOverviewComponent>(owner, kind);
            break;
        case K::kDebugOverlayAnchor:
            if (type == 0) return std::make_shared<DebugOverlayAnchorComponent>(owner, kind);
            // This kind takes every type. A non-zero type is passed on, so the component keeps its
            // own type number instead of the text class's default.
            return std::make_shared<DebugOverlayAnchorTextComponent>(owner, kind, type);
        case K::kHoverText:
            if (type == 4) return Inactive(std::make_shared<HoverTextComponent>(owner, kind));
            break;
        case K::kHueBar:
        case K::kShadeGrid:
            if (type == 0) return std::make_shared<ColourGradientComponent>(owner, kind);
            break;
        default:
            break;
    }
    return nullptr;
}

// Null until RegisterComponentServices is called; until then ComponentServices gives null for
// every client.
std::atomic<ComponentServicesOf> g_servicesOf{nullptr};

// Makes the plain class of a type from the pool, or null for a type not listed. A new type needs a
// case here as well as its data class.
std::shared_ptr<Component> MakeOrdinary(void* owner, uint8_t type, uint16_t kind, ClientApp* client)
{
    IComponentServices* const services = ComponentServices(client);
    switch (type) {
        case 0: return Inactive(MakePooledComponent<ContainerComponent>(owner, kind));
        case 3: return Inactive(MakePooledComponent<RectangleComponent>(owner, kind));
        case 4: return Inactive(MakePooledComponent<TextComponent>(owner, kind));
        case 5: return Inactive(MakePooledComponent<GraphicComponent>(owner, kind));
        case 6:
            // The model takes its client and renderer in the constructor; the renderer is null
            // when there are no services.
            return MakePooledComponent<ModelComponent>(owner, kind, client,
                                                       services != nullptr ? services->ComponentRenderer() : nullptr);
        case 9: return Inactive(MakePooledComponent<LineComponent>(owner, kind));
        case 10: return MakePooledComponent<ButtonComponent>(owner, kind);
        case 11: return Inactive(MakePooledComponent<StackLayoutComponent>(owner, kind));
        case 12: return MakePooledComponent<CheckBoxComponent>(owner, kind);
        case 13: return WithSelf(MakePooledComponent<InputFieldComponent>(owner, kind));
        case 15: return Inactive(MakePooledComponent<GridLayoutComponent>(owner, kind));
        case 16: return WithSelf(MakePooledComponent<DropDownComponent>(owner, kind));
        default: return nullptr;
    }
}

}  // namespace

// A later registration replaces the earlier one. Components already wired by Create keep the
// services they were given.
void RegisterComponentServices(ComponentServicesOf servicesOf) { g_servicesOf.store(servicesOf); }

// Default for services without such a file: the argument is left untouched, and
// RotatedSpriteComponent stays without an image.
const ArchiveStatus* IComponentServices::RotatedSpriteFile(std::shared_ptr<PacketT>&) { return ArchiveStatus::Missing; }

// Null when the services have no font registry, so callers must be ready for a missing font.
std::shared_ptr<Font> IComponentServices::ComponentFont(int32_t fontId)
{
    FontRegistry* fonts = ComponentFonts();
    return fonts != nullptr ? fonts->GetFont(fontId, nullptr) : nullptr;
}

IComponentServices* ComponentServices(ClientApp* client)
{
    // Loaded once into a local, so the null test and the call use the same function even if
    // another thread registers a new one in between.
    const ComponentServicesOf servicesOf = g_servicesOf.load();
    return client != nullptr && servicesOf != nullptr ? servicesOf(client) : nullptr;
}

// Tries the special kinds, then the ordinary types, and afterwards wires in the services. The
// result is overwritten in every case and is null for an unknown type, so a component held there
// before is released.
void ComponentFactory::Create(std::shared_ptr<Component>& result, ClientApp* const* clientSlot, void* owner,
                              uint32_t type, uint32_t kind)
{
    // Only the low 8 bits of the type and 16 of the kind count: type 260 is taken as 4.
    const auto type8 = uint8_t(type);
    const auto kind16 = uint16_t(kind);
    ClientApp* client = clientSlot != nullptr ? *clientSlot : nullptr;
    result = MakeSpecial(owner, type8, kind16);
    if (!result) result = MakeOrdinary(owner, type8, kind16, client);
    if (!result) return;
    // Set before the services are checked, so the component knows its client even when the wiring
    // below is skipped.
    result->client = client;
    IComponentServices* const services = ComponentServices(client);
    // Without services the component is still returned, with its service members as the
    // constructor left them.
    if (services == nullptr) return;
    // The services the special kinds reach through the client.
    if (auto* map = dynamic_cast<WorldMapComponentBase*>(result.get())) {
        map->renderer = services->ComponentRenderer();
        map->worldMap = services->ComponentWorldMap();
        map->input = services->ComponentInput();
        map->minimenu = services->ComponentMinimenu();
        // The connection is asked for on each call rather than stored. The lambda holds a plain
        // pointer, so the services must outlive the component; the same goes for the minimap's
        // callbacks below.
        map->gameConnection = [services] { return services->ComponentGameConnection(); };
        // Each world-map component makes the module's view anew.
        if (map->worldMap != nullptr && dynamic_cast<WorldMapComponent*>(map) != nullptr) map->worldMap->CreateWorldMapView();
    } else if (auto* minimap = dynamic_cast<MinimapComponent*>(result.get())) {
        minimap->minimap = services->ComponentMinimap();
        minimap->minimenu = services->ComponentMinimenu();
        // These callbacks fetch the current angle, frame and player when called, since the values
        // change while the component lives.
        minimap->cameraAngle = [services](float& angle) { return services->CameraAngle(angle); };
        minimap->frameSource = [services](MinimapFrameSource& frame) { return services->ComponentMinimapFrame(frame); };
        minimap->localPlayer = [services](MinimapClickPlayer& player) { return services->ComponentMinimapPlayer(player); };
    } else if (auto* hover = dynamic_cast<HoverTextComponent*>(result.get())) {
        hover->minimenu = services->ComponentMinimenu();
    } else if (auto* view = dynamic_cast<WorldViewComponent*>(result.get())) {
        view->minimenu = services->ComponentMinimenu();
    }
}

ComponentCreator BindComponentCreator(ClientApp* const* clientSlot)
{
    // Captures the slot, not the client in it. The client is read at each creation, so it may be
    // set or changed after binding, but the slot itself must live as long as the returned
    // function.
    return [clientSlot](void* owner, uint8_t type, uint16_t kind) {
        std::shared_ptr<Component> made;
        ComponentFactory::Create(made, clientSlot, owner, type, kind);
        return made;
    };
}

}  // namespace mrv
