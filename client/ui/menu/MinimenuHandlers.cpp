// The action handlers: each reads the chosen entry's arguments, sends its packet in the layout
// the action list declares and then walks, marks, enters target mode, runs a hook or a trigger.
#include <cmath>

#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {

// Carries out one chosen menu entry: a short-lived object pairs the menu with an action row and
// runs one member function on the entry. Handlers that send a packet gather its numbers with
// Values and pass them to Send, and several then set a walk destination. What the arguments mean
// depends on the entry: for a tile, arguments 2 and 3 are its x and z, for a component they are
// its child index and packed id. The host can be null, so the lookups pass null along and the
// handlers built on them stop early. InstallMinimenuHandlers ties these functions to the action
// table.
struct MinimenuHandlers {
    using EntryRef = std::shared_ptr<MinimenuEntry>;
    // The key under which UseOnComponent looks for a hook on the component that is being used on.
    static constexpr uint8_t kUseOnComponentHook = 39;

    // Both are borrowed. This object lasts for one call, but the installed lambdas refer to the
    // same menu and action, so those two must outlive the handlers.
    Minimenu& menu;
    const MinimenuAction& action;

    IMenuHost* Host() const { return menu.m_host; }
    InterfaceManager* Interfaces() const { return Host() != nullptr ? Host()->Interfaces() : nullptr; }
    bool Control() const { return Host() != nullptr && (Host()->ModifierKeys() & kModifierControl) != 0; }

    // Gives null when the host, the interface manager or its list is absent, or when the lookup
    // finds nothing. The archive status is dropped, so a caller cannot tell a component that is
    // still loading from one that does not exist.
    std::shared_ptr<Component> FindComponent(int32_t packedId, int32_t childIndex) const
    {
        InterfaceManager* interfaces = Interfaces();
        InterfaceList* list = interfaces != nullptr ? interfaces->Interfaces() : nullptr;
        if (list == nullptr) return nullptr;
        const ArchiveStatus* status = nullptr;
        return list->GetComponent(status, packedId, childIndex);
    }

    // Collects whatever a layout might name, and WriteLayout then takes what the layout asks for.
    // Argument 0 is not offered. The three source fields are filled in only when there is an
    // interface manager.
    FieldValues Values(const MinimenuEntry& entry) const
    {
        FieldValues v;
        v[FieldSource::Arg1] = entry.m_args[1];
        v[FieldSource::Arg2] = entry.m_args[2];
        v[FieldSource::Arg3] = entry.m_args[3];
        v[FieldSource::Control] = Control() ? 1 : 0;
        // Bit 0 is the Control key, bit 1 an open menu: Control held while the menu is open gives
        // 3. The open state is read at this moment, so closing the menu before the handler runs
        // would change the value.
        v[FieldSource::Flags] = (Control() ? 1 : 0) | (menu.m_open ? 2 : 0);
        if (InterfaceManager* interfaces = Interfaces()) {
            v[FieldSource::SourcePacked] = interfaces->TargetComponentId();
            v[FieldSource::SourceChild] = interfaces->TargetChildIndex();
            v[FieldSource::SourceObject] = interfaces->TargetPrimaryId();
        }
        return v;
    }

    // The world connection's packet of the opcode, laid out as declared, queued.
    void Send(int32_t opcode, MinimenuLayout layout, const FieldValues& values,
              std::shared_ptr<ServerConnection> connection = nullptr) const
    {
        // The world connection is the default for callers that name none. It is not tested for
        // being connected here, which is why UseOnComponent picks its own.
        if (connection == nullptr && Host() != nullptr) connection = Host()->WorldConnection();
        const PacketDescriptor* descriptor = FindClientPacket(opcode);
        // Without a connection or a descriptor for the opcode the packet is dropped silently, and
        // the caller carries on with its walk or marker regardless.
        if (connection == nullptr || descriptor == nullptr) return;
        // The cipher has to come from the same connection that queues the packet.
        auto packet = OutgoingPacket::Create(*descriptor, descriptor->m_size, connection->OutCipher());
        WriteLayout(*packet, layout, values);
        connection->QueuePacket(packet);
    }

    // Dereferences the host unchecked, so call it only after a null check, as SetWalkDestination
    // does. The entry is fetched or created and handed straight back through Release; no value is
    // written here.
    void MarkDestination() const
    {
        if (KeyedValueStore* store = Host()->KeyedValues()) {
            KeyedValueEntry& e = store->GetOrCreate(int32_t(KeyedKind::WalkDestination), 0);
            store->Release(e);
        }
    }

    // Takes x and z in scene units, 512 to a tile. When a point is given in at, the marker uses
    // its unrounded x and z in place of the whole numbers; the stored destination keeps the whole
    // numbers either way.
    void SetWalkDestination(int32_t x, int32_t z, int32_t level, const std::shared_ptr<SceneEntity>& owner = nullptr,
                            int32_t model = -1, const Vector3* at = nullptr) const
    {
        IMenuHost* host = Host();
        if (host == nullptr) return;
        host->SetDestination(WalkDestination{x, z, 0});
        MarkDestination();
        MarkerEntityList* markers = host->Markers();
        // Disabled markers suppress just the marker; the destination has been stored by now.
        if (markers == nullptr || !markers->enabled) return;
        MarkerPosition position{level, at != nullptr ? at->x : float(x), 0.0f, at != nullptr ? at->z : float(z)};
        markers->SetMarker(position, owner, model);
    }

    // The option families' walk after their packet: ordinary verbs only, with a local player.
    void WalkTowards(const MinimenuEntry& entry) const
    {
        IMenuHost* host = Host();
        // Priority 2 is a verb other than attack or examine, so those two send their packet
        // without setting a destination.
        if (host == nullptr || entry.m_priority != 2) return;
        std::shared_ptr<SceneEntity> player = host->LocalPlayerEntity();
        if (player == nullptr) return;
        const int32_t level = player->GetLevel();
        // The entry holds its owner weakly, so the entity may have gone since the entry was filed.
        // While it lives, its present position is used rather than the filed tile. The level is
        // the local player's in both cases.
        if (std::shared_ptr<SceneEntity> owner = entry.m_owner.lock()) {
            const Vector3 p = owner->GetWorldPosition();
            SetWalkDestination(int32_t(p.x), int32_t(p.z), level, owner, entry.m_cursor, &p);
            return;
        }
        if (action.m_subjectKind == 4) {
            // An NPC entry holds no tile: with its NPC gone there is nowhere to walk to.
            return;
        }
        // The centre of the filed tile: tile 10 becomes 10 * 512 + 256 = 5376.
        SetWalkDestination(entry.m_args[2] * 512 + 256, entry.m_args[3] * 512 + 256, level);
    }

    // Shift + Control with rights: the console's teleport line instead of the action.
    bool Teleported(const MinimenuEntry& entry, const SceneEntity& player) const
    {
        // Needs a host, which both callers have proved by getting a player from it. A true result
        // tells the caller to stop: no packet is sent and no destination is set.
        IMenuHost* host = Host();
        const int32_t mods = host->ModifierKeys();
        if ((mods & kModifierShift) == 0 || (mods & kModifierControl) == 0 || host->RightsLevel() <= 0) return false;
        host->PrintTeleCommand(player.GetLevel(), entry.m_args[2], entry.m_args[3]);
        return true;
    }

    // The three families send their option's packet (its layout carries the family's fields)
    // and then walk.
    void SendFamilyAction(const EntryRef& e) const
    {
        Send(action.m_opcode, action.m_layout, Values(*e));
        WalkTowards(*e);
    }
    void SendLocAction(const EntryRef& e) const { SendFamilyAction(e); }
    void SendNpcAction(const EntryRef& e) const { SendFamilyAction(e); }
    void SendGroundItemAction(const EntryRef& e) const { SendFamilyAction(e); }
    // Player options neither walk nor mark.
    void SendPlayerAction(const EntryRef& e) const { Send(action.m_opcode, action.m_layout, Values(*e)); }

    // The player index is passed in because the two callers get it differently. An entry for the
    // local player is filed with 0 in argument 1, so UseOnSelf asks the host for the index
    // instead.
    void SendUseOnPlayer(const MinimenuEntry& e, int32_t playerIndex) const
    {
        FieldValues v = Values(e);
        v[FieldSource::Player] = playerIndex;
        Send(action.m_opcode, action.m_layout, v);
        IMenuHost* host = Host();
        // The packet has been sent by this point; what is skipped for an index of -1 or for the
        // local player is just the walk.
        if (host == nullptr || playerIndex == -1 || playerIndex == host->LocalPlayerIndex()) return;
        if (std::shared_ptr<SceneEntity> player = host->PlayerEntity(playerIndex)) {
            const Vector3 p = player->GetWorldPosition();
            SetWalkDestination(int32_t(p.x), int32_t(p.z), player->GetLevel());
        }
    }
    void UseOnPlayer(const EntryRef& e) const { SendUseOnPlayer(*e, e->m_args[1]); }
    void UseOnSelf(const EntryRef& e) const { SendUseOnPlayer(*e, Host() != nullptr ? Host()->LocalPlayerIndex() : -1); }

    void WalkHere(const EntryRef& e) const
    {
        IMenuHost* host = Host();
        std::shared_ptr<SceneEntity> player = host != nullptr ? host->LocalPlayerEntity() : nullptr;
        if (player == nullptr || Teleported(*e, *player)) return;
        const int32_t source = e->m_args[1];
        // Argument 1 says where the entry came from: AddSceneEntries files 0 and
        // AddMinimapTileEntry files 1. Other values do nothing.
        if (source != 0 && source != 1) return;
        FieldValues v = Values(*e);
        const Vector3 p = player->GetWorldPosition();
        v[FieldSource::PlayerX] = int32_t(p.x);
        v[FieldSource::PlayerY] = int32_t(p.y);
        SetWalkDestination(e->m_args[2] * 512 + 256, e->m_args[3] * 512 + 256, player->GetLevel());
        // One action serves both sources, so the opcode and layout are chosen here and not read
        // from the action row.
        if (source == 0) {
            Send(117, MinimenuLayout::Walk, v);
        } else {
            Send(115, MinimenuLayout::MinimapWalk, v);
        }
    }

    // Shares the teleport shortcut with WalkHere, but sets no destination, since the player stays
    // in place.
    void FaceHere(const EntryRef& e) const
    {
        IMenuHost* host = Host();
        std::shared_ptr<SceneEntity> player = host != nullptr ? host->LocalPlayerEntity() : nullptr;
        if (player == nullptr || Teleported(*e, *player)) return;
        menu.ShowCross(1);
        Send(action.m_opcode, action.m_layout, Values(*e));
    }

    // The cross and the packet do not depend on a local player; only the destination does, because
    // it needs the player's level.
    void UseOnTile(const EntryRef& e) const
    {
        menu.ShowCross(1);
        Send(action.m_opcode, action.m_layout, Values(*e));
        IMenuHost* host = Host();
        if (std::shared_ptr<SceneEntity> player = host != nullptr ? host->LocalPlayerEntity() : nullptr) {
            SetWalkDestination(e->m_args[2] * 512 + 256, e->m_args[3] * 512 + 256, player->GetLevel());
        }
    }

    void SelectTargetSource(const EntryRef& e) const
    {
        InterfaceManager* interfaces = Interfaces();
        std::shared_ptr<Component> component = FindComponent(e->m_args[3], e->m_args[2]);
        if (interfaces == nullptr || component == nullptr) return;
        // The text is a local copy made before target mode is left, and the shared pointer keeps
        // the component alive across the exit. EnterTargetMode gets the address of this local,
        // which is valid only until the function returns.
        const std::string text = component->opBase + "<col=ffffff>";
        interfaces->ExitTargetMode();
        interfaces->EnterTargetMode(component, &text);
    }

    void Continue(const EntryRef& e) const
    {
        InterfaceManager* interfaces = Interfaces();
        // While an earlier click is still pending, a further one is ignored.
        if (interfaces == nullptr || interfaces->PendingClickComponent() != nullptr) return;
        interfaces->ContinueComponent(FindComponent(e->m_args[3], e->m_args[2]));
    }

    void ComponentOption(const EntryRef& e) const
    {
        InterfaceManager* interfaces = Interfaces();
        if (interfaces == nullptr) return;
        // The packed id and child index go along with the component, so they still arrive when the
        // lookup gives null. An empty target text is passed as null.
        interfaces->SelectComponentOp(FindComponent(e->m_args[3], e->m_args[2]), e->m_args[3], e->m_args[2],
                                      e->m_args[1], e->m_target.empty() ? nullptr : &e->m_target);
    }

    void UseOnComponent(const EntryRef& e) const
    {
        InterfaceManager* interfaces = Interfaces();
        if (interfaces == nullptr || !interfaces->TargetMode()) return;
        std::shared_ptr<Component> target = FindComponent(e->m_args[3], e->m_args[2]);
        if (target == nullptr) return;
        // The hook is optional: without one, or with one that has no script, the packet below is
        // still sent.
        const ComponentHook* hook = target->hooks != nullptr ? target->hooks->Find(kUseOnComponentHook) : nullptr;
        if (hook != nullptr && hook->scriptId != kNoHookScript) {
            std::shared_ptr<Component> source = FindComponent(interfaces->TargetComponentId(), interfaces->TargetChildIndex());
            IScriptRunner* scripts = Host()->Scripts();
            if (source != nullptr && scripts != nullptr) {
                ScriptEvent event;
                event.scriptId = hook->scriptId;
                event.args = hook->arguments;
                event.subject = ScriptEvent::SubjectOf(*target);
                // The event's source is the component being used on and its target is the one that
                // started target mode, the reverse of the local variable names.
                event.source = target;
                event.target = source;
                // Run once, now (queueing it as well would run it a second time).
                scripts->ExecuteEvent(event, IScriptRunner::kEventBudget);
            }
        }
        // Takes the first connected one of world and lobby, then the host's fallback. Returning on
        // null matters, because Send would otherwise put the world connection in its place.
        std::shared_ptr<ServerConnection> connection;
        for (const auto& candidate : {Host()->WorldConnection(), Host()->LobbyConnection()}) {
            if (candidate != nullptr && candidate->IsConnected()) {
                connection = candidate;
                break;
            }
        }
        if (connection == nullptr) connection = Host()->FallbackConnection();
        if (connection == nullptr) return;
        // Read after the hook's script has run, so the source fields and flags reflect whatever
        // state the script left behind.
        FieldValues v = Values(*e);
        v[FieldSource::TargetObject] = target->GetObjectId();
        Send(action.m_opcode, action.m_layout, v, connection);
    }

    void MapElementOption(const EntryRef& e) const
    {
        IScriptRunner* scripts = Host() != nullptr ? Host()->Scripts() : nullptr;
        if (scripts == nullptr) return;
        // Turns consecutive action ids into consecutive triggers: id 1008 gives MapElementOp1 and
        // 1010 the trigger two after it. Renumbering either side alone breaks the match.
        const int32_t trigger = MapElementOp1 + (action.m_id - 1008);
        scripts->RunTriggerWithArgs(GetTriggerType(trigger), e->m_args[1], e->m_args[2], 0, 0);
    }

    void Cancel(const EntryRef&) const {}
};

void InstallMinimenuHandlers(Minimenu& menu)
{
// A row with a nonzero copyOf takes the handler stored in another row at that moment, so the
// copied row must come earlier in the list. The copy still refers to the original row's action,
// and so sends that row's opcode and layout. Both branches are compiled for each row, so the
// handler column must name a real member even where a copy is used.
#define MRV_MINIMENU_HANDLER(id, kind, name, handler, copyOf, opcode, layout)                               \
    {                                                                                                       \
        MinimenuAction& a = GetMinimenuAction(id);                                                          \
        if (copyOf == 0) {                                                                                  \
            a.m_handler = [&menu, &a](const std::shared_ptr<MinimenuEntry>& entry) {                        \
                MinimenuHandlers{menu, a}.handler(entry);                                                   \
            };                                                                                              \
        } else {                                                                                            \
            a.m_handler = GetMinimenuAction(copyOf).m_handler;                                              \
        }                                                                                                   \
    }
    MRV_MINIMENU_ACTIONS(MRV_MINIMENU_HANDLER)
#undef MRV_MINIMENU_HANDLER
}

}  // namespace mrv
