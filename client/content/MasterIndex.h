// The signed master index: per archive the CRC-32, version and Whirlpool digest of its index
// container, its group slot count and size, all signed with RSA over their Whirlpool digest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/Array.h"
#include "core/container/Packet.h"
#include "core/crypto/BigInt.h"

namespace mrv {

struct RsaPublicKey;

struct MasterIndexEntry {
    static constexpr uint32_t kSize = 80;

    uint32_t crc = 0;
    uint32_t version = 0;
    Array<uint8_t> digest;  // 64 bytes
    uint32_t groupSlots = 0;
    uint32_t archiveSize = 0;
};

struct MasterIndex {
    int32_t lastArchive = -1;  // archive count - 1, also when the check failed
    // One per archive 0..lastArchive when the signature holds; none at all otherwise.
    std::vector<std::unique_ptr<MasterIndexEntry>> entries;

    // The archive's entry, or null.
    const MasterIndexEntry* GetEntry(uint32_t archive) const
    {
        return archive < entries.size() ? entries[archive].get() : nullptr;
    }
};

// Decodes the master-index container in bytes (from its start) and keeps the entries only when
// the signature block, raised to the exponent modulo the modulus, is a 65-byte number whose
// last 64 bytes are the Whirlpool digest of the count byte and the entries. A payload that
// does not hold the entries, a signature not below the modulus, or a group slot count from
// 2^24 up also leaves no entries.
void DecodeMasterIndex(MasterIndex& index, const BigInt& exponent, const BigInt& modulus, const PacketT& bytes);
void DecodeMasterIndex(MasterIndex& index, const RsaPublicKey& key, const PacketT& bytes);

}  // namespace mrv
