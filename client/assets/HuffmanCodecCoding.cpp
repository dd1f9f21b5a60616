// The chat text codec's tables, encoder and decoder, apart from the archive store that loads
// the code lengths.
#include <algorithm>
#include <array>

#include "client/assets/HuffmanCodec.h"
#include "core/container/Packet.h"
#include "core/text/TextConvert.h"

namespace mrv {

HuffmanCodec::HuffmanCodec(ArchiveStore* store, const ArchiveInfo* archive, const char* name)
    : m_store(store), m_archive(archive), m_name(name ? name : "") {}

// next[n] holds the next free code of length n, left-aligned in 32 bits. Lengths 1, 2, 2 give the
// codes 0, 10, 11 and the tree 2, -1, 4, -2, -3: a positive entry is the node for bit 1, bit 0
// goes to the node right after, and a negative entry is a leaf holding ~symbol. All work is done
// in locals, so refused lengths leave the tables held before untouched.
bool HuffmanCodec::Build(const uint8_t* lengths, size_t count) {
    std::vector<uint32_t> codes(count, 0);
    std::vector<uint32_t> lengthList(count, 0);
    std::vector<int32_t> tree(count, 0);
    // A 0 in tree is both an untouched node and an inner node without a 1 branch; this tells them
    // apart.
    std::vector<bool> inner(count, false);
    std::array<uint32_t, kMaxCodeLength + 1> next{};
    size_t nextNode = 0;
    bool anyCode = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t n = lengths[i];
        if (n > kMaxCodeLength) {
            return false;
        }
        lengthList[i] = n;
        // A length of 0 means the symbol has no code; it would also make the shift below 32 bits
        // wide, which is undefined.
        if (n == 0) {
            continue;
        }
        anyCode = true;
        const uint32_t code = next[n];
        codes[i] = code;
        const uint32_t bit = 1u << (32 - n);
        uint32_t following;
        // The code ends in 1, so its pair is used up and this length goes on from the next shorter
        // one. next[0] stays 0: after lengths 1, 1 a third symbol gets code 0 again and runs into
        // the first leaf.
        if ((code & bit) != 0) {
            following = next[n - 1];
        } else {
            following = code | bit;
            // Shorter lengths about to hand out this same code must move past it, or their code
            // would be a prefix of it. In 1, 2, 2 the first length-2 code moves next[1] from
            // 0x80000000 to 0.
            for (uint32_t j = n - 1; j >= 1; --j) {
                if (next[j] != code) {
                    break;
                }
                const uint32_t bitJ = 1u << (32 - j);
                if ((code & bitJ) != 0) {
                    next[j] = next[j - 1];
                    break;
                }
                next[j] |= bitJ;
            }
        }
        next[n] = following;
        // Longer lengths still waiting at this code would otherwise begin with it.
        for (uint32_t j = n + 1; j <= kMaxCodeLength; ++j) {
            if (next[j] == code) {
                next[j] = following;
            }
        }

        // A path that runs into a leaf, or a leaf on an inner node or another leaf, means the
        // lengths over-fill the code space.
        size_t node = 0;
        for (uint32_t b = 0; b < n; ++b) {
            if (tree[node] < 0) {
                return false;
            }
            inner[node] = true;
            if ((code & (0x80000000u >> b)) != 0) {
                if (tree[node] == 0) {
                    tree[node] = int32_t(nextNode);
                }
                node = size_t(tree[node]);
            } else {
                ++node;
            }
            if (node >= tree.size()) {
                tree.resize(node + 1, 0);
                inner.resize(node + 1, false);
            }
        }
        if (tree[node] != 0 || inner[node]) {
            return false;
        }
        tree[node] = ~int32_t(i);
        nextNode = std::max(nextNode, node + 1);
    }
    if (!anyCode) {
        return false;
    }
    m_codes = std::move(codes);
    m_lengths = std::move(lengthList);
    m_tree = std::move(tree);
    return true;
}

size_t HuffmanCodec::EncodeBytes(PacketT& packet, std::string_view bytes) {
    if (!IsLoaded()) {
        return 0;
    }
    const size_t n = bytes.size();
    if (n > kMaxTextBytes) {
        return 0;
    }
    std::vector<uint8_t> out;
    // A code has at most 32 bits, so four bytes per symbol plus the prefix need no regrowth.
    out.reserve(2 + n * 4);
    if (n < 128) {
        out.push_back(uint8_t(n));
    } else {
        // The top bit marks the two-byte form: 300 becomes 0x81 0x2C, and DecodeLoaded gets 0x812C
        // - 0x8000 = 300 back.
        out.push_back(uint8_t(((n + 0x8000) >> 8) & 0xFF));
        out.push_back(uint8_t(n & 0xFF));
    }
    const size_t prefix = out.size();
    uint64_t bitPosition = 0;
    for (const char c : bytes) {
        const uint8_t symbol = uint8_t(c);
        if (symbol >= m_codes.size()) {
            continue;
        }
        const uint32_t code = m_codes[symbol];
        const uint32_t length = m_lengths[symbol];
        for (uint32_t b = 0; b < length; ++b, ++bitPosition) {
            const size_t at = prefix + size_t(bitPosition >> 3);
            if (at >= out.size()) {
                out.push_back(0);
            }
            // Bits go out highest first and the last byte is padded with zeros: under the codes 0,
            // 10, 11 the symbols 0, 1, 2 give 01011000, or 0x58.
            if ((code & (0x80000000u >> b)) != 0) {
                out[at] |= uint8_t(0x80u >> (bitPosition & 7));
            }
        }
    }
    if (packet.position > packet.Size() || packet.Remaining() < out.size()) {
        return 0;
    }
    packet.WriteBytes(out.data(), out.size());
    return out.size();
}

bool HuffmanCodec::DecodeLoaded(std::string& text, PacketT& packet) const {
    if (!IsLoaded()) {
        return false;
    }
    const size_t size = packet.Size();
    // Reading moves this copy only; packet.position changes once the whole message is decoded.
    size_t at = packet.position < size ? size_t(packet.position) : size;
    const uint8_t* data = packet.Data();
    if (at >= size) {
        return false;
    }
    size_t count = data[at++];
    if ((count & 0x80) != 0) {
        if (at >= size) {
            return false;
        }
        count = ((count << 8) | data[at++]) - 0x8000;
    }
    std::vector<uint8_t> decoded;
    decoded.reserve(count);
    size_t node = 0;
    while (decoded.size() < count) {
        if (at >= size) {
            return false;
        }
        const uint8_t byte = data[at++];
        // Stops at the last symbol, since padding bits in the final byte could decode as more.
        for (int bit = 7; bit >= 0 && decoded.size() < count; --bit) {
            if ((byte >> bit) & 1) {
                const int32_t to = m_tree[node];
                if (to <= 0) {
                    return false;
                }
                node = size_t(to);
            } else {
                ++node;
            }
            if (node >= m_tree.size()) {
                return false;
            }
            if (m_tree[node] < 0) {
                decoded.push_back(uint8_t(~m_tree[node]));
                node = 0;
            }
        }
    }
    DecodeCp1252ToUtf8(decoded.data(), decoded.size(), text);
    packet.position = at;
    return true;
}

}  // namespace mrv
