// Container decoding over zlib (raw deflate), libbz2 and liblzma (raw LZMA1 with a known size).
#include "client/content/Container.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "client/content/ContentTypes.h"

namespace mrv {

namespace {

constexpr size_t kGzipHeader = 10;
constexpr size_t kGzipTrailer = 8;
constexpr size_t kLzmaProperties = 5;

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as a plain
// int would run into the sign bit. Bytes 00 00 01 02 give 258.
uint32_t ReadBigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Skips a header of exactly ten bytes and inflates what lies between it and the trailer. A member
// with optional header fields, such as a file name, does not fit this layout.
bool Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    if (inSize < kGzipHeader + kGzipTrailer || in[0] != 0x1F || in[1] != 0x8B) {
        return false;
    }
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Negative window bits make zlib expect raw deflate with no header or trailer of its own; 15
    // allows the full 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) {
        return false;
    }
    uint8_t spare;
    // Cannot wrap, as at least 18 bytes were required above. An input of 50 bytes leaves 32 of
    // deflate data.
    const size_t deflateBytes = inSize - kGzipHeader - kGzipTrailer;
    z.next_in = const_cast<Bytef*>(in + kGzipHeader);
    z.avail_in = static_cast<uInt>(deflateBytes);
    // zlib refuses a null output pointer even when there is no room to write, so an empty result
    // still needs an address.
    z.next_out = outSize != 0 ? out : &spare;
    z.avail_out = static_cast<uInt>(outSize);
    // One call is enough because all input and all output room are present. With 100 bytes
    // declared, a stream of 120 runs out of room and one of 80 ends with total_out at 80; both are
    // refused.
    const int result = inflate(&z, Z_FINISH);
    // The deflate data must end exactly where the trailer begins and fill the output exactly.
    const bool ok = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == outSize;
    inflateEnd(&z);
    return ok;
}

bool Bunzip(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    bz_stream b;
    std::memset(&b, 0, sizeof(b));
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
        return false;
    }
    char spare;
    b.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    b.avail_in = static_cast<unsigned>(inSize);
    b.next_out = outSize != 0 ? reinterpret_cast<char*>(out) : &spare;
    b.avail_out = static_cast<unsigned>(outSize);
    int result = BZ_OK;
    // bzip2 answers BZ_OK for a truncated stream as well, so the return code alone would not end
    // this loop. When neither count moves, the loop stops with BZ_OK still in result, and the
    // check for BZ_STREAM_END below turns that into a failure.
    for (;;) {
        const unsigned inBefore = b.avail_in;
        const unsigned outBefore = b.avail_out;
        result = BZ2_bzDecompress(&b);
        // Plain progress goes on; a call that moves nothing would repeat for ever.
        if (result != BZ_OK || (b.avail_in == inBefore && b.avail_out == outBefore)) {
            break;
        }
    }
    const uint64_t produced = (uint64_t(b.total_out_hi32) << 32) | b.total_out_lo32;
    BZ2_bzDecompressEnd(&b);
    // A stream that ends short of the declared size fails like gzip.
    return result == BZ_STREAM_END && produced == outSize;
}

// The five property bytes are parsed as plain LZMA1, then the filter is switched to the extended
// LZMA1 id, which can be told the uncompressed size. The options block filled by the first step
// serves both.
bool Unlzma(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    if (inSize < kLzmaProperties) {
        return false;
    }
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    // Ends the filter chain; liblzma reads the array up to this entry.
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, in, kLzmaProperties) != LZMA_OK) {
        return false;
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // Nothing is ever copied from further back than the output is long, so a larger
    // dictionary than that would only be memory asked for by the sender.
    const uint64_t needed = outSize < 4096 ? 4096 : outSize;
    if (options->dict_size > needed) {
        options->dict_size = static_cast<uint32_t>(needed);
    }
    // The known size ends the stream; an end marker is accepted exactly there.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The 64-bit size is passed as two 32-bit halves.
    options->ext_size_low = static_cast<uint32_t>(outSize);
    options->ext_size_high = static_cast<uint32_t>(uint64_t(outSize) >> 32);

    lzma_stream s = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&s, filters);
    // The options block comes from liblzma's allocator.
    std::free(options);
    if (init != LZMA_OK) {
        lzma_end(&s);
        return false;
    }
    uint8_t spare;
    s.next_in = in + kLzmaProperties;
    s.avail_in = inSize - kLzmaProperties;
    s.next_out = outSize != 0 ? out : &spare;
    s.avail_out = outSize;
    const lzma_ret result = lzma_code(&s, LZMA_FINISH);
    const bool ok = result == LZMA_STREAM_END && s.total_out == outSize;
    lzma_end(&s);
    return ok;
}

}  // namespace

// Kind 0 with a payload of 3 takes 5 + 3 = 8 bytes, kind 2 with a payload of 20 takes 9 + 20 = 29.
// Since a header is never empty, 0 is free to mean failure. An unknown kind is measured with the
// 9-byte header and refused later, in DecodeContainer.
uint64_t ContainerSize(const uint8_t* data, size_t size)
{
    if (size < 5) {
        return 0;
    }
    const size_t header = ContainerHeaderSize(data[0]);
    if (size < header) {
        return 0;
    }
    // Held in 64 bits so that adding the header cannot wrap where size_t has 32.
    const uint64_t payload = ReadBigEndian32(data + 1);
    if (payload > kMaxContentBytes || header + payload > size) {
        return 0;
    }
    return header + payload;
}

void DecodeContainer(PacketT& out, const PacketT& in, int32_t& failed)
{
    DecodeContainer(out, in.Data(), in.Size(), failed);
}

// out is emptied before data is read, so data must not point into out's own bytes. DecodeRow
// decodes into a separate packet.
void DecodeContainer(PacketT& out, const uint8_t* data, size_t inSize, int32_t& failed)
{
    // Set first, so that each early return below reports failure; only the two successful ends
    // clear it.
    failed = 1;
    (void)out.bytes.Resize(0, kArrayReallocate);
    out.position = 0;
    out.ClearFailure();

    if (data == nullptr || ContainerSize(data, inSize) == 0) {
        return;
    }
    const uint8_t kind = data[0];
    const size_t payload = ReadBigEndian32(data + 1);
    // Handled before the declared length is read: for this kind, the bytes at offset 5 are already
    // payload.
    if (kind == uint8_t(ContainerCompression::None)) {
        if (payload != 0) {
            (void)out.bytes.Resize(payload, kArrayReallocate | kArrayNoZero);
            std::memcpy(out.Data(), data + 5, payload);
        }
        failed = 0;
        return;
    }
    if (kind > uint8_t(ContainerCompression::Lzma)) {
        return;
    }
    // These four bytes are present, because ContainerSize required the full 9-byte header for a
    // nonzero kind.
    const uint64_t declared = ReadBigEndian32(data + 5);
    // Checked before the output is sized, so a few input bytes cannot demand a buffer above the
    // cap.
    if (declared > kMaxContentBytes) {
        return;
    }
    const size_t size = static_cast<size_t>(declared);
    if (size != 0) {
        (void)out.bytes.Resize(size, kArrayReallocate | kArrayNoZero);
    }
    const uint8_t* body = data + 9;
    bool ok = false;
    switch (ContainerCompression(kind)) {
    case ContainerCompression::Bzip2: ok = Bunzip(body, payload, out.Data(), size); break;
    case ContainerCompression::Gzip: ok = Inflate(body, payload, out.Data(), size); break;
    case ContainerCompression::Lzma: ok = Unlzma(body, payload, out.Data(), size); break;
    case ContainerCompression::None: break;
    }
    // A decoder may have written part of the output before it failed, so those bytes are dropped.
    if (!ok) {
        (void)out.bytes.Resize(0, kArrayReallocate);
        return;
    }
    failed = 0;
}

}  // namespace mrv
