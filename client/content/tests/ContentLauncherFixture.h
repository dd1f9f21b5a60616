// A client application connected to the fake launcher, with a temporary HOME, the loopback
// content server and a store over it: the launcher's view of the disk cache's work. The fake
// launcher logs every client message as "client <opcode> <version> <payload hex>".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/tests/LauncherSupport.h"
#include "client/content/tests/DiskCacheTestSupport.h"

namespace mrv::test {

// One client message as the fake launcher logged it.
struct LauncherMessage {
    int opcode = -1;
    std::string payload;  // bytes
};

inline LauncherMessage ParseLauncherLine(const std::string& line)
{
    LauncherMessage m;
    char hex[8192] = {};
    int version = 0;
    if (std::sscanf(line.c_str(), "client %d %d %8191s", &m.opcode, &version, hex) < 2) {
        m.opcode = -1;
        return m;
    }
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
        m.payload += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
    }
    return m;
}

// The zero-terminated texts of a payload from offset on.
inline std::vector<std::string> TextsOf(const std::string& payload, size_t offset = 0)
{
    std::vector<std::string> texts;
    std::string current;
    for (size_t i = offset; i < payload.size(); ++i) {
        if (payload[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current += payload[i];
        }
    }
    return texts;
}

class ContentLauncherFixture : public LauncherFixture {
protected:
    void SetUp() override
    {
        m_home = UseScratchHome();
        m_cacheFolder = GetCacheFolder().c_str();
        m_setDir = CacheSetDir(m_home);
        LauncherFixture::SetUp();
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, m_keys,
                                      error))
            << error;
        ASSERT_TRUE(m_server.Start(MRV_CONTENT_STANDARD_DIR));
    }
    void TearDown() override
    {
        m_store.reset();
        UnregisterArchives();
        LauncherFixture::TearDown();
        m_server.Stop();
        RunCommand("rm -rf '" + m_home + "'");
    }

    void NewStore(const Array<uint8_t>* mask)
    {
        if (mask != nullptr) m_mask = *mask;
        ArchiveList& list = RegisterArchives(mask != nullptr ? &m_mask : nullptr, TextureCompressionSupport{});
        m_store = std::make_unique<DiskStoreHarness>(m_server, list, m_keys.masterIndex, LanguageTable::Get(0));
        ASSERT_TRUE(m_store->WaitForMasterIndex());
    }
    // Waits until the cache thread has written what it was given, then ends the store.
    void FinishStore()
    {
        EXPECT_TRUE(m_store->PumpUntil([&] { return m_store->Cache().QueueLength() == 0; }));
        m_store->PumpUntil([] { return false; }, 300);
        m_store.reset();
        UnregisterArchives();
    }
    // Client messages logged by the launcher until want() holds for the list (bounded).
    bool CollectMessages(std::vector<LauncherMessage>& out, const std::function<bool()>& want, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!want()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            const std::string line = launcher.ReadLine(100);
            if (!line.empty()) out.push_back(ParseLauncherLine(line));
        }
        return true;
    }
    static size_t CountOpcode(const std::vector<LauncherMessage>& messages, int opcode)
    {
        size_t n = 0;
        for (const LauncherMessage& m : messages) n += m.opcode == opcode ? 1 : 0;
        return n;
    }
    std::string File(const std::string& dir, uint32_t a) const { return dir + "/kv5-" + std::to_string(a) + ".kcache"; }
    std::string CheckRows(const std::string& file, uint32_t archive)
    {
        const ArchiveInfo* info = GetArchiveInfo(archive);
        const int form = info != nullptr ? info->storageForm : (archive == 8 || archive == 47 ? 2 : 1);
        int status = -1;
        return RunPython(m_home, kCheckCacheRows,
                         file + " " + MRV_CONTENT_STANDARD_DIR + " " + std::to_string(archive) + " " +
                             std::to_string(form) + " 2>&1",
                         &status);
    }

    std::string m_home;
    std::string m_cacheFolder;
    std::string m_setDir;
    PublicKeys m_keys;
    ContentServer m_server;
    Array<uint8_t> m_mask;
    std::unique_ptr<DiskStoreHarness> m_store;
};

}  // namespace mrv::test
