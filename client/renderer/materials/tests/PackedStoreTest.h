// A materials suite over the real archive store and content worker, fed by the loopback
// content server from archives the content packer wrote from a manifest, on a GL device.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

template <std::string (*Manifest)()>
class PackedStoreTest : public MaterialsDeviceTest {
protected:
    void SetUp() override
    {
        MaterialsDeviceTest::SetUp();
        s_device->m_videoMemoryLevel = 4;  // pages of 4096, as llvmpipe reports
        std::string log;
        root = PackManifest(Manifest(), &log);
        ASSERT_FALSE(root.empty()) << log;
        ASSERT_TRUE(server.Start({}, root));
        harness = std::make_unique<StoreWithWorker>(server);
    }
    void TearDown() override
    {
        harness.reset();
        if (!root.empty()) std::filesystem::remove_all(std::filesystem::path(root).parent_path());
    }
    const ArchiveInfo* Archive(uint32_t number) { return harness->archives->Get(number); }
    // python3 SCRIPT ARGS... from this folder's tests.
    static std::string Python(const std::string& script, const std::string& args)
    {
        return RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/" + script + " " + args);
    }
    static std::vector<uint8_t> FromHex(const std::string& hex)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return out;
    }

    std::string root;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
};

}  // namespace mrv::test
