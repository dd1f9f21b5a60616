// The chat text codec: its code table is the archive file it names ("huffman"), loaded from
// the archive store; the coding tables are built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveStore;
struct ArchiveInfo;
class PacketT;

class HuffmanCodec {
public:
    static constexpr const char* kFileName = "huffman";

    HuffmanCodec(ArchiveStore* store, const ArchiveInfo* archive, const char* name);

    // Loads the code table when it is missing: Ready once it is there, Pending while the
    // archive's index or the file is on its way (a later call goes on), Missing without a
    // store, an archive or a group of that name.
    const ArchiveStatus* Load();
    bool IsLoaded() const { return m_table != nullptr; }
    const std::string& Name() const { return m_name; }
    // The file's bytes as loaded.
    const std::shared_ptr<PacketT>& Table() const { return m_table; }

private:
    ArchiveStore* m_store;
    const ArchiveInfo* m_archive;
    std::string m_name;
    std::shared_ptr<PacketT> m_table;
    std::vector<uint32_t> m_codes;
    std::vector<int32_t> m_tree;
};

}  // namespace mrv
