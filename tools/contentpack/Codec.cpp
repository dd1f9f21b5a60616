/*
 * Turns content into the packer's stored forms and computes checksums, digests and signatures over
 * byte strings. MakeContainer picks one of the compressors and puts a header before its result.
 * The PNG functions convert between files and 8-bit RGBA pixels through memory callbacks. Library
 * failures are turned into PackError after the library's own objects have been released by hand,
 * so a new exit path has to do the same.
 */
#include "Codec.h"

#include <bzlib.h>
#include <lzma.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace mrv::contentpack {

Compression CompressionFromName(const std::string& name)
{
    if (name == "none") {
        return Compression::None;
    }
    if (name == "bzip2") {
        return Compression::Bzip2;
    }
    if (name == "gzip") {
        return Compression::Gzip;
    }
    if (name == "lzma") {
        return Compression::Lzma;
    }
    throw PackError("unknown compression \"" + name + "\" (none, bzip2, gzip or lzma)");
}

const char* CompressionName(Compression kind)
{
    switch (kind) {
    case Compression::None:
        return "none";
    case Compression::Bzip2:
        return "bzip2";
    case Compression::Gzip:
        return "gzip";
    case Compression::Lzma:
        return "lzma";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a missing case.
    return "?";
}

namespace {

Bytes CompressBzip2(const Bytes& data)
{
    // Room for libbz2's worst case, 1% plus 600 bytes: 100000 bytes of input get 101600. The call
    // then replaces capacity with the length actually written.
    unsigned int capacity = unsigned(data.size() + data.size() / 100 + 600);
    Bytes out(capacity);
    char empty = 0;  // libbz2 refuses a null source even for zero bytes
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity,
        data.empty() ? &empty : const_cast<char*>(reinterpret_cast<const char*>(data.data())), unsigned(data.size()), 9,
        0, 0);
    if (rc != BZ_OK) {
        throw PackError("bzip2 compression failed (" + std::to_string(rc) + ")");
    }
    out.resize(capacity);
    return out;
}

// One gzip member; zlib writes the plain 10-byte header when no header fields are given.
Bytes CompressGzip(const Bytes& data)
{
    z_stream zs{};
    // 15 selects the 32 KiB window and the added 16 asks for a gzip wrapper in place of the zlib
    // one.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw PackError("deflateInit2 failed");
    }
    // The bound depends on the settings of the stream, so it is taken after deflateInit2. It lets
    // a single Z_FINISH call complete; any result but Z_STREAM_END counts as failure.
    Bytes out(deflateBound(&zs, uLong(data.size())) + 32);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw PackError("gzip compression failed (" + std::to_string(rc) + ")");
    }
    out.resize(produced);
    return out;
}

// Raw LZMA1 with the size known to the reader, so no end marker; the 5 properties bytes first.
Bytes CompressLzma(const Bytes& data)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) {
        throw PackError("lzma preset failed");
    }
    // Doubles the dictionary until it covers the data or reaches the preset's size, so small
    // content does not make its reader reserve a large one. 10000 bytes go 4096, 8192, 16384.
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < data.size() && dict < options.dict_size) {
        dict <<= 1;
    }
    options.dict_size = dict;
    options.ext_flags = 0;
    // The encoder is told the exact uncompressed size, split into two 32-bit halves.
    options.ext_size_low = uint32_t(data.size());
    options.ext_size_high = uint32_t(uint64_t(data.size()) >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        throw PackError("lzma_raw_encoder failed");
    }
    Bytes out;
    // Packs three settings into one byte. With the preset's lc = 3, lp = 0 and pb = 2 this is (2 *
    // 5 + 0) * 9 + 3 = 93.
    PutU8(out, (options.pb * 5 + options.lp) * 9 + options.lc);
    // The dictionary size is little-endian, unlike the container's own numbers: 16384 becomes 00
    // 40 00 00.
    for (int i = 0; i < 4; ++i) {
        PutU8(out, options.dict_size >> (8 * i));
    }
    size_t head = out.size();
    out.resize(head + data.size() + data.size() / 2 + 4096);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data() + head;
    strm.avail_out = out.size() - head;
    lzma_ret rc;
    do {
        rc = lzma_code(&strm, LZMA_FINISH);
        // A full buffer is doubled and the loop goes on. resize may move the storage, so next_out
        // must be set again from the new data pointer.
        if (rc == LZMA_OK && strm.avail_out == 0) {
            size_t used = out.size();
            out.resize(used * 2);
            strm.next_out = out.data() + used;
            strm.avail_out = out.size() - used;
        }
    } while (rc == LZMA_OK);
    // total_out counts only what the encoder wrote, so the 5 properties bytes are added.
    size_t produced = head + strm.total_out;
    lzma_end(&strm);
    if (rc != LZMA_STREAM_END) {
        throw PackError("lzma compression failed (" + std::to_string(int(rc)) + ")");
    }
    out.resize(produced);
    return out;
}

}  // namespace

// Layout: one type byte, the payload size, the uncompressed size if compressed, then the payload.
// The header is thus 5 or 9 bytes, and 3 uncompressed bytes make a container of 8. The type byte
// is the enumerator's number, so renumbering Compression changes the format.
Bytes MakeContainer(Compression kind, const Bytes& data)
{
    // The limit also keeps the compressors' casts to 32-bit sizes from losing bits.
    if (data.size() > 0x7FFFFFF0u) {
        throw PackError("content of " + std::to_string(data.size()) + " bytes is too large for a container");
    }
    Bytes payload;
    switch (kind) {
    case Compression::None:
        payload = data;
        break;
    case Compression::Bzip2:
        payload = CompressBzip2(data);
        break;
    case Compression::Gzip:
        payload = CompressGzip(data);
        break;
    case Compression::Lzma:
        payload = CompressLzma(data);
        break;
    }
    Bytes out;
    PutU8(out, uint8_t(kind));
    PutU32(out, uint32_t(payload.size()));
    if (kind != Compression::None) {
        PutU32(out, uint32_t(data.size()));
    }
    Append(out, payload);
    return out;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng would install its stdio flush for a null callback, and that would treat the Bytes pointer
// as a FILE.
void PngFlush(png_structp) {}

// The read cursor over a buffer it does not own; position never passes the size of bytes.
struct PngSource {
    const Bytes* bytes;
    size_t position;
};

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compared by subtraction, which cannot wrap because position stays within the buffer.
    // png_error does not return: it jumps to the setjmp in DecodePngRgba.
    if (length > source->bytes->size() - source->position) {
        png_error(png, "PNG data cut short");
    }
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
}

}  // namespace

Bytes EncodePngRgba(const RgbaImage& image)
{
    // A 2 by 3 image needs exactly 24 bytes. Widening to size_t first keeps the product from
    // wrapping at 32 bits.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4) {
        throw PackError("an image needs a positive size and 4 bytes per pixel");
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PackError("libpng could not start a write");
    }
    // Declared before setjmp, so a jump back from libpng does not pass over its construction and
    // it is still destroyed normally.
    std::vector<png_bytep> rows(image.height);
    // Errors inside libpng come back here with a nonzero value; the write structures are freed
    // before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw PackError("libpng failed to encode an image");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (uint32_t y = 0; y < image.height; ++y) {
        // The rows point into the image itself; libpng only reads through them, which the cast
        // relies on.
        rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t(y) * image.width * 4);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Accepts any PNG colour type and depth and returns 4 bytes per pixel. The name in what appears
// only in error messages.
RgbaImage DecodePngRgba(const Bytes& bytes, const std::string& what)
{
    // The length goes first because png_sig_cmp reads 8 bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw PackError(what + " is not a PNG file");
    }
    PngSource source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw PackError("libpng could not start a read");
    }
    RgbaImage image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw PackError(what + " is not a readable PNG file");
    }
    png_set_read_fn(png, &source, PngRead);
    // Set before the header is read, so a larger image is refused there. At the limit the pixels
    // take 16384 * 16384 * 4 bytes, which is 1 GiB.
    png_set_user_limits(png, 16384, 16384);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // From here to png_read_update_info the calls only register conversions, which libpng applies
    // as it reads rows. A 16-bit grey pixel, for example, is cut to 8 bits, spread to RGB and
    // given an alpha byte.
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    }
    if (depth < 8) {
        png_set_expand(png);
    }
    png_set_strip_16(png);
    png_set_packing(png);
    // Transparency stored in a tRNS chunk becomes the alpha channel. An image with no transparency
    // at all gets opaque 0xFF alpha instead.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    } else if (!(colour & PNG_COLOR_MASK_ALPHA)) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Makes png_get_rowbytes report the converted layout, so it must come before the check below.
    png_read_update_info(png, info);
    // Rows are laid out width * 4 bytes apart, so a longer row would run over the next one or past
    // the end of pixels.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw PackError(what + ": unexpected PNG pixel layout");
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image.pixels.data() + size_t(y) * width * 4;
    }
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels too, so a file cut off behind its image data is rejected.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// The inner call supplies zlib's starting value; empty input gives 0.
uint32_t Crc32(const Bytes& bytes)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size())));
}

namespace {

std::string OpenSslError()
{
    char text[256] = "unknown error";
    unsigned long code = ERR_get_error();
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    // Only the oldest queued error is reported. Clearing the rest keeps them out of a later,
    // unrelated message.
    ERR_clear_error();
    return text;
}

// Whirlpool lives in OpenSSL's legacy provider; the default one stays loaded for the rest.
const EVP_MD* WhirlpoolMd()
{
    // Runs once, and concurrent first callers wait for it. If it throws, the next call tries
    // again. The digest is kept for the life of the process, so callers must not free it.
    static const EVP_MD* md = [] {
        // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one,
        // which the RSA code still needs.
        if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
            throw PackError("cannot load OpenSSL's legacy provider for Whirlpool: " + OpenSslError());
        }
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "WHIRLPOOL", nullptr);
        if (!fetched) {
            throw PackError("OpenSSL has no Whirlpool: " + OpenSslError());
        }
        return fetched;
    }();
    return md;
}

}  // namespace

Bytes WhirlpoolDigest(const Bytes& bytes)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, WhirlpoolMd(), nullptr) || length != 64) {
        throw PackError("Whirlpool digest failed: " + OpenSslError());
    }
    out.resize(length);
    return out;
}

struct RsaSigner::Key {
    EVP_PKEY* pkey = nullptr;
};

// A constructor that throws gets no destructor call, so each failing path deletes m_key itself.
// The file is closed by its unique_ptr on every path.
RsaSigner::RsaSigner(const std::string& pemPath) : m_key(new Key)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pemPath.c_str(), "rb"), std::fclose);
    if (!file) {
        delete m_key;
        throw PackError("cannot open key file " + pemPath);
    }
    m_key->pkey = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (!m_key->pkey || EVP_PKEY_get_base_id(m_key->pkey) != EVP_PKEY_RSA) {
        // The reason is worked out before the key is freed, because it depends on whether a key
        // was read.
        std::string reason = m_key->pkey ? "not an RSA key" : OpenSslError();
        EVP_PKEY_free(m_key->pkey);
        delete m_key;
        throw PackError(pemPath + " holds no RSA private key: " + reason);
    }
}

RsaSigner::~RsaSigner()
{
    EVP_PKEY_free(m_key->pkey);
    delete m_key;
}

// The width of each signature: 256 for a 2048-bit key.
size_t RsaSigner::ModulusBytes() const
{
    return size_t(EVP_PKEY_get_size(m_key->pkey));
}

// Applies the private key to the message itself, with no hashing and no padding scheme. The
// message is filled up with zero bytes on the left: 65 bytes under a 256-byte modulus get 191
// zeros in front.
Bytes RsaSigner::SignRaw(const Bytes& message) const
{
    size_t size = ModulusBytes();
    // Strictly shorter, so the block starts with at least one zero byte and its number is below
    // the modulus, as RSA requires.
    if (message.size() >= size) {
        throw PackError("the signed value does not fit below the modulus");
    }
    Bytes block(size - message.size(), 0);
    Append(block, message);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_key->pkey, nullptr);
    Bytes out(size);
    size_t outLength = out.size();
    // The steps stop at the first failure, and a null context counts as one. Freeing a null
    // context afterwards does nothing.
    bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
              EVP_PKEY_sign(ctx, out.data(), &outLength, block.data(), block.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        throw PackError("raw RSA signing failed: " + OpenSslError());
    }
    // Keep the full modulus width: leading zero bytes are part of the block.
    Bytes result(size - outLength, 0);
    result.insert(result.end(), out.begin(), out.begin() + long(outLength));
    return result;
}

}  // namespace mrv::contentpack
