// A suite over the real archive store and content worker, fed by the loopback content server
// from the standard content set (the folder's content fixture).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv::test {

class StandardStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start({}, MRV_CONTENT_STANDARD_DIR));
        m_harness = std::make_unique<StoreWithWorker>(m_server);
        ASSERT_TRUE(m_harness->TickUntil([&] { return m_harness->store->GetMasterIndex() != nullptr; }));
    }
    void TearDown() override { m_harness.reset(); }

    ArchiveStore& Store() { return *m_harness->store; }
    const ArchiveInfo* Archive(uint32_t number) { return m_harness->archives->Get(number); }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return m_harness->TickUntil(done, timeoutMs);
    }

    ContentServerProcess m_server;
    std::unique_ptr<StoreWithWorker> m_harness;
};

}  // namespace mrv::test
