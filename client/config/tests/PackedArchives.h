// Content for the definition-list tests: archives packed by the content packer from a
// manifest, and a source that serves them the way the archive store answers (Ready, Pending
// for a group held back, Missing for one it lacks), decoding the packer's containers, indexes
// and split groups with the client's own content decoders. Every group and file request is
// logged as "A/G" or "A/G/F".
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/config/ArchiveSource.h"
#include "client/content/Container.h"
#include "client/content/MultiFileGroup.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

inline std::string ReadFileString(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packs the manifest into a new folder; empty on failure (the packer's output in log).
inline std::string PackManifest(const std::string& manifestJson, std::string* log = nullptr)
{
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_deflists");
    if (dir.empty()) return std::string();
    std::ofstream(dir + "/manifest.json") << manifestJson;
    int status = 0;
    const std::string out = RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " +
                                           MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + "/out 2>&1",
                                       &status);
    if (log != nullptr) *log = out;
    return status == 0 ? dir + "/out" : std::string();
}

// A suite over the archives one manifest packs to, packed once for the suite into s_root
// (empty when the packing failed).
template <std::string (*Manifest)()>
class PackedManifestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        s_root = PackManifest(Manifest(), &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }

    static inline std::string s_root;
};

inline PacketT PacketOfString(const std::string& bytes)
{
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

// Index bytes written by hand from the index format (format 7, no names, digests, extra words
// or lengths): the (group id, file count) entries in the order given, ids as deltas from the
// entry before, each group's files numbered from 0 with no gaps. A repeated id is a delta of 0.
inline std::string IndexListing(const std::vector<std::pair<uint32_t, uint32_t>>& groups)
{
    std::string out;
    auto u8 = [&](uint32_t v) { out.push_back(char(v & 0xFF)); };
    auto u16 = [&](uint32_t v) { u8(v >> 8); u8(v); };
    auto u32 = [&](uint32_t v) { u16(v >> 16); u16(v); };
    u8(7);
    u32(1);  // data version
    u8(0);   // flags
    u16(uint32_t(groups.size()));
    uint32_t previous = 0;
    for (const auto& [id, files] : groups) {
        u16(id - previous);
        previous = id;
    }
    for (size_t i = 0; i < groups.size(); ++i) u32(0);  // CRCs
    for (size_t i = 0; i < groups.size(); ++i) u32(1);  // versions
    for (const auto& [id, files] : groups) u16(files);
    for (const auto& [id, files] : groups) {
        for (uint32_t f = 0; f < files; ++f) u16(f == 0 ? 0 : 1);
    }
    return out;
}

class PackedArchiveSource final : public ArchiveSource {
public:
    explicit PackedArchiveSource(std::string root) : m_root(std::move(root)) {}

    // The index stays unloaded (Pending) for this many RequestIndex calls.
    int indexDelay = 0;
    // Groups answered Pending ("A/G"), and groups answered Missing although the index lists them.
    std::set<std::string> held;
    std::set<std::string> lacking;
    std::vector<std::string> log;

    const ArchiveStatus* RequestIndex(const ArchiveInfo& archive) override
    {
        if (IsIndexReady(archive)) return ArchiveStatus::Ready;
        ++m_indexRequests;
        if (m_indexRequests <= indexDelay) return ArchiveStatus::Pending;
        LoadIndex(archive.number);
        return IsIndexReady(archive) ? ArchiveStatus::Ready : ArchiveStatus::Pending;
    }
    bool IsIndexReady(const ArchiveInfo& archive) override
    {
        auto it = m_indexes.find(archive.number);
        return it != m_indexes.end() && it->second.IsLoaded();
    }
    const ArchiveIndex& GetIndex(const ArchiveInfo& archive) override
    {
        static const ArchiveIndex empty;
        auto it = m_indexes.find(archive.number);
        return it != m_indexes.end() ? it->second : empty;
    }
    // Loads the index at once (lists are made only once it is ready).
    void LoadIndex(uint32_t archive)
    {
        const std::string bytes = ReadFileString(m_root + "/index/" + std::to_string(archive) + ".bin");
        PacketT container = PacketOfString(bytes);
        PacketT data;
        int32_t failed = 1;
        DecodeContainer(data, container, failed);
        if (failed != 0) return;
        ArchiveIndex index;
        ArchiveIndex::Decode(index, data, false);
        m_indexes[archive] = std::move(index);
    }

    // Replaces the archive's index by one decoded from the given index bytes (no container);
    // the groups are still served from the packed folder.
    void UseIndex(uint32_t archive, const std::string& bytes)
    {
        PacketT data = PacketOfString(bytes);
        ArchiveIndex index;
        ArchiveIndex::Decode(index, data, false);
        m_indexes[archive] = std::move(index);
    }

    const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                  const RequestClass*, bool, bool) override
    {
        const std::string key = Key(archive.number, group);
        log.push_back(key);
        return LoadGroup(out, archive, group);
    }

    const ArchiveStatus* GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                 uint32_t file, const RequestClass*, bool) override
    {
        log.push_back(Key(archive.number, group) + "/" + std::to_string(file));
        const ArchiveIndex& index = GetIndex(archive);
        if (!index.HasFile(group, file)) return ArchiveStatus::Missing;
        std::shared_ptr<PacketT> bytes;
        const ArchiveStatus* status = LoadGroup(bytes, archive, group);
        if (status != ArchiveStatus::Ready) return status;
        uint32_t files = 0;
        out = std::make_shared<PacketT>();
        if (index.GetGroupFileCount(group, files) && files == 1) {
            out->bytes = bytes->bytes;
            out->position = 0;
            return ArchiveStatus::Ready;
        }
        if (!ArchiveGroup::CopyFile(*out, *bytes, index.GetFileSlot(group, file))) {
            out.reset();
            return ArchiveStatus::Missing;
        }
        return ArchiveStatus::Ready;
    }

    // Requests logged for a key ("A/G" or "A/G/F").
    size_t Count(const std::string& key) const
    {
        size_t n = 0;
        for (const auto& k : log) n += k == key ? 1 : 0;
        return n;
    }
    static std::string Key(uint32_t archive, uint32_t group) { return std::to_string(archive) + "/" + std::to_string(group); }

private:
    const ArchiveStatus* LoadGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group)
    {
        const std::string key = Key(archive.number, group);
        if (held.count(key) != 0) return ArchiveStatus::Pending;
        if (lacking.count(key) != 0 || !GetIndex(archive).HasGroup(group)) return ArchiveStatus::Missing;
        const std::string bytes = ReadFileString(m_root + "/group/" + key + ".bin");
        PacketT container = PacketOfString(bytes);
        PacketT data;
        int32_t failed = 1;
        DecodeContainer(data, container, failed);
        if (failed != 0) return ArchiveStatus::Missing;
        out = std::make_shared<PacketT>();
        uint32_t files = 0;
        if (GetIndex(archive).GetGroupFileCount(group, files) && files > 1) {
            // The store keeps a multi-file group split into its offset-table layout.
            if (!SplitGroupIntoFiles(*out, data, uint32_t(data.Size()), files)) {
                out.reset();
                return ArchiveStatus::Missing;
            }
        } else {
            *out = std::move(data);
        }
        out->position = 0;
        return ArchiveStatus::Ready;
    }

    std::string m_root;
    int m_indexRequests = 0;
    std::map<uint32_t, ArchiveIndex> m_indexes;
};

}  // namespace mrv::test
