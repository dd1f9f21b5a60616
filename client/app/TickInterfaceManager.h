// The interface manager as the client tick and the touch shortcuts reach it. It reads the
// application's manager each call, so a released manager is simply absent.
#pragma once

#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {

class TickInterfaceManager final : public IInterfaceManager {
public:
    explicit TickInterfaceManager(const std::unique_ptr<InterfaceManager>& manager) : m_manager(manager) {}

    void Update(bool lastTick) override
    {
        if (m_manager) m_manager->Update(lastTick);
    }
    bool HasRootInterface() const override { return m_manager && m_manager->RootInterface() != nullptr; }
    void RestartRootModelAnimations() override
    {
        if (m_manager && m_manager->RootInterface()) m_manager->RestartModelAnimations(m_manager->RootInterfaceId());
    }
    // The content reset: the root interface goes and is loaded again once wanted.
    void DropLoadedInterfaces() override
    {
        if (m_manager) m_manager->ResetRootInterface();
    }
    void ApplyTwoTouch(const TwoTouchRecord& record) override
    {
        if (m_manager) m_manager->UpdateGesture(record);
    }
    void ClearTwoTouchState() override
    {
        if (m_manager) m_manager->ResetGesture();
    }
    // The runtime keeps no timed messages.
    void RemoveExpiredTimedMessages(uint32_t) override {}

private:
    const std::unique_ptr<InterfaceManager>& m_manager;
};

}  // namespace mrv
