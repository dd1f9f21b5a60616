// The interface runtime: main states, attachments, layout, settings and operations, target
// mode, the list walks and the keyed values applied to components.
#include "client/ui/InterfaceManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "app/GraphicsApp.h"
#include "app/window/Window.h"
#include "client/camera/FreeCamera.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/ModelOverride.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/scene/MapModules.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "client/text/Batch2D.h"
#include "client/text/UiScaler.h"
#include "client/ui/ComponentWalkSupport.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Components.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"
#include "core/log/Logger.h"
#include "core/text/TextConvert.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

// The cursor list's row of the definition table, and the sprite archive.
constexpr int32_t kCursorRow = 26;
constexpr uint32_t kCursorSpriteArchive = 8;
// The in-world main state, in which the world view is drawn.
constexpr int32_t kWorldViewMainState = 30;
static_assert(kDefinitionListTable[kCursorRow - 1].row == kCursorRow &&
              kDefinitionListTable[kCursorRow - 1].recordType[0] == 'C');

constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kWorld = 30;
constexpr int32_t kReconnecting = 35;
constexpr int32_t kWorldSwitch = 37;
constexpr int32_t kLoading = 40;
constexpr int32_t kStatusKind = 10;

constexpr uint8_t kHookTargetEnter = 15;
constexpr uint8_t kHookTargetLeave = 16;
constexpr uint8_t kHookOp = 38;
constexpr uint8_t kHookTreeChanged = 41;
constexpr uint8_t kHookTree40 = 40;
constexpr uint8_t kHookResize = 43;

constexpr uint16_t kDeveloperKind = ComponentFactory::kDebugOverlayAnchor;
constexpr uint32_t kTargetMaskBits = 0x3F800;
constexpr uint32_t kDragDeferBit = 1u << 23;
// Packet 106's length byte holds 9 + the name's characters.
constexpr size_t kMaxOpNameChars = 255 - 9;

// Per state (35, 37, 40) the texts in English, German, French and Portuguese, then an empty one.
constexpr std::string_view kStatusTexts[3][5] = {
    {"Please wait - attempting to reestablish.",
     "Bitte warte - es wird versucht, die Verbindung wiederherzustellen.",
     "Veuillez patienter - tentative de r\xC3\xA9tablissement.", "Tentando reestabelecer conex\xC3\xA3o. Aguarde.", ""},
    {"Please wait...", "Bitte warte...", "Veuillez attendre", "Aguarde...", ""},
    {"Loading - please wait.", "Ladevorgang - bitte warte.", "Chargement en cours. Veuillez patienter.",
     "Carregando. Aguarde.", ""},
};

ContainerBase* AsContainer(Component* component)
{
    return component != nullptr && component->IsContainer() ? static_cast<ContainerBase*>(component) : nullptr;
}

int32_t Nearest(float v) { return int32_t(std::lround(v)); }

// Pixels per interface unit; 1 without a scaler.
float UiScaleOf(const UiScaler* scaler) { return scaler != nullptr && scaler->Scale() > 0.0f ? scaler->Scale() : 1.0f; }

// One name character of packet 106: lead 0xE0 and above three bytes, 0xC0-0xDF two, else the
// low 7 bits; a sequence running past the end is one character with code point 0.
uint16_t NextNameChar(std::string_view text, size_t& at)
{
    const uint8_t lead = uint8_t(text[at]);
    const size_t length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size()) {
        at = text.size();
        return 0;
    }
    uint32_t code = 0;
    if (length == 1) {
        code = lead & 0x7F;
    } else if (length == 2) {
        code = (lead & 0x1Fu) << 6 | (uint8_t(text[at + 1]) & 0x3Fu);
    } else {
        code = (lead & 0x0Fu) << 12 | (uint8_t(text[at + 1]) & 0x3Fu) << 6 | (uint8_t(text[at + 2]) & 0x3Fu);
    }
    at += length;
    return uint16_t(code);
}

TextStyle* TextStyleOf(Component& component)
{
    switch (component.type) {
    case TextData::kType:
        return &static_cast<TextData&>(component).textStyle;
    case ButtonData::kType:
        return &static_cast<ButtonData&>(component).textStyle;
    case CheckBoxData::kType:
        return &static_cast<CheckBoxData&>(component).textStyle;
    case InputFieldData::kType:
        return &static_cast<InputFieldData&>(component).textStyle;
    default:
        return nullptr;
    }
}

SpriteRef* SpriteOf(Component& component)
{
    switch (component.type) {
    case GraphicData::kType:
        return &static_cast<GraphicData&>(component).sprite;
    case ButtonData::kType:
        return &static_cast<ButtonData&>(component).sprite;
    case CheckBoxData::kType:
        return &static_cast<CheckBoxData&>(component).sprite;
    case InputFieldData::kType:
        return &static_cast<InputFieldData&>(component).background;
    default:
        return nullptr;
    }
}

ModelData* ModelOf(Component& component)
{
    return component.type == ModelData::kType ? dynamic_cast<ModelData*>(&component) : nullptr;
}

}  // namespace

int64_t IInterfaceHost::SteadyNowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ClosedAttachmentList::~ClosedAttachmentList()
{
    for (uint32_t id : m_ids) m_map.erase(id);
}

bool ClosedAttachmentList::Contains(uint32_t parentId) const
{
    return std::find(m_ids.begin(), m_ids.end(), parentId) != m_ids.end();
}

InterfaceManager::InterfaceManager(ClientApp* app, IInterfaceHost* host) : m_app(app), m_host(host)
{
    m_hookEvents.reserve(16);
    m_tickHookEvents.reserve(16);
    m_releaseHookEvents.reserve(16);
    m_keyEvents.reserve(16);
    m_charEvents.reserve(16);
    m_controllerEvents.reserve(16);
    m_deferredButtonOps.reserve(10);
    m_textReportTimers.reserve(2);
    m_lastUpdateTime = m_host != nullptr ? m_host->SteadyNowNs() : 0;
    if (Window* window = m_host != nullptr ? m_host->LayoutWindow() : nullptr) {
        window->SwapLayoutNotification([this] { m_forceLayout = true; });
    }
}

InterfaceManager::~InterfaceManager()
{
    // A later notification must not reach the manager.
    if (Window* window = m_host != nullptr ? m_host->LayoutWindow() : nullptr) window->SwapLayoutNotification({});
}

void InterfaceManager::CreateInterfaceList(const GroupTable* groups, TextureManager* textures)
{
    m_interfaces = std::make_unique<InterfaceList>(m_app, groups, textures, BindComponentCreator(&m_app));
}

std::string_view InterfaceManager::StatusText(int32_t state, int32_t language)
{
    const int32_t row = state == kReconnecting ? 0 : state == kWorldSwitch ? 1 : state == kLoading ? 2 : -1;
    if (row < 0) return {};
    if (language < 0 || language > 3) language = 0;
    return kStatusTexts[row][language];
}

void InterfaceManager::OnMainStateChange(int32_t oldState, int32_t newState)
{
    ScreenRenderer* screen = m_host != nullptr ? m_host->Screen() : nullptr;
    if (newState == kLoginScreen || newState == kLobby) {
        m_worldViewWantedLatch = false;
        CloseAll();
        const ClientDefaults* defaults = m_host != nullptr ? m_host->ObjectDefaults() : nullptr;
        if (defaults != nullptr) {
            SetRootInterfaceId(newState == kLoginScreen ? defaults->loginRootInterface : defaults->lobbyRootInterface);
        }
    } else if (newState == kWorld) {
        if (oldState != kReconnecting) CloseAll();
    } else if (newState == kReconnecting || newState == kWorldSwitch || newState == kLoading) {
        if (screen != nullptr) {
            screen->SetStatus(StatusText(newState, m_host->LanguageIndex()), kStatusKind);
        }
    }
    if ((oldState == kReconnecting || oldState == kWorldSwitch || oldState == kLoading) && screen != nullptr) {
        screen->ClearStatus(kStatusKind);
    }
    ExitTargetMode();
}

void InterfaceManager::CloseAll()
{
    if (m_rootInterfaceId != -1) {
        if (m_interfaces) m_interfaces->UnloadInterface(m_rootInterfaceId);
        m_rootInterfaceId = -1;
        m_rootInterface.reset();
        m_worldViewComponent.reset();
    }
    {
        ClosedAttachmentList closed(m_attachments);
        // Closing may recurse over the map; walk a copy of the records.
        std::vector<std::shared_ptr<InterfaceAttachment>> records;
        records.reserve(m_attachments.size());
        for (const auto& [id, record] : m_attachments) records.push_back(record);
        for (const auto& record : records) {
            if (record && !closed.Contains(uint32_t(record->m_parentId))) CloseSubInterface(record, true, false, closed);
        }
        m_pendingClickComponent.reset();
    }
}

void InterfaceManager::SetRootInterfaceId(int32_t id)
{
    m_rootInterfaceId = id;
    m_rootInterface.reset();
    m_worldViewComponent.reset();
}

void InterfaceManager::LoadRootInterface()
{
    if (m_rootInterface || m_rootInterfaceId == -1 || !m_interfaces) return;
    if (m_host != nullptr && !m_host->DefinitionsReady()) return;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> root = m_interfaces->GetInterface(status, m_rootInterfaceId, false);
    if (status == ArchiveStatus::Pending) return;
    if (m_host != nullptr) {
        m_host->ResumeNormalTicks();
        m_host->SendMenuItems();
    }
    if (status != ArchiveStatus::Ready || !root) {
        m_rootInterfaceId = -1;
        return;
    }
    m_rootInterface = std::move(root);
    RootSize(m_rootWidth, m_rootHeight);
    LayoutSlots(RootSlotsOf(*m_rootInterface), m_rootWidth, m_rootHeight, true);
    if (IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr) {
        scripts->RunInterfaceLoadHooks(uint32_t(m_rootInterfaceId));
    }
    std::fill(std::begin(m_menuArea), std::end(m_menuArea), 0);
}

// Attachments.

std::shared_ptr<InterfaceAttachment> InterfaceManager::FindAttachment(int32_t parentId) const
{
    auto it = m_attachments.find(uint32_t(parentId));
    return it != m_attachments.end() ? it->second : nullptr;
}

bool InterfaceManager::WouldContainItself(int32_t interfaceId, int32_t parentId) const
{
    // Up from the parent's interface through the attachments that hold each interface; the
    // number of steps is bounded by the map, so a cycle already stored cannot hang the walk.
    int32_t holder = parentId == -1 ? -1 : int32_t(uint32_t(parentId) >> 16);
    for (size_t step = 0; holder != -1 && step <= m_attachments.size(); ++step) {
        if (holder == interfaceId) return true;
        int32_t next = -1;
        for (const auto& [id, record] : m_attachments) {
            if (record && record->m_interfaceId == holder) {
                next = record->m_parentId == -1 ? -1 : int32_t(uint32_t(record->m_parentId) >> 16);
                break;
            }
        }
        holder = next;
    }
    return false;
}

bool InterfaceManager::OpenSubInterface(std::shared_ptr<InterfaceAttachment> attachment, bool fromScript)
{
    if (!attachment) return false;
    if (WouldContainItself(attachment->m_interfaceId, attachment->m_parentId)) {
        Logger::Instance().Printf("Interface %d not opened under component %08x: it would hold itself",
                                  attachment->m_interfaceId, uint32_t(attachment->m_parentId));
        return false;
    }
    const uint32_t key = uint32_t(attachment->m_parentId);
    if (std::shared_ptr<InterfaceAttachment> old = FindAttachment(attachment->m_parentId)) {
        ClosedAttachmentList closed(m_attachments);
        CloseSubInterface(old, attachment->m_interfaceId != old->m_interfaceId, fromScript, closed);
    }
    m_attachments[key] = attachment;
    if (!fromScript && m_host != nullptr) m_lastOpenTick = m_host->KeyedChangeCount();

    if (m_interfaces) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Component> parent =
            attachment->m_parentId == -1 ? nullptr : m_interfaces->GetComponent(status, attachment->m_parentId, -1);
        const ArchiveStatus* attachedStatus = ArchiveStatus::Missing;
        std::shared_ptr<Interface> attached =
            m_interfaces->GetInterface(attachedStatus, attachment->m_interfaceId, false);
        // Under a parent that does not exist the attachment is kept but not laid out.
        if (parent && attached) {
            LayoutSlots(RootSlotsOf(*attached), parent->GetWidth(), parent->GetHeight(), fromScript);
        }
        if (attached && attachedStatus == ArchiveStatus::Ready) RestartModelAnimations(attachment->m_interfaceId);
    }
    m_pendingClickComponent.reset();
    attachment->m_state = 0;
    if (!fromScript) {
        if (IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr) {
            scripts->RunInterfaceLoadHooks(uint32_t(attachment->m_interfaceId));
        }
        if (m_rootInterface) FireTreeHook(m_rootInterfaceId, kHookTreeChanged);
    }
    return true;
}

void InterfaceManager::CloseSubInterface(const std::shared_ptr<InterfaceAttachment>& attachment, bool unload,
                                         bool quiet, ClosedAttachmentList& closed)
{
    if (!attachment) return;
    const int32_t iface = attachment->m_interfaceId;
    closed.Add(uint32_t(attachment->m_parentId));
    attachment->m_state = 2;
    if (unload && m_interfaces) m_interfaces->UnloadInterface(iface);
    std::vector<int32_t> keys;
    for (const auto& [key, children] : m_componentSettings) {
        if ((key >> 16) == iface) keys.push_back(key);
    }
    for (int32_t key : keys) m_componentSettings.erase(key);
    if (IInterfaceMenu* menu = HostMenu()) menu->RemoveInterfaceEntries(iface);
    if (!quiet && m_rootInterfaceId != -1) FireTreeHook(m_rootInterfaceId, kHookTreeChanged);
    std::vector<std::shared_ptr<InterfaceAttachment>> below;
    for (const auto& [key, record] : m_attachments) {
        if (closed.Contains(key) || !record) continue;
        if (record->m_kind == 3 && int32_t(uint32_t(record->m_parentId) >> 16) == iface) below.push_back(record);
    }
    for (const auto& record : below) {
        if (!closed.Contains(uint32_t(record->m_parentId))) CloseSubInterface(record, true, quiet, closed);
    }
}

void InterfaceManager::CloseAttachment(const std::shared_ptr<InterfaceAttachment>& attachment, bool unload, bool quiet)
{
    ClosedAttachmentList closed(m_attachments);
    CloseSubInterface(attachment, unload, quiet, closed);
}

bool InterfaceManager::MoveAttachment(const std::shared_ptr<InterfaceAttachment>& attachment, int32_t newParentId)
{
    if (!attachment) return false;
    if (WouldContainItself(attachment->m_interfaceId, newParentId)) {
        Logger::Instance().Printf("Interface %d not moved under component %08x: it would hold itself",
                                  attachment->m_interfaceId, uint32_t(newParentId));
        return false;
    }
    m_attachments.erase(uint32_t(attachment->m_parentId));
    m_attachments[uint32_t(newParentId)] = attachment;
    attachment->m_parentId = newParentId;
    if (m_rootInterfaceId != -1) FireTreeHook(m_rootInterfaceId, kHookTreeChanged);
    return true;
}

void InterfaceManager::CloseAttachmentsOfKindZero()
{
    if (std::shared_ptr<ServerConnection> world = m_host != nullptr ? m_host->WorldConnection() : nullptr) {
        const PacketDescriptor& descriptor = ClientPacketTable[77];
        world->QueuePacket(OutgoingPacket::Create(descriptor, descriptor.m_size, world->OutCipher()));
    }
    ClosedAttachmentList closed(m_attachments);
    std::vector<std::shared_ptr<InterfaceAttachment>> records;
    for (const auto& [key, record] : m_attachments) {
        if (record && record->m_kind == 0) records.push_back(record);
    }
    for (const auto& record : records) {
        if (!closed.Contains(uint32_t(record->m_parentId))) CloseSubInterface(record, true, true, closed);
    }
    m_pendingClickComponent.reset();
}

void InterfaceManager::CloseInvalidAttachments()
{
    std::vector<std::shared_ptr<InterfaceAttachment>> records;
    for (const auto& [key, record] : m_attachments) {
        if (record && record->m_state == 0) records.push_back(record);
    }
    for (const auto& record : records) {
        if (record->m_state == 0 && !record->IsValid()) CloseAttachment(record, true, false);
    }
}

bool InterfaceManager::FireTreeHook(int32_t interfaceId, uint8_t hook)
{
    if (!m_interfaces) return false;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, interfaceId, false);
    if (!iface || status != ArchiveStatus::Ready) return false;
    const SlotList slots = iface->slots;
    FireTreeHookOnSlots(slots, hook);
    return true;
}

void InterfaceManager::FireRootTreeHook(uint8_t hook)
{
    if (m_rootInterfaceId != -1) FireTreeHook(m_rootInterfaceId, hook);
}

void InterfaceManager::FireTreeHookOnSlots(const SlotList& slots, uint8_t hook)
{
    for (const ComponentSlot& slot : slots) {
        const std::shared_ptr<Component>& component = slot.component;
        if (!component) continue;
        if (ContainerBase* container = AsContainer(component.get())) {
            const SlotList children = container->dynamicChildren;
            FireTreeHookOnSlots(children, hook);
            std::shared_ptr<InterfaceAttachment> attached = FindAttachment(component->PackedId());
            if (attached && attached->m_state == 0) FireTreeHook(attached->m_interfaceId, hook);
        }
        const ComponentHook* record = LiveHook(*component, hook);
        if (record == nullptr || (hook != kHookTree40 && hook != kHookTreeChanged)) continue;
        if (hook == kHookTreeChanged && !component->IsStatic() && !IsLiveChild(component)) continue;
        RunHookNow(component, *record);
    }
}

bool InterfaceManager::IsLiveChild(const std::shared_ptr<Component>& component)
{
    std::shared_ptr<Component> container = component->parentRef.lock();
    if (!container && m_interfaces) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        const int32_t packed = int32_t(uint32_t(component->interfaceId) << 16 | component->parentIndex);
        container = m_interfaces->GetComponent(status, packed, -1);
        if (status == ArchiveStatus::Pending) return false;
    }
    return container && Component::FindChild(*container, component->childIndex) == component;
}

void InterfaceManager::QueueHook(const std::shared_ptr<Component>& component, uint8_t hook)
{
    if (const ComponentHook* record = LiveHook(*component, hook)) {
        m_hookEvents.push_back(ScriptEvent::ForHook(component, record));
    }
}

void InterfaceManager::RunHookNow(const std::shared_ptr<Component>& component, const ComponentHook& hook)
{
    IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr;
    if (scripts == nullptr) return;
    const ScriptEvent event = ScriptEvent::ForHook(component, &hook);
    scripts->ExecuteEvent(event, kHookBudget);
}

// Layout.

const InterfaceManager::SlotList& InterfaceManager::RootSlotsOf(const Interface& iface)
{
    return OrderOf(iface.rootDrawOrder, iface.roots);
}

void InterfaceManager::RootSize(int32_t& width, int32_t& height) const
{
    int32_t backWidth = 0;
    int32_t backHeight = 0;
    if (m_host != nullptr) m_host->BackBufferSize(backWidth, backHeight);
    const float scale = UiScaleOf(m_host != nullptr ? m_host->Scaler() : nullptr);
    width = Nearest(float(backWidth) * (1.0f / scale));
    height = Nearest(float(backHeight) * (1.0f / scale));
}

void InterfaceManager::ComputeComponentSize(const std::shared_ptr<Component>& component, int32_t parentWidth,
                                            int32_t parentHeight, bool queueResizeHooks)
{
    Component& c = *component;
    const int32_t oldWidth = c.width;
    const int32_t oldHeight = c.height;
    // Wrapping 32-bit products, as the layout data expects.
    const auto times = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); };
    switch (c.widthMode) {
    case 0: c.width = c.baseWidth; break;
    case 1: c.width = int32_t(uint32_t(parentWidth) - uint32_t(c.baseWidth)); break;
    case 2: c.width = times(parentWidth, c.baseWidth) >> 14; break;
    default: break;
    }
    switch (c.heightMode) {
    case 0: c.height = c.baseHeight; break;
    case 1: c.height = int32_t(uint32_t(parentHeight) - uint32_t(c.baseHeight)); break;
    case 2: c.height = times(parentHeight, c.baseHeight) >> 14; break;
    default: break;
    }
    // A zero aspect divisor leaves that size as it was.
    if (c.widthMode == 4 && c.aspectHeight != 0) {
        c.width = int32_t(int64_t(times(c.aspectWidth, c.height)) / c.aspectHeight);
    }
    if (c.heightMode == 4 && c.aspectWidth != 0) {
        c.height = int32_t(int64_t(times(c.aspectHeight, c.width)) / c.aspectWidth);
    }
    if (c.scaleToWindow != 0) {
        int32_t backWidth = 0;
        int32_t backHeight = 0;
        if (m_host != nullptr) m_host->BackBufferSize(backWidth, backHeight);
        const UiScaler* scaler = m_host != nullptr ? m_host->Scaler() : nullptr;
        UiScaler::Rect screen{0, 0, backWidth, backHeight};
        if (scaler != nullptr) scaler->ScaleRect(screen, false);
        const float scale = UiScaleOf(scaler);
        c.width += screen.w - Nearest(float(backWidth) * (1.0f / scale));
        c.height += screen.h - Nearest(float(backHeight) * (1.0f / scale));
    }
    if (queueResizeHooks && (c.width != oldWidth || c.height != oldHeight || m_forceLayout)) {
        QueueHook(component, kHookResize);
    }
}

void InterfaceManager::ComputeComponentPosition(const std::shared_ptr<Component>& component, int32_t parentWidth,
                                                int32_t parentHeight)
{
    Component& c = *component;
    const auto place = [](uint8_t mode, int32_t parent, int32_t size, int32_t value, int32_t& out) {
        const int32_t free = int32_t(uint32_t(parent) - uint32_t(size));
        const int32_t share = int32_t(uint32_t(parent) * uint32_t(value)) >> 14;
        switch (mode) {
        case 0: out = value; break;
        case 1: out = int32_t(uint32_t(free / 2) + uint32_t(value)); break;
        case 2: out = int32_t(uint32_t(free) - uint32_t(value)); break;
        case 3: out = share; break;
        case 4: out = int32_t(uint32_t(free / 2) + uint32_t(share)); break;
        case 5: out = int32_t(uint32_t(free) - uint32_t(share)); break;
        default: break;
        }
    };
    place(c.xMode, parentWidth, c.width, c.baseX, c.x);
    place(c.yMode, parentHeight, c.height, c.baseY, c.y);
    if (c.scaleToWindow != 0) {
        int32_t backWidth = 0;
        int32_t backHeight = 0;
        if (m_host != nullptr) m_host->BackBufferSize(backWidth, backHeight);
        const UiScaler* scaler = m_host != nullptr ? m_host->Scaler() : nullptr;
        UiScaler::Rect screen{0, 0, backWidth, backHeight};
        if (scaler != nullptr) scaler->ScaleRect(screen, false);
        c.x += screen.x;
        c.y += screen.y;
    }
}

void InterfaceManager::LayoutSlots(const SlotList& slots, int32_t parentWidth, int32_t parentHeight,
                                   bool queueResizeHooks)
{
    for (const ComponentSlot& slot : slots) {
        if (!slot.component) continue;
        ComputeComponentSize(slot.component, parentWidth, parentHeight, queueResizeHooks);
        ComputeComponentPosition(slot.component, parentWidth, parentHeight);
        if (slot.component->IsContainer()) LayoutChildren(slot.component, queueResizeHooks, false);
    }
}

void InterfaceManager::LayoutContainerContents(Component& component, bool queueResizeHooks)
{
    auto& container = static_cast<ContainerBase&>(component);
    int32_t width = container.GetScrollWidth() != 0 ? container.GetScrollWidth() : container.width;
    int32_t height = container.GetScrollHeight() != 0 ? container.GetScrollHeight() : container.height;
    if (component.type == ContainerData::kType) {
        const uint16_t* margins = static_cast<ContainerData&>(component).margins;
        const uint16_t horizontal = uint16_t(margins[0] + margins[2]);
        const uint16_t vertical = uint16_t(margins[1] + margins[3]);
        if (uint32_t(width) >= horizontal && uint32_t(height) >= vertical) {
            // Wrapping, as the sizes above: a script may have set any 32-bit size.
            width = int32_t(uint32_t(width) - horizontal);
            height = int32_t(uint32_t(height) - vertical);
        }
    }
    // Copies: a resize hook is only queued here, but a container may be changed by the walk's
    // callers between passes.
    const SlotList statics = OrderOf(container.staticDrawOrder, container.staticChildren);
    LayoutSlots(statics, width, height, queueResizeHooks);
    const SlotList dynamics = OrderOf(container.dynamicDrawOrder, container.dynamicChildren);
    LayoutSlots(dynamics, width, height, queueResizeHooks);
    std::shared_ptr<InterfaceAttachment> attached = FindAttachment(component.PackedId());
    if (attached && m_interfaces) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, attached->m_interfaceId, false);
        if (iface && status == ArchiveStatus::Ready) LayoutSlots(RootSlotsOf(*iface), width, height, queueResizeHooks);
    }
}

void InterfaceManager::LayoutChildren(const std::shared_ptr<Component>& component, bool queueResizeHooks,
                                      bool checkContainer)
{
    if (!component) return;
    if (checkContainer && !component->IsStatic()) {
        // A container that is gone skips this step.
        if (std::shared_ptr<Component> container = component->parentRef.lock()) {
            if (container->type == 11 || container->type == 15) {
                LayoutChildren(container, queueResizeHooks, false);
                return;
            }
            ComputeComponentSize(component, container->width, container->height, false);
        }
    }
    if (component->type == ContainerData::kType) {
        LayoutContainerContents(*component, queueResizeHooks);
        return;
    }
    ContainerBase* container = AsContainer(component.get());
    if (container == nullptr || !container->ArrangeChildren(true)) return;
    const SlotList statics = OrderOf(container->staticDrawOrder, container->staticChildren);
    const SlotList dynamics = OrderOf(container->dynamicDrawOrder, container->dynamicChildren);
    for (const SlotList* children : {&statics, &dynamics}) {
        for (const ComponentSlot& slot : *children) {
            if (!slot.component) continue;
            if (queueResizeHooks) QueueHook(slot.component, kHookResize);
            if (slot.component->IsContainer()) LayoutChildren(slot.component, queueResizeHooks, false);
        }
    }
}

std::shared_ptr<Component> InterfaceManager::GetLayoutParent(const ArchiveStatus*& status,
                                                             const std::shared_ptr<Component>& component,
                                                             const std::shared_ptr<Interface>& iface)
{
    status = ArchiveStatus::Missing;
    if (!component) return nullptr;
    if (component->parentIndex != kNoIndex) {
        status = ArchiveStatus::Ready;
        if (iface && component->parentIndex < iface->slots.size()) return iface->slots[component->parentIndex].component;
        return nullptr;
    }
    if (iface && iface->detached != 0) return nullptr;
    for (const auto& [key, record] : m_attachments) {
        if (!record || record->m_interfaceId != int32_t(component->interfaceId)) continue;
        if (record->m_parentId == -1 || !m_interfaces) return nullptr;
        return m_interfaces->GetComponent(status, record->m_parentId, -1);
    }
    return nullptr;
}

void InterfaceManager::LayoutComponent(const std::shared_ptr<Component>& component,
                                       const std::shared_ptr<Interface>& iface)
{
    if (!component) return;
    std::shared_ptr<Component> parent = component->parentRef.lock();
    const ArchiveStatus* status = parent ? ArchiveStatus::Ready : ArchiveStatus::Missing;
    if (!parent) parent = GetLayoutParent(status, component, iface);
    int32_t width = 0;
    int32_t height = 0;
    if (parent && status == ArchiveStatus::Ready) {
        width = parent->width;
        height = parent->height;
    } else {
        RootSize(width, height);
    }
    ComputeComponentSize(component, width, height, false);
    ComputeComponentPosition(component, width, height);
}

// Settings and operations.

ComponentSettings InterfaceManager::GetComponentSettings(const Component& component) const
{
    auto outer = m_componentSettings.find(PackedOrNone(component));
    if (outer != m_componentSettings.end()) {
        auto inner = outer->second.find(ChildOrNone(component));
        if (inner != outer->second.end()) return inner->second;
    }
    return ComponentSettings{component.settings, component.targetParam};
}

void InterfaceManager::SetComponentSettingsRange(uint32_t packedId, int32_t firstChild, int32_t lastChild,
                                                 uint32_t flags, int32_t param, bool setParam)
{
    if (lastChild < firstChild) return;
    const int32_t key = int32_t(packedId);
    for (int64_t c = firstChild; c <= lastChild; ++c) {
        const int32_t child = int32_t(c);
        ComponentSettings value;
        bool found = false;
        auto outer = m_componentSettings.find(key);
        if (outer != m_componentSettings.end()) {
            auto inner = outer->second.find(child);
            if (inner != outer->second.end() && !(inner->second == ComponentSettings{})) {
                value = inner->second;
                found = true;
            }
        }
        if (!found && child == -1) {
            if (!m_interfaces) continue;
            const ArchiveStatus* status = ArchiveStatus::Missing;
            std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, key >> 16, false);
            if (status == ArchiveStatus::Pending) return;
            const size_t index = size_t(key & 0xFFFF);
            // A missing component skips this index.
            if (!iface || index >= iface->slots.size() || !iface->slots[index].component) continue;
            const Component& own = *iface->slots[index].component;
            value = ComponentSettings{own.settings, own.targetParam};
        }
        if (setParam) {
            value.m_targetParam = param;
        } else {
            value.m_flags = flags;
        }
        m_componentSettings[key][child] = value;
    }
}

std::string InterfaceManager::GetComponentOpBase(const Component& component) const
{
    if ((GetComponentSettings(component).m_flags & kTargetMaskBits) == 0 || component.opBase.empty()) return {};
    if (TrimWhitespace(component.opBase).empty()) return {};
    return component.opBase;
}

int32_t InterfaceManager::GetComponentOpCursor(const Component& component, int32_t opIndex) const
{
    if (opIndex < 0) return -1;
    const bool usable = !component.hooks || ((GetComponentSettings(component).m_flags >> ((opIndex + 1) & 31)) & 1) != 0 ||
                        LiveHook(component, kHookOp) != nullptr;
    if (usable && size_t(opIndex) < component.opCursors.size()) return component.opCursors[size_t(opIndex)];
    return -1;
}

void InterfaceManager::SelectComponentOp(const std::shared_ptr<Component>& component, int32_t packedId,
                                         int32_t childIndex, int32_t op, const std::string* text)
{
    if (!component) return;
    // A button or check box: a selection while its press animates is swallowed; one its press
    // does not let through yet waits for the press to complete.
    if (component->type == ButtonData::kType || component->type == CheckBoxData::kType) {
        if (component->IsPressInProgress()) return;
        if (!component->BeginPress()) {
            PendingButtonOp pending;
            pending.component = component;
            pending.packedId = packedId;
            pending.childIndex = childIndex;
            pending.op = op;
            pending.hasText = text != nullptr;
            if (text != nullptr) pending.text = *text;
            m_deferredButtonOps.push_back(std::move(pending));
            return;
        }
    }
    if (const ComponentHook* hook = LiveHook(*component, kHookOp)) {
        if (IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr) {
            ScriptEvent event = ScriptEvent::ForHook(component, hook);
            event.opIndex = op;
            if (text != nullptr) event.opBase = *text;
            scripts->ExecuteEvent(event, kHookBudget);
        }
    }
    if (((GetComponentSettings(*component).m_flags >> (uint32_t(op) & 31)) & 1) == 0) return;
    std::shared_ptr<ServerConnection> connection = m_host != nullptr ? m_host->OpConnection() : nullptr;
    if (!connection) return;
    const int32_t state = m_host->MainState();
    if (state != 20 && state != 23 && state != 30) return;
    const uint32_t id = uint32_t(packedId);
    const uint32_t child = uint32_t(childIndex);
    if (component->opName.empty()) {
        if (op < 1 || op > 10) return;
        const PacketDescriptor& descriptor = *ComponentOptionPackets[size_t(op - 1)];
        auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
        const uint8_t body[8] = {uint8_t(id >> 16), uint8_t(id >> 24), uint8_t(id), uint8_t(id >> 8),
                                 uint8_t(child >> 8), uint8_t(child + 128), uint8_t(uint32_t(component->GetObjectId()) + 128),
                                 uint8_t(uint32_t(component->GetObjectId()) >> 8)};
        packet->WriteBytes(body, sizeof body);
        connection->QueuePacket(packet);
        return;
    }
    const std::string_view name(reinterpret_cast<const char*>(component->opName.data()), component->opName.size());
    std::vector<uint8_t> chars;
    for (size_t at = 0; at < name.size();) chars.push_back(UnicodeToCp1252(NextNameChar(name, at)));
    if (chars.size() > kMaxOpNameChars) {
        // Its length byte would wrap and the server would read the stream out of step.
        Logger::Instance().Printf("Op %d of component %08x not sent: its name has %zu characters", op, id,
                                  chars.size());
        return;
    }
    const PacketDescriptor& descriptor = ClientPacketTable[106];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->WriteU8(uint8_t(9 + chars.size()));
    packet->WriteU8(uint8_t(uint32_t(op) + 128));
    if (!chars.empty()) packet->WriteBytes(chars.data(), chars.size());
    const uint8_t tail[8] = {0,
                             uint8_t(id >> 8),
                             uint8_t(id),
                             uint8_t(id >> 24),
                             uint8_t(id >> 16),
                             uint8_t(child >> 8),
                             uint8_t(child + 128),
                             uint8_t(128u - component->opNameSource)};
    packet->WriteBytes(tail, sizeof tail);
    connection->QueuePacket(packet);
}

void InterfaceManager::SendPendingComponentClick()
{
    if (!m_pendingClickComponent) return;
    std::shared_ptr<ServerConnection> connection = m_host != nullptr ? m_host->OpConnection() : nullptr;
    if (!connection) return;
    const uint32_t child = uint32_t(ChildOrNone(*m_pendingClickComponent));
    const uint32_t id = uint32_t(PackedOrNone(*m_pendingClickComponent));
    const PacketDescriptor& descriptor = ClientPacketTable[21];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    const uint8_t body[6] = {uint8_t(child >> 8), uint8_t(child + 128), uint8_t(id >> 24),
                             uint8_t(id >> 16),   uint8_t(id >> 8),     uint8_t(id)};
    packet->WriteBytes(body, sizeof body);
    connection->QueuePacket(packet);
}

void InterfaceManager::ContinueComponent(const std::shared_ptr<Component>& component)
{
    if (m_pendingClickComponent || !component) return;
    m_pendingClickComponent = component;
    SendPendingComponentClick();
}

// Target mode.

void InterfaceManager::EnterTargetMode(const std::shared_ptr<Component>& component, const std::string* name)
{
    if (!component) return;
    QueueHook(component, kHookTargetEnter);
    const ComponentSettings settings = GetComponentSettings(*component);
    m_targetMode = true;
    m_targetComponentId = PackedOrNone(*component);
    m_targetChildIndex = ChildOrNone(*component);
    m_targetMask = int32_t((settings.m_flags >> 11) & 0x7F);
    m_targetParam = settings.m_targetParam;
    m_targetPrimaryId = component->GetObjectId();
    m_targetEntryCursor = component->targetOptionCursor == kNoIndex ? -1 : int32_t(component->targetOptionCursor);
    m_targetOpBase = GetComponentOpBase(*component);
    if (m_targetOpBase.empty()) m_targetOpBase = "null";
    m_targetVerb = (settings.m_flags & kTargetMaskBits) != 0 ? component->targetVerb : std::string();
    if (TrimWhitespace(m_targetVerb).empty()) m_targetVerb = "null";
    if (name != nullptr) m_targetName = *name;
    m_targetCursor = component->targetModeCursor == kNoIndex ? -1 : int32_t(component->targetModeCursor);
}

void InterfaceManager::ExitTargetMode()
{
    if (!m_targetMode) return;
    // An interface closed since would only be decoded afresh: its component is gone.
    if (m_interfaces && IsInterfaceOpen(m_targetComponentId == -1 ? -1 : int32_t(uint32_t(m_targetComponentId) >> 16))) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Component> component =
            m_interfaces->GetComponent(status, m_targetComponentId, m_targetChildIndex);
        if (component && status == ArchiveStatus::Ready) QueueHook(component, kHookTargetLeave);
    }
    m_targetPrimaryId = -1;
    m_targetCursor = -1;
    m_targetMode = false;
}

bool InterfaceManager::IsInterfaceOpen(int32_t interfaceId) const
{
    if (interfaceId == -1) return false;
    if (interfaceId == m_rootInterfaceId) return true;
    for (const auto& [key, record] : m_attachments) {
        if (record && record->m_interfaceId == interfaceId && record->m_state == 0) return true;
    }
    return false;
}

// Lists and walks.

bool InterfaceManager::IsDeveloperOnly(const Component& component) const
{
    return component.kind == kDeveloperKind && (m_host == nullptr || !m_host->DeveloperDisplay());
}

void InterfaceManager::DrawComponentList(const SlotList& slots, int32_t offsetX, int32_t offsetY, int32_t clipX,
                                         int32_t clipY, float drawParam, int32_t clipWidth, int32_t clipHeight)
{
    const ListClip saved = m_clip;
    const ListClip wanted{clipX, clipY, clipX + clipWidth, clipY + clipHeight};
    if (m_clip.left == -1) {
        m_clip = wanted;
    } else if (!(m_clip.left == wanted.left && m_clip.top == wanted.top && m_clip.right == wanted.right &&
                 m_clip.bottom == wanted.bottom)) {
        m_clip.left = std::max(m_clip.left, wanted.left);
        m_clip.top = std::max(m_clip.top, wanted.top);
        m_clip.right = std::min(m_clip.right, wanted.right);
        m_clip.bottom = std::min(m_clip.bottom, wanted.bottom);
    }
    // The batch clips against its renderer's rectangle: it follows the list's clip.
    SceneRenderer* const clipRenderer = m_batch != nullptr ? m_batch->Renderer() : nullptr;
    const ClipRect savedRendererClip = clipRenderer != nullptr ? clipRenderer->Clip() : ClipRect{};
    if (clipRenderer != nullptr) {
        clipRenderer->Clip() = {m_clip.left, m_clip.top, m_clip.right, m_clip.bottom, m_clip.right - m_clip.left,
                                m_clip.bottom - m_clip.top};
    }
    if (m_clip.right > m_clip.left && m_clip.bottom > m_clip.top) {
        std::shared_ptr<Component> dragged = m_dragSource.lock();
        for (const ComponentSlot& slot : slots) {
            const std::shared_ptr<Component>& component = slot.component;
            if (slot.hidden != 0 || !component || IsDeveloperOnly(*component)) continue;
            int32_t x = offsetX + component->x;
            int32_t y = offsetY + component->y;
            if (dragged && component == dragged) {
                const uint8_t kindOfDrag = component->dragDrawMode;
                const bool deferred = kindOfDrag == 0 || kindOfDrag == 2 ||
                                      (kindOfDrag != 3 && (GetComponentSettings(*component).m_flags & kDragDeferBit) != 0);
                if (deferred && !m_dragDrawDeferred) {
                    m_dragDrawDeferred = true;
                    m_dragDrawOffset[0] = float(offsetX);
                    m_dragDrawOffset[1] = float(offsetY);
                    continue;
                }
                // At the pointer once the walk has met the drag parent whose rectangle bounds
                // it (at once for a drag anywhere, bounded by the root).
                if (m_dragStarted && kindOfDrag != 3 && m_dragParentSeen) {
                    float dragX = 0.0f;
                    float dragY = 0.0f;
                    GetDragPosition(dragX, dragY);
                    x = int32_t(dragX);
                    y = int32_t(dragY);
                }
            }
            const bool meets = m_clip.left == -1 || (m_clip.left <= x + component->width && m_clip.right >= x &&
                                                     m_clip.bottom >= y && m_clip.top <= y + component->height);
            if (component->GetWidth() > 0 && component->GetHeight() > 0 && meets) {
                ComponentDrawArgs args;
                args.batch = m_batch;
                args.renderer = clipRenderer;
                args.x = x;
                args.y = y;
                // The draw parameter is the frame's elapsed seconds; a list adds no alpha of
                // its own (each component draws with its own).
                args.seconds = drawParam;
                args.runtime = this;
                component->Draw(args);
            } else {
                component->PreDraw();
            }
        }
    }
    if (clipRenderer != nullptr) clipRenderer->Clip() = savedRendererClip;
    m_clip = saved;
}

void InterfaceManager::DrawAttachedInterface(int32_t parentId, int32_t offsetX, int32_t offsetY, int32_t clipX,
                                             int32_t clipY, float drawParam, int32_t clipWidth, int32_t clipHeight)
{
    const std::shared_ptr<InterfaceAttachment> attached = FindAttachment(parentId);
    if (!attached || attached->m_state != 0 || !m_interfaces) return;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, attached->m_interfaceId, false);
    if (!iface || status != ArchiveStatus::Ready) return;
    const SlotList slots = RootSlotsOf(*iface);
    DrawComponentList(slots, offsetX, offsetY, clipX, clipY, drawParam, clipWidth, clipHeight);
}

void InterfaceManager::RunQueuedHookEvents(std::vector<ScriptEvent>& queue)
{
    std::vector<ScriptEvent> events(queue.begin(), queue.end());
    queue.clear();
    IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr;
    for (const ScriptEvent& event : events) {
        if (event.cancelled != 0 || scripts == nullptr) continue;
        if (event.source && !event.source->IsStatic() && !IsLiveChild(event.source)) continue;
        scripts->ExecuteEvent(event, kHookBudget);
    }
}

bool InterfaceManager::FindMouseOverComponent(const SlotList& slots, int32_t offsetX, int32_t offsetY,
                                              int32_t clipLeft, int32_t clipTop, int32_t clipRight,
                                              int32_t clipBottom, float mouseX, float mouseY)
{
    const std::shared_ptr<Component> dragParent = m_dragParent.lock();
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
        const std::shared_ptr<Component>& component = it->component;
        if (it->hidden != 0 || !component || IsDeveloperOnly(*component)) continue;
        const bool container = component->IsContainer();
        if (!container && component != dragParent && !component->hooks && !HasButtonFlag(*component) &&
            GetComponentSettings(*component).m_flags == 0) {
            continue;
        }
        const int32_t extra = component->type == 9 ? 1 : 0;
        const int32_t x0 = offsetX + component->x;
        const int32_t y0 = offsetY + component->y;
        const int32_t left = std::max(x0, clipLeft);
        const int32_t top = std::max(y0, clipTop);
        const int32_t right = std::min(x0 + component->width + extra, clipRight);
        const int32_t bottom = std::min(y0 + component->height + extra, clipBottom);
        const bool hit = float(left) <= mouseX && mouseX < float(right) && float(top) <= mouseY && mouseY < float(bottom);
        if (!hit) continue;
        if (container) {
            auto& lists = static_cast<ContainerBase&>(*component);
            int32_t childX = x0 - component->GetScrollX();
            int32_t childY = y0 - component->GetScrollY();
            if (component->type == ContainerData::kType) {
                childX += static_cast<ContainerData&>(*component).margins[0];
                childY += static_cast<ContainerData&>(*component).margins[1];
            }
            std::shared_ptr<InterfaceAttachment> attached = FindAttachment(component->PackedId());
            if (attached && attached->m_state == 0 && m_interfaces) {
                const ArchiveStatus* status = ArchiveStatus::Missing;
                std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, attached->m_interfaceId, false);
                if (iface && status == ArchiveStatus::Ready &&
                    FindMouseOverComponent(RootSlotsOf(*iface), childX, childY, left, top, right, bottom, mouseX, mouseY)) {
                    return true;
                }
            }
            const SlotList dynamics = OrderOf(lists.dynamicDrawOrder, lists.dynamicChildren);
            if (FindMouseOverComponent(dynamics, childX, childY, left, top, right, bottom, mouseX, mouseY)) return true;
            const SlotList statics = OrderOf(lists.staticDrawOrder, lists.staticChildren);
            if (FindMouseOverComponent(statics, childX, childY, left, top, right, bottom, mouseX, mouseY)) return true;
        }
        if (component->stopsHoverBelow != 0) {
            m_mouseOverComponent = component;
            return true;
        }
    }
    return false;
}

void InterfaceManager::TakeInputSnapshot(float& wheelAccumulator)
{
    float whole = 0.0f;
    const float fraction = std::modf(wheelAccumulator, &whole);
    wheelAccumulator = fraction;
    m_wheelSteps = -int32_t(whole);
}

void InterfaceManager::RestartModelAnimations(int32_t interfaceId)
{
    if (!m_interfaces) return;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, interfaceId, false);
    if (!iface || status != ArchiveStatus::Ready) return;
    const int32_t tick = m_host != nullptr ? int32_t(m_host->TickCount()) : 0;
    for (const ComponentSlot& slot : iface->slots) {
        ModelData* model = slot.component ? ModelOf(*slot.component) : nullptr;
        if (auto* shown = dynamic_cast<ModelComponent*>(model)) shown->RestartAnimation(tick);
    }
}

void InterfaceManager::ResetRootInterface()
{
    if (m_rootInterfaceId != -1 && m_rootInterface) RestartModelAnimations(m_rootInterfaceId);
    m_rootInterface.reset();
    m_worldViewComponent.reset();
}

// Keyed values.

std::shared_ptr<Component> InterfaceManager::KeyedComponent(int32_t packedId, std::shared_ptr<Interface>* ifaceOut)
{
    if (packedId == -1 || !m_interfaces) return nullptr;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, int32_t(uint32_t(packedId) >> 16), false);
    if (!iface || status != ArchiveStatus::Ready) return nullptr;
    const size_t index = size_t(packedId & 0xFFFF);
    if (index >= iface->slots.size()) return nullptr;
    if (ifaceOut != nullptr) *ifaceOut = iface;
    return iface->slots[index].component;
}

void InterfaceManager::ApplyKeyedEntry(const KeyedValueEntry& entry)
{
    if (entry.kind == int32_t(KeyedKind::WalkDestination)) {
        ApplyMarker(entry);
        return;
    }
    std::shared_ptr<Interface> iface;
    std::shared_ptr<Component> component = KeyedComponent(entry.id, &iface);
    if (!component) return;
    Component& c = *component;
    ModelData* model = ModelOf(c);
    const int32_t v0 = entry.slot1.AsInt();
    switch (KeyedKind(entry.kind)) {
    case KeyedKind::ComponentText:
        // An input field shows its edited text, not its style's: it takes the text as its own.
        if (auto* field = c.type == InputFieldData::kType ? dynamic_cast<InputFieldComponent*>(&c) : nullptr) {
            field->SetText(std::string(entry.slot1.AsString()));
        } else if (c.type == TextData::kType || c.type == ButtonData::kType || c.type == CheckBoxData::kType) {
            TextStyleOf(c)->text = std::string(entry.slot1.AsString());
        }
        break;
    case KeyedKind::ComponentModel:
        if (model == nullptr) break;
        if (model->modelId != v0) {
            model->modelId = v0;
            model->DropCachedModels();
            model->rebuildModel = 1;
            model->resyncAnimation = 1;
        }
        if (entry.slot2.HasValue() && entry.slot2.AsInt() != model->modelKind) {
            model->modelKind = entry.slot2.AsInt();
            model->DropCachedModels();
            model->rebuildModel = 1;
            model->resyncAnimation = 1;
        }
        if (entry.slot3.HasValue() && model->type == ModelData::kType) {
            if (auto* shown = dynamic_cast<ModelComponent*>(model); shown != nullptr && shown->modelParam != entry.slot3.AsInt()) {
                shown->modelParam = entry.slot3.AsInt();
                model->DropCachedModels();
                model->rebuildModel = 1;
                model->resyncAnimation = 1;
            }
        }
        // A server model never keeps the customisation a script gave the one before.
        if (model->modelOverride) {
            model->DropCachedModels();
            model->modelOverride.reset();
        }
        break;
    case KeyedKind::ModelAnimation:
        if (model != nullptr && model->animationId != v0) {
            model->animationId = v0;
            // The model drawn now stays on screen until the rebuild with the new animation ends.
            model->DropBuiltModels();
            model->rebuildModel = 1;
            model->resyncAnimation = 0;
        }
        break;
    case KeyedKind::ComponentColour:
        c.colour = uint32_t(v0);
        break;
    case KeyedKind::ComponentHidden:
        if (iface) iface->SetComponentHidden(component, v0 != 0);
        break;
    case KeyedKind::ModelAngles:
        if (model == nullptr) break;
        model->pitch = v0;
        model->yaw = entry.slot2.AsInt();
        model->zoom = entry.slot3.AsInt();
        if (c.GetObjectId() != -1) {
            const int32_t reference = model->referenceWidth > 0 ? model->referenceWidth : c.baseWidth;
            if (reference > 0) model->zoom = int32_t(int64_t(model->zoom) * 32 / reference);
        }
        break;
    case KeyedKind::ComponentObject:
        c.SetObjectId(v0);
        c.SetObjectCount(entry.slot2.AsInt());
        break;
    case KeyedKind::ModelOffsets:
        if (model == nullptr) break;
        model->offsetX = v0;
        model->offsetY = entry.slot2.AsInt();
        model->roll = entry.slot3.AsInt();
        break;
    case KeyedKind::ComponentPosition:
        StoreLayoutField(c, c.xMode, 0);
        StoreLayoutField(c, c.baseX, v0);
        c.x = v0;
        StoreLayoutField(c, c.yMode, 0);
        StoreLayoutField(c, c.baseY, entry.slot2.AsInt());
        c.y = c.baseY;
        break;
    case KeyedKind::ScrollPosition:
        if (auto* container = AsContainer(&c)) {
            const int32_t scroll = std::max(std::min(v0, c.GetScrollHeight() - c.height), 0);
            if (scroll != c.GetScrollY()) container->scrollY = scroll;
        }
        break;
    case KeyedKind::ComponentSprite:
        if (SpriteRef* sprite = SpriteOf(c)) {
            sprite->spriteId = v0;
            sprite->key = SpriteRef::kNoKey;
        }
        break;
    case KeyedKind::TextFont:
        if (TextStyle* style = TextStyleOf(c)) style->fontId = v0;
        break;
    case KeyedKind::Recolour:
        if (model != nullptr) model->SetRecolour(uint32_t(v0), uint16_t(entry.slot2.AsInt()), uint16_t(entry.slot3.AsInt()));
        break;
    case KeyedKind::Retexture:
        if (model != nullptr) model->SetRetexture(uint32_t(v0), entry.slot2.AsInt(), entry.slot3.AsInt());
        break;
    case KeyedKind::TextFlag:
        if (TextStyle* style = TextStyleOf(c)) style->fontFlag = v0 != 0 ? 1 : 0;
        break;
    case KeyedKind::SpriteFlag:
        if (SpriteRef* sprite = SpriteOf(c)) {
            sprite->flags = v0 != 0 ? uint8_t(sprite->flags | SpriteRef::kFlag4) : uint8_t(sprite->flags & ~SpriteRef::kFlag4);
        }
        break;
    case KeyedKind::TextOption:
        if (TextStyle* style = TextStyleOf(c)) style->flagB = v0 != 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

void InterfaceManager::ApplyMarker(const KeyedValueEntry& entry)
{
    const VectorValue at = entry.slot1.AsVector();
    // The minimap's destination flag, of the interface runtime's kind 1.
    if (MinimapModule* minimap = m_host != nullptr ? m_host->Minimap() : nullptr) {
        MinimapModule::State& state = minimap->GetState();
        state.flagX = int32_t(at.x);
        state.flagZ = int32_t(at.z);
        state.flagKind = 1;
    }
    MarkerEntityList* markers = m_host != nullptr ? m_host->Markers() : nullptr;
    if (markers == nullptr) return;
    if (at.x == -1.0f || at.z == -1.0f) {
        markers->FadeOutAll();
        return;
    }
    const MarkerPosition position{m_host->LocalPlayerLevel(), at.x + 256.0f, 0.0f, at.z + 256.0f};
    const VectorValue second = entry.slot3.AsVector();
    const MarkerPosition secondPosition{second.tag, second.x, second.y, second.z};
    if (!markers->MoveMarker(position, secondPosition, uint64_t(entry.slot2.AsInt64())) && markers->enabled) {
        markers->FadeOutAll();
        markers->AddMarker(position, nullptr, -1);
    }
}

// Frames and cursors.

void InterfaceManager::RenderInterfaces()
{
    AnimationClock::Advance(FrameClock::DeltaNs());
    // The free camera flies only while the keys are not the console's.
    if (m_worldView != nullptr && !(m_host != nullptr && m_host->ConsoleOpen())) {
        if (FreeCameraController* fly = m_worldView->DetachedController()) fly->Apply(float(FrameClock::DeltaSeconds()));
    }
    // The particle systems advance once a frame, before the world that draws them.
    if (SceneRenderer* renderer = m_batch != nullptr ? m_batch->Renderer() : nullptr) {
        renderer->Particles().Update(float(FrameClock::DeltaSeconds()));
    }
    worldViewDrawn = false;
    // Without a world-view component in the root the world is drawn here, over the whole
    // drawable and under every interface.
    if (PrepareWorldFrame() && !RootHasWorldView()) {
        RenderPreparedWorld(0, 0, m_worldViewHost.width, m_worldViewHost.height);
        worldViewDrawn = true;
        ++m_wholeWindowWorldDraws;
    }
    if (m_overlayDraw) m_overlayDraw();
}

bool InterfaceManager::RootHasWorldView() const
{
    if (!m_rootInterface) return false;
    for (const ComponentSlot& slot : m_rootInterface->slots) {
        if (slot.component && !slot.hidden && dynamic_cast<const mrv::WorldViewComponent*>(slot.component.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

bool InterfaceManager::PrepareWorldFrame()
{
    FrameWorldView& frame = m_worldViewHost;
    frame.prepared = false;
    frame.parts = WorldViewRenderParts{};
    frame.width = 0;
    frame.height = 0;
    const WorldViewFrameSource& source = m_worldViewFrame;
    if (source.view == nullptr || !source.mainState || source.mainState() != kWorldViewMainState) return false;
    if (source.prepare && !source.prepare(frame.parts, frame.width, frame.height)) return false;
    frame.prepared = true;
    return true;
}

void InterfaceManager::RenderPreparedWorld(int32_t x, int32_t y, int32_t width, int32_t height)
{
    FrameWorldView& frame = m_worldViewHost;
    if (!frame.prepared) return;
    WorldViewRenderParts parts = frame.parts;
    // The camera's viewport is the rectangle; the output rectangle is in pixels of the target
    // the interfaces are drawn into.
    parts.viewportWidth = width;
    parts.viewportHeight = height;
    parts.targets.output = m_worldOutput;
    parts.targets.interfaceScale =
        (parts.targets.interfaceScale > 0.0f ? parts.targets.interfaceScale : 1.0f) * m_worldOutputScale;
    const float scale = parts.targets.interfaceScale;
    auto pixels = [scale](int32_t v) { return int32_t(std::lround(float(v) * scale)); };
    const int32_t left = pixels(x), top = pixels(y);
    WorldViewRender(*m_worldViewFrame.view, parts, left, top, pixels(x + width) - left, pixels(y + height) - top);
    // The square lighting's faces, as many as the read-back pool holds, then its read-backs.
    WorldScene* scene = parts.worldManager != nullptr ? parts.worldManager->CurrentScene() : nullptr;
    SceneJobSet* capture = scene != nullptr ? scene->irradianceCapture.get() : nullptr;
    if (capture != nullptr && capture->IsOn()) {
        capture->GatherVisibleSquares(parts.syncTick, GpuBufferPool::kDefaultCapacity, 0, false);
        capture->Dispatch();
    }
}

WorldScene* InterfaceManager::FrameWorldView::CurrentWorldScene()
{
    if (!prepared || parts.worldManager == nullptr) return nullptr;
    return parts.worldManager->CurrentScene();
}

void InterfaceManager::FrameWorldView::OfferPickCandidates()
{
    WorldScene* scene = CurrentWorldScene();
    if (scene == nullptr) return;
    const int32_t tick = m_manager.m_host != nullptr ? int32_t(m_manager.m_host->TickCount()) : 0;
    for (const std::shared_ptr<SceneEntity>& entity : scene->Pickables()) {
        if (entity) entity->OnPickCandidate(tick, false, -1.0f);
    }
}

bool InterfaceManager::FrameWorldView::WorldImageSize(int32_t& w, int32_t& h)
{
    WorldViewModule* view = m_manager.m_worldViewFrame.view;
    if (view == nullptr) return false;
    const OrbitCamera::ViewportSize& size = view->GetOrbitCamera().GetViewportSize();
    if (size.width <= 0 || size.height <= 0) return false;
    w = size.width;
    h = size.height;
    return true;
}

void InterfaceManager::FrameWorldView::PublishViewRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (WorldManager* world = m_manager.FrameWorldManager()) world->SetViewRect(x, y, w, h);
}

bool InterfaceManager::FrameWorldView::ExplicitRenderArea(WorldRenderArea& area)
{
    WorldManager* world = m_manager.FrameWorldManager();
    WorldManager::RenderSize size;
    if (world == nullptr || !world->ExplicitRenderSize(size)) return false;
    area = WorldRenderArea{size.width, size.height, size.x, size.y};
    return true;
}

float InterfaceManager::FrameWorldView::WorldRenderScale()
{
    const float ui = prepared && parts.targets.interfaceScale > 0.0f ? parts.targets.interfaceScale : 1.0f;
    return ui * m_manager.m_worldOutputScale;
}

void InterfaceManager::FrameWorldView::RenderWorld(int32_t x, int32_t y, int32_t w, int32_t h)
{
    m_manager.RenderPreparedWorld(x, y, w, h);
}

void InterfaceManager::FrameWorldView::DrawEntityTexts(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (m_manager.m_entityTextDraw) m_manager.m_entityTextDraw(x, y, w, h);
}

void InterfaceManager::UpdateCursor(int32_t cursor)
{
    // Outside the root area the system cursor shows. The mouse's window position goes to
    // interface units as the capture converts its deliveries (the scaler's factor, or the design
    // rectangle's fit).
    if (MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr) {
        float px = 0.0f, py = 0.0f, x = 0.0f, y = 0.0f;
        mouse->GetRawPosition(px, py);
        mouse->ToInterface(px, py, x, y);
        if (x < 0.0f || y < 0.0f || x >= float(m_rootWidth) || y >= float(m_rootHeight)) cursor = -1;
    }
    if (cursor == m_currentCursor) return;
    const bool hasWindow = m_cursorApp != nullptr && m_cursorApp->GetWindow() != nullptr;
    // Without definitions the default record: sprite -1, the system cursor.
    std::shared_ptr<CursorType> record;
    auto* list = m_cursorDefinitions != nullptr && cursor != -1
                     ? dynamic_cast<CursorTypeList*>(m_cursorDefinitions->RowList(kCursorRow))
                     : nullptr;
    if (list != nullptr) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        record = *list->Get(cursor, &status);
        if (status == ArchiveStatus::Pending) return;
    }
    const int32_t sprite = record ? record->spriteId : -1;
    if (sprite == -1) {
        if (hasWindow) m_cursorApp->ClearCursorImage();
        m_currentCursor = cursor;
        return;
    }
    ArchiveSource& store = m_cursorDefinitions->Store();
    const ArchiveInfo* archive = store.FindArchive(kCursorSpriteArchive);
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        archive != nullptr
            ? store.GetFile(file, *archive, uint32_t(sprite), 0, ArchiveSource::ClassOf(*archive), true)
            : ArchiveStatus::Missing;
    if (status == ArchiveStatus::Pending) return;
    m_currentCursor = cursor;
    Image image;
    if (status != ArchiveStatus::Ready || file == nullptr) return;
    file->position = 0;
    if (!DecodeSprite(image, *file) || image.Pixels() == nullptr) return;
    const int32_t hotX = std::clamp(int32_t(record->hotSpotX) - image.Offset(Image::kLeft), 0, image.Width());
    const int32_t hotY = std::clamp(int32_t(record->hotSpotY) - image.Offset(Image::kTop), 0, image.Height());
    if (hasWindow) m_cursorApp->SetCursorImage(image, hotX, hotY);
}

}  // namespace mrv
