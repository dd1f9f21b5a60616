// Opening, walking and closing sub-interface attachments.
#include "client/ui/InterfaceManager.h"

#include <algorithm>

#include "app/GraphicsApp.h"
#include "client/config/DefinitionManager.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/SquareIrradianceCapture.h"
#include "client/scene/SceneModuleFaces.h"
#include "client/scene/camera/FreeCamera.h"
#include "client/ui/components/ComponentFactory.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"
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

}  // namespace

InterfaceManager::~InterfaceManager() = default;

void InterfaceManager::CreateInterfaceList(const GroupTable* groups, TextureManager* textures)
{
    m_interfaces = std::make_unique<InterfaceList>(m_app, groups, textures, BindComponentCreator(&m_app));
}

void InterfaceManager::OpenSubInterface(std::shared_ptr<SubInterfaceAttachment> attachment, bool flag)
{
    if (!attachment) return;
    attachment->m_flag = flag;
    m_attachments.push_back(std::move(attachment));
}

void InterfaceManager::CloseAttachment(const SubInterfaceAttachment* attachment)
{
    std::erase_if(m_attachments, [&](const auto& a) { return a.get() == attachment; });
}

void InterfaceManager::UpdateAttachments()
{
    // A trigger script may open or close attachments: walk a copy.
    const std::vector<std::shared_ptr<SubInterfaceAttachment>> walk = m_attachments;
    for (const auto& a : walk) {
        if (a->m_state == 1 && !a->RunTargetTrigger()) CloseAttachment(a.get());
    }
}

void InterfaceManager::RenderInterfaces()
{
    AnimationClock::Advance(FrameClock::DeltaNs());
    if (m_worldView != nullptr) {
        if (FreeCameraController* fly = m_worldView->DetachedController()) fly->Apply(float(FrameClock::DeltaSeconds()));
    }
    RenderWorldView();
    if (m_overlayDraw) m_overlayDraw();
}

void InterfaceManager::RenderWorldView()
{
    worldViewDrawn = false;
    const WorldViewFrameSource& source = m_worldViewFrame;
    if (source.view == nullptr || !source.mainState || source.mainState() != kWorldViewMainState) return;
    WorldViewRenderParts parts;
    int32_t width = 0;
    int32_t height = 0;
    if (source.prepare && !source.prepare(parts, width, height)) return;
    WorldViewRender(*source.view, parts, 0, 0, width, height);
    worldViewDrawn = true;
    // The square lighting's faces, as many as the read-back pool holds, then its read-backs.
    WorldScene* scene = parts.worldManager != nullptr ? parts.worldManager->CurrentScene() : nullptr;
    SquareIrradianceCapture* capture = scene != nullptr ? scene->irradianceCapture.get() : nullptr;
    if (capture != nullptr && capture->IsOn()) {
        capture->RenderQueuedFaces(parts.syncTick, GpuBufferPool::kDefaultCapacity, 0, false);
        capture->ProcessReadbacks();
    }
}

void InterfaceManager::UpdateCursor(int32_t cursor)
{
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
