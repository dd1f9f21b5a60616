// The group decode path and the result message layouts.
#include "client/content/GroupResponse.h"

#include <cstring>

#include "client/content/Container.h"
#include "client/content/ImageList.h"
#include "client/content/MultiFileGroup.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "core/thread/WorkerThread.h"

namespace mrv {

namespace {

// Turns one received response into one result message, and parses that message again on the
// store's side. BuildGroupResult reads the expectation record first, because it holds the CRC,
// digest, file count and flags that steer the rest. The checks run on the bytes as received; only
// then is the container decoded, split into files and converted as an image list. Each failure
// ends the path with a message that has a code and no blobs. DecodeGroupResponse posts the outcome
// to the main thread.
constexpr size_t kTrailerBytes = 2;
// Kind, archive, urgent flag and code take a byte each and the group id four: 8 bytes.
constexpr size_t kResultHeader = 8;

// A null blob is left out entirely, while an empty one is still written as a length of 0. The
// reader counts blobs by the bytes that remain, so this difference decides its blobCount. Both
// pointers may name the same array, which is then written twice.
std::shared_ptr<PacketT> MakeResult(uint8_t archive, uint32_t groupId, bool urgent, ResultCode code,
                                    const Array<uint8_t>* first, const Array<uint8_t>* second)
{
    size_t size = kResultHeader;
    for (const Array<uint8_t>* blob : {first, second}) {
        if (blob != nullptr) {
            size += 4 + blob->Count();
        }
    }
    auto message = std::make_shared<PacketT>(size);
    (void)message->WriteU8(kGroupResultMessage);
    (void)message->WriteU8(archive);
    (void)message->WriteU32(groupId);
    (void)message->WriteU8(urgent ? 1 : 0);
    (void)message->WriteU8(uint8_t(code));
    for (const Array<uint8_t>* blob : {first, second}) {
        if (blob != nullptr) {
            (void)message->WriteU32(uint32_t(blob->Count()));
            (void)message->WriteBytes(blob->Data(), blob->Count());
        }
    }
    message->position = 0;
    return message;
}

bool ReadBlob(PacketT& message, Array<uint8_t>& blob)
{
    const uint32_t size = message.ReadU32();
    // Checked before the resize, so a false length cannot ask for more memory than the message
    // itself holds.
    if (message.Failed() || size > message.Remaining()) {
        return false;
    }
    if (!blob.Resize(size, kArrayReallocate | kArrayNoZero)) {
        return false;
    }
    return message.ReadBytes(blob.Data(), size);
}

}  // namespace

bool GroupExpectation::Write(PacketT& packet) const
{
    // The fields take 4 + 1 + 1 + 4 + 1 = 11 bytes, and the 64-byte digest brings that to 75. Read
    // must keep the same order.
    bool ok = packet.WriteU32(fileCount) && packet.WriteU8(contentKind) && packet.WriteU8(viaHttp) &&
              packet.WriteU32(crc) && packet.WriteU8(checkFlags);
    if (ok && checkDigest()) {
        ok = packet.WriteBytes(digest, sizeof(digest));
    }
    return ok;
}

bool GroupExpectation::Read(PacketT& packet)
{
    fileCount = packet.ReadU32();
    contentKind = packet.ReadU8();
    viaHttp = packet.ReadU8();
    crc = packet.ReadU32();
    checkFlags = packet.ReadU8();
    // Whether a digest follows is known only from the flags just read; the failure test keeps a
    // cut record from being taken for one that has a digest.
    if (!packet.Failed() && checkDigest()) {
        (void)packet.ReadBytes(digest, sizeof(digest));
    }
    return !packet.Failed();
}

// Fields are filled in as they are read, so they mean something only when this returns true. Old
// blobs are emptied first, which lets one object read several messages.
bool GroupResultMessage::Read(PacketT& message)
{
    message.position = 0;
    message.ClearFailure();
    if (message.ReadU8() != kGroupResultMessage) {
        return false;
    }
    archive = message.ReadU8();
    groupId = message.ReadU32();
    urgent = message.ReadU8() != 0;
    code = ResultCode(message.ReadU8());
    blobCount = 0;
    (void)cacheBlob.Resize(0, kArrayReallocate);
    (void)memoryBlob.Resize(0, kArrayReallocate);
    if (message.Failed()) {
        return false;
    }
    if (message.Remaining() != 0) {
        if (!ReadBlob(message, cacheBlob)) {
            return false;
        }
        blobCount = 1;
    }
    if (message.Remaining() != 0) {
        if (!ReadBlob(message, memoryBlob)) {
            return false;
        }
        blobCount = 2;
    }
    // Bytes left after the second blob make the message invalid.
    return message.Remaining() == 0;
}

std::shared_ptr<PacketT> MakeGroupFailure(uint8_t archive, uint32_t groupId, bool urgent, ResultCode code)
{
    return MakeResult(archive, groupId, urgent, code, nullptr, nullptr);
}

std::shared_ptr<PacketT> BuildGroupResult(uint8_t archive, uint32_t groupId, const Array<uint8_t>& response,
                                          PacketT& expectation, bool urgent, uint64_t* receivedBytes)
{
    const size_t size = response.Count();
    // Also keeps the subtraction of the trailer below from wrapping around; at least one byte is
    // left for the checks.
    if (size < 3) {
        return nullptr;
    }
    GroupExpectation expect;
    // Reads from the record's current position and moves it on, so the caller must pass it
    // positioned at the start of the record.
    if (!expect.Read(expectation)) {
        return MakeGroupFailure(archive, groupId, urgent, ResultCode::DecodeFailed);
    }
    // The two trailing bytes are covered by nothing.
    const size_t covered = size - kTrailerBytes;
    if (Crc32Update(response.Data(), covered, 0xFFFFFFFFu) != expect.crc) {
        return MakeGroupFailure(archive, groupId, urgent, ResultCode::CrcMismatch);
    }
    // Counted here, so a response that later fails its digest or decoding still adds its full
    // size, trailer included.
    if (receivedBytes != nullptr) {
        *receivedBytes += size;
    }
    if (expect.checkDigest()) {
        uint8_t digest[Whirlpool::kDigestBytes];
        Whirlpool::Digest(response.Data(), covered, digest);
        if (std::memcmp(digest, expect.digest, sizeof(digest)) != 0) {
            return MakeGroupFailure(archive, groupId, urgent, ResultCode::DigestMismatch);
        }
    }
    const bool imageList = expect.contentKind == kContentKindImageList;

    // A prefetch kept as a container skips decoding, so Success here vouches only for the CRC and
    // any requested digest. The blob is the whole response with its two trailing bytes.
    if (!urgent && expect.keepContainer()) {
        return MakeResult(archive, groupId, false, ResultCode::Success, &response, nullptr);
    }

    PacketT decoded;
    int32_t failed = 0;
    DecodeContainer(decoded, response.Data(), response.Count(), failed);
    if (failed != 0) {
        return MakeGroupFailure(archive, groupId, urgent, ResultCode::DecodeFailed);
    }
    // A file count of 0 or 1 leaves the decoded bytes as they are.
    if (expect.fileCount > 1) {
        PacketT split;
        if (!SplitGroupIntoFiles(split, decoded, uint32_t(decoded.Size()), expect.fileCount)) {
            return MakeGroupFailure(archive, groupId, urgent, ResultCode::DecodeFailed);
        }
        decoded.bytes = std::move(split.bytes);
    }
    // Urgent multi-file groups are never converted; prefetches are, after the split.
    if (imageList && (!urgent || expect.fileCount <= 1)) {
        // Only Invalid fails the group; a Stopped conversion goes on as Success with the block as
        // far as it was written.
        if (ConvertImageList(decoded) == ImageListResult::Invalid) {
            return MakeGroupFailure(archive, groupId, urgent, ResultCode::DecodeFailed);
        }
    }
    // A prefetch carries just the cache blob, so the reader sees a blobCount of 1 and an empty
    // memoryBlob.
    if (!urgent) {
        return MakeResult(archive, groupId, false, ResultCode::Success, &decoded.bytes, nullptr);
    }
    // The converted image block is both blobs whatever keepContainer says.
    const bool keepReceived = expect.keepContainer() && !(imageList && expect.fileCount <= 1);
    // The first blob becomes cacheBlob and the second memoryBlob. For an urgent single-file group
    // with keepContainer that is no image list, the cache gets the received bytes and memory the
    // decoded ones.
    return MakeResult(archive, groupId, true, ResultCode::Success, keepReceived ? &response : &decoded.bytes,
                      &decoded.bytes);
}

void DecodeGroupResponse(WorkerThread& worker, uint64_t& receivedGroupBytes, uint8_t archive, uint32_t groupId,
                         const Array<uint8_t>& response, PacketT& expectation, bool urgent)
{
    std::shared_ptr<PacketT> message =
        BuildGroupResult(archive, groupId, response, expectation, urgent, &receivedGroupBytes);
    if (message == nullptr) {
        // The store waits for one answer per request: a response too short to hold a container
        // (an empty HTTP body) fails decoding instead of going unanswered.
        message = MakeGroupFailure(archive, groupId, urgent, ResultCode::DecodeFailed);
    }
    worker.PostToMainThread(std::move(message));
}

}  // namespace mrv
