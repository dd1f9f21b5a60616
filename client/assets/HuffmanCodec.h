// The chat text codec: its code table is the archive file it names ("huffman"), loaded from
// the archive store; the codes and the decode tree are built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveStore;
struct ArchiveInfo;
class PacketT;

class HuffmanCodec {
public:
    static constexpr const char* kFileName = "huffman";
    static constexpr uint32_t kMaxCodeLength = 32;
    // The two-byte length prefix carries counts up to this.
    static constexpr size_t kMaxTextBytes = 32767;

    HuffmanCodec(ArchiveStore* store, const ArchiveInfo* archive, const char* name);

    // Loads the code table when it is missing: Ready once it is there, Pending while the
    // archive's index or the file is on its way (a later call goes on), Missing without a
    // store, an archive or a group of that name, or when a code length is above 32.
    const ArchiveStatus* Load();
    bool IsLoaded() const { return !m_codes.empty(); }
    const std::string& Name() const { return m_name; }
    // The file's bytes as loaded.
    const std::shared_ptr<PacketT>& Table() const { return m_table; }

    // Builds codes and tree from code lengths, one byte per symbol. False (nothing kept) when
    // a length is above 32 or the lengths do not form a prefix code the tree can hold.
    bool Build(const uint8_t* lengths, size_t count);

    // Appends the length prefix and the bit stream of the UTF-8 text, in code page 1252, at
    // the packet's write position; returns the bytes written. 0 and nothing written when the
    // table is not loaded, the text has 32768 bytes or more, or the packet has no room.
    size_t Encode(PacketT& packet, std::string_view text);
    // The same for a text already in code page 1252, with the tables held (0 without).
    size_t EncodeBytes(PacketT& packet, std::string_view cp1252);
    // Reads one message at the packet's read position into text (UTF-8) and moves past it.
    // False, with text and position unchanged, when the table is not loaded, the prefix or
    // the stream ends early, or the stream leaves the tree.
    bool Decode(std::string& text, PacketT& packet);
    // The same with the tables held, never loading (false without).
    bool DecodeLoaded(std::string& text, PacketT& packet) const;

    const std::vector<uint32_t>& Codes() const { return m_codes; }
    const std::vector<uint32_t>& Lengths() const { return m_lengths; }
    const std::vector<int32_t>& Tree() const { return m_tree; }

private:
    ArchiveStore* m_store;
    const ArchiveInfo* m_archive;
    std::string m_name;
    std::shared_ptr<PacketT> m_table;
    std::vector<uint32_t> m_codes;
    std::vector<uint32_t> m_lengths;
    std::vector<int32_t> m_tree;
};

}  // namespace mrv
