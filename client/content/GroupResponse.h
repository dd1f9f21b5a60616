// The decode path of a received group: CRC-32, the optional Whirlpool digest, decompression,
// the split of multi-file groups and image-list conversion, ending in the one result message
// the archive store applies.
#pragma once

#include <cstdint>
#include <memory>

#include "client/content/ContentTypes.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

class WorkerThread;

// What the worker expects of one group response (built from the store's request).
struct GroupExpectation {
    enum : uint8_t {
        kCheckDigest = 1,    // compare the Whirlpool digest
        kKeepContainer = 2,  // the cache keeps the container as received
    };
    static constexpr uint32_t kSizeWithoutDigest = 11;
    static constexpr uint32_t kSizeWithDigest = 75;

    uint32_t fileCount = 0;
    uint8_t contentKind = 0;
    uint8_t viaHttp = 0;
    uint32_t crc = 0;
    uint8_t checkFlags = 0;
    uint8_t digest[64] = {};

    bool checkDigest() const { return (checkFlags & kCheckDigest) != 0; }
    bool keepContainer() const { return (checkFlags & kKeepContainer) != 0; }

    // 11 bytes, or 75 with the digest, at the packet's position.
    bool Write(PacketT& packet) const;
    // False for a record cut short.
    bool Read(PacketT& packet);
};

// Message kind of a group result, from the worker to the store.
constexpr uint8_t kGroupResultMessage = 30;

// The parsed form of a group result message (what the store reads).
struct GroupResultMessage {
    uint8_t archive = 0;
    uint32_t groupId = 0;
    bool urgent = false;
    ResultCode code = ResultCode::DecodeFailed;
    int blobCount = 0;
    Array<uint8_t> cacheBlob;   // what the disk cache stores
    Array<uint8_t> memoryBlob;  // what the in-memory cache keeps (urgent requests only)

    // Reads a whole message from position 0; false when it is not one.
    bool Read(PacketT& message);
};

// Builds the failure form (8 bytes; 1, 2, 5 or the worker's own 6).
std::shared_ptr<PacketT> MakeGroupFailure(uint8_t archive, uint32_t groupId, bool urgent, ResultCode code);

// Runs the decode path on a response (container and its two-byte trailer) and returns the one
// result message, or null for a response shorter than 3 bytes. receivedBytes, when given, grows
// by the response size once its CRC has matched. A cut expectation record fails with code 5.
std::shared_ptr<PacketT> BuildGroupResult(uint8_t archive, uint32_t groupId, const Array<uint8_t>& response,
                                          PacketT& expectation, bool urgent, uint64_t* receivedBytes);

// The worker's decode callback: BuildGroupResult, the message handed to the main thread
// through the worker's registry (code 5 for a response shorter than 3 bytes, so every response
// is answered). Runs on the worker's thread.
void DecodeGroupResponse(WorkerThread& worker, uint64_t& receivedGroupBytes, uint8_t archive, uint32_t groupId,
                         const Array<uint8_t>& response, PacketT& expectation, bool urgent);

}  // namespace mrv
