// The packer's encoders: containers of the four compression kinds, RGBA PNG files, and the
// checksums and signature the indexes carry. Written over the standard libraries only.
#pragma once

#include <string>

#include "Bytes.h"

namespace mrv::contentpack {

enum class Compression : uint8_t { None = 0, Bzip2 = 1, Gzip = 2, Lzma = 3 };

Compression CompressionFromName(const std::string& name);
const char* CompressionName(Compression kind);

// Kind byte, L, U (not for kind 0), payload: bzip2 stream, gzip member with a 10-byte header, or
// the 5 LZMA properties bytes and a raw LZMA1 stream without end marker.
Bytes MakeContainer(Compression kind, const Bytes& data);

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes pixels;  // 4 bytes per pixel, row by row from the top
};

Bytes EncodePngRgba(const RgbaImage& image);
// Any PNG, delivered as 8-bit RGBA (palette and grey expanded, 16-bit stripped, opaque alpha
// added where the file has none).
RgbaImage DecodePngRgba(const Bytes& png, const std::string& what);

uint32_t Crc32(const Bytes& bytes);
Bytes WhirlpoolDigest(const Bytes& bytes);

// Raw RSA with the private key in the PEM file: the big-endian result of m^d mod n, as many
// bytes as the modulus. m is given big-endian, shorter than the modulus.
class RsaSigner {
public:
    explicit RsaSigner(const std::string& pemPath);
    ~RsaSigner();
    RsaSigner(const RsaSigner&) = delete;
    RsaSigner& operator=(const RsaSigner&) = delete;

    Bytes SignRaw(const Bytes& message) const;
    size_t ModulusBytes() const;

private:
    struct Key;
    Key* m_key;
};

}  // namespace mrv::contentpack
