// The instructions that reach past one component into the interface manager: performing an
// option, the pending click, target mode, interfaces a script attaches under a component, the
// open-interface list, the manager's cursor, drag and mouse-tracking state, the script flag and
// the tooltip box; and the one that ends the run as an opcode without a handler would.
#include <memory>
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/TargetAttachments.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;

// A child index past this (other than -1) is refused.
constexpr int32_t kLastChildIndex = 64255;
// The kind of an attachment a script opened.
constexpr int32_t kScriptAttachmentKind = 3;
constexpr int32_t kClosing = 2;

// The component at (packed id, child index) when its interface is ready, else empty.
ComponentPtr ReadyComponent(ScriptClient& client, int32_t packedId, int32_t childIndex)
{
    InterfaceList* list = client.Interfaces();
    if (list == nullptr) return nullptr;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    ComponentPtr component = list->GetComponent(status, packedId, childIndex);
    return status == ArchiveStatus::Ready ? component : nullptr;
}

// Pops child index then packed id and performs option n of that component.
ScriptStatus& PerformOption(ScriptClient& client, ScriptState& state, int32_t n)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const auto [packedId, childIndex] = v;
    if (childIndex > kLastChildIndex && childIndex != -1) return ScriptSystem::Fail();
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr) return ScriptStatus::Continue;
    if (const ComponentPtr component = ReadyComponent(client, packedId, childIndex)) {
        static const std::string kNoOpBase;
        manager->SelectComponentOp(component, packedId, childIndex, n, &kNoOpBase);
    }
    return ScriptStatus::Continue;
}

// The attachment under the parent while it is not closing, else null.
std::shared_ptr<InterfaceAttachment> OpenAttachment(ScriptClient& client, int32_t parentId)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr) return nullptr;
    std::shared_ptr<InterfaceAttachment> record = manager->FindAttachment(parentId);
    return record && record->m_state != kClosing ? record : nullptr;
}

ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& SendClickBody(const ComponentPtr& component, const std::shared_ptr<Interface>&, ScriptClient& client,
                            ScriptState&)
{
    if (!component) return ScriptSystem::Fail();
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->ContinueComponent(component);
    return ScriptStatus::Continue;
}

}  // namespace

#define MRV_PERFORM_OP(n) \
    ScriptStatus& OpPerformComponentOp##n(ScriptClient& client, ScriptState& state) { return PerformOption(client, state, n); }
MRV_PERFORM_OP(1)
MRV_PERFORM_OP(2)
MRV_PERFORM_OP(3)
MRV_PERFORM_OP(4)
MRV_PERFORM_OP(5)
MRV_PERFORM_OP(6)
MRV_PERFORM_OP(7)
MRV_PERFORM_OP(8)
MRV_PERFORM_OP(9)
MRV_PERFORM_OP(10)
#undef MRV_PERFORM_OP

MRV_COMPONENT_OP_PAIR(SendComponentClick, SendClickBody)

ScriptStatus& OpEnterTargetModeFor(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr) return ScriptStatus::Continue;
    if (const ComponentPtr component = ReadyComponent(client, v[0], v[1])) {
        static const std::string kNoName;
        manager->ExitTargetMode();
        manager->EnterTargetMode(component, &kNoName);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpLeaveTargetMode(ScriptClient& client, ScriptState&)
{
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->ExitTargetMode();
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsTargetModeOn(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    return PushInt(state, manager != nullptr && manager->TargetMode() ? 1 : 0);
}

// Opens interface id under the parent as a script attachment (kind 3). Under a parent that
// names no component the manager keeps the attachment without laying it out; the run goes on.
ScriptStatus& OpOpenScriptInterface(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const auto [parentId, interfaceId] = v;
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr) return ScriptStatus::Continue;
    manager->OpenSubInterface(MakePlainAttachment(interfaceId, parentId, kScriptAttachmentKind, true), true);
    return ScriptStatus::Continue;
}

ScriptStatus& OpCloseScriptInterface(ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    std::shared_ptr<InterfaceAttachment> record = OpenAttachment(client, v[0]);
    if (record && record->m_kind == kScriptAttachmentKind) client.InterfaceRuntime()->CloseAttachment(record, true, true);
    return ScriptStatus::Continue;
}

ScriptStatus& OpHasAttachedInterface(ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    return PushInt(state, OpenAttachment(client, v[0]) ? 1 : 0);
}

ScriptStatus& OpIsInterfaceAttachedAt(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const auto [parentId, interfaceId] = v;
    const std::shared_ptr<InterfaceAttachment> record = OpenAttachment(client, parentId);
    return PushInt(state, record && record->m_interfaceId == interfaceId ? 1 : 0);
}

// The same instruction under a second opcode.
ScriptStatus& OpIsInterfaceAttachedAtTwin(ScriptClient& client, ScriptState& state)
{
    return OpIsInterfaceAttachedAt(client, state);
}

ScriptStatus& OpGetOpenInterfaceCount(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    int32_t count = 0;
    if (manager != nullptr) count = (manager->RootInterfaceId() != -1 ? 1 : 0) + int32_t(manager->Attachments().size());
    return PushInt(state, count);
}

// Entry n of the open interfaces: the root first when there is one, then the attachments in the
// map's own order (closing ones too); -1 past the end.
ScriptStatus& OpGetOpenInterface(ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    int32_t n = v[0];
    const InterfaceManager* manager = client.InterfaceRuntime();
    int32_t answer = -1;
    if (manager != nullptr) {
        if (manager->RootInterfaceId() != -1) {
            if (n == 0) return PushInt(state, manager->RootInterfaceId());
            --n;
        }
        for (const auto& [key, record] : manager->Attachments()) {
            if (n-- == 0) {
                answer = record ? record->m_interfaceId : -1;
                break;
            }
        }
    }
    return PushInt(state, answer);
}

ScriptStatus& OpCloseTypeZeroInterfaces(ScriptClient& client, ScriptState&)
{
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->CloseAttachmentsOfKindZero();
    return ScriptStatus::Continue;
}

// The world-view component the root's input pass registered; dropped with the root.
ScriptStatus& OpGetRootBoundComponentId(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    const ComponentPtr component = manager != nullptr ? manager->WorldViewComponent() : nullptr;
    return PushInt(state, component ? PackedIdOf(*component) : -1);
}

ScriptStatus& OpSetScriptFlag(ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->SetWorldViewWanted(v[0] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetCursorSprite(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    // The cursor id the frames last applied (-1: the system cursor).
    return PushInt(state, manager != nullptr ? manager->CurrentCursor() : -1);
}

ScriptStatus& OpSetDragStarted(ScriptClient& client, ScriptState&)
{
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->SetDragStarted(true);
    return ScriptStatus::Continue;
}

ScriptStatus& OpClearDragStarted(ScriptClient& client, ScriptState&)
{
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->SetDragStarted(false);
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsDragging(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    return PushInt(state, manager != nullptr && manager->DragSource() ? 1 : 0);
}

ScriptStatus& OpResetMouseTracking(ScriptClient& client, ScriptState&)
{
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->ResetMouseTracking();
    return ScriptStatus::Continue;
}

ScriptStatus& OpHasMouseTrackedComponent(ScriptClient& client, ScriptState& state)
{
    const InterfaceManager* manager = client.InterfaceRuntime();
    return PushInt(state, manager != nullptr && manager->HasMouseTrackedComponent() ? 1 : 0);
}

// The eleven values in push order.
ScriptStatus& OpSetTooltipBox(ScriptClient& client, ScriptState& state)
{
    int32_t v[11];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const InterfaceManager* manager = client.InterfaceRuntime();
    IInterfaceHost* host = manager != nullptr ? manager->Host() : nullptr;
    if (ScreenRenderer* screen = host != nullptr ? host->Screen() : nullptr) {
        screen->Tooltip().Set(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& OpEndWithNoHandler(ScriptClient&, ScriptState&) { return ScriptStatus::Unimplemented; }

}  // namespace mrv
