// Master index decoding and its signature check.
#include "client/content/MasterIndex.h"

#include <cstring>

#include "client/content/ContentTypes.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/crypto/Whirlpool.h"

namespace mrv {

namespace {

// Byte 0 of the container is not looked at here; the big-endian length sits at offsets 1 to 4 and
// the payload starts at 5.
constexpr size_t kHeader = 5;
constexpr size_t kSignedDigestBytes = 1 + Whirlpool::kDigestBytes;

uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

// The entries are cleared first and assigned only by the last statement, so every early return
// leaves the index without entries.
void DecodeMasterIndex(MasterIndex& index, const BigInt& exponent, const BigInt& modulus, const PacketT& bytes)
{
    index.entries.clear();
    index.lastArchive = -1;
    const uint8_t* data = bytes.Data();
    const size_t size = bytes.Size();
    // Asks for one payload byte besides the header, since the count byte is read before the length
    // is checked.
    if (size < kHeader + 1) {
        return;
    }
    const uint64_t length = Load32(data + 1);
    const uint8_t* payload = data + kHeader;
    const uint32_t archives = payload[0];
    // Set ahead of the checks, so it stays when one of them fails; a count of 0 gives -1.
    index.lastArchive = int32_t(archives) - 1;
    // Three archives give 1 + 80 * 3 = 241 signed bytes; the rest of the payload is the signature.
    const uint64_t signedBytes = 1 + uint64_t(MasterIndexEntry::kSize) * archives;
    // The second test also keeps length - signedBytes from wrapping below.
    if (length > size - kHeader || length < signedBytes) {
        return;
    }
    uint8_t digest[Whirlpool::kDigestBytes];
    Whirlpool::Digest(payload, size_t(signedBytes), digest);

    BigInt signature;
    signature.SetBytes(payload + signedBytes, size_t(length - signedBytes));
    // A signature at or above the modulus is not one the key made.
    if (signature.Compare(modulus) >= 0) {
        return;
    }
    BigInt message;
    if (!BigInt::ExpMod(message, signature, exponent, modulus)) {
        return;
    }
    const std::vector<uint8_t> m = message.ToBytes();
    // The size is tested first so that 64 bytes follow m.data() + 1.
    if (m.size() != kSignedDigestBytes || std::memcmp(m.data() + 1, digest, sizeof(digest)) != 0) {
        return;
    }
    // Filled separately, so that a bad slot count in a later entry discards the earlier ones too.
    std::vector<std::unique_ptr<MasterIndexEntry>> entries;
    entries.reserve(archives);
    for (uint32_t k = 0; k < archives; ++k) {
        const uint8_t* at = payload + 1 + size_t(MasterIndexEntry::kSize) * k;
        auto entry = std::make_unique<MasterIndexEntry>();
        entry->crc = Load32(at);
        entry->version = Load32(at + 4);
        entry->groupSlots = Load32(at + 8);
        entry->archiveSize = Load32(at + 12);
        if (entry->groupSlots >= kGroupIdLimit) {
            return;
        }
        (void)entry->digest.Resize(Whirlpool::kDigestBytes, kArrayReallocate | kArrayNoZero);
        std::memcpy(entry->digest.Data(), at + 16, Whirlpool::kDigestBytes);
        entries.push_back(std::move(entry));
    }
    index.entries = std::move(entries);
}

void DecodeMasterIndex(MasterIndex& index, const RsaPublicKey& key, const PacketT& bytes)
{
    DecodeMasterIndex(index, key.exponent, key.modulus, bytes);
}

}  // namespace mrv
