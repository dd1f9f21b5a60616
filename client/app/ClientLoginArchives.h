// The login's view of the archive store: index readiness, requests and recorded CRCs.
#pragma once

#include "client/login/LoginHost.h"

namespace mrv {

class ArchiveStore;

class ClientLoginArchives final : public LoginArchives {
public:
    explicit ClientLoginArchives(ArchiveStore* store) : m_store(store) {}

    bool HasMasterIndex() override;
    bool IsIndexReady(uint32_t archive) override;
    bool IsIndexRequested(uint32_t archive) override;
    void RequestIndex(uint32_t archive) override;
    uint32_t IndexCrc(uint32_t archive) override;

private:
    ArchiveStore* m_store;
};

}  // namespace mrv
