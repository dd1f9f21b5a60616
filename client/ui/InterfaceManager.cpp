// Opening, walking and closing sub-interface attachments.
#include "client/ui/InterfaceManager.h"

#include <algorithm>

#include "client/renderer/core/AnimationClock.h"
#include "client/ui/components/ComponentFactory.h"
#include "core/time/FrameClock.h"

namespace mrv {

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

void InterfaceManager::RenderInterfaces() { AnimationClock::Advance(FrameClock::DeltaNs()); }

}  // namespace mrv
