// Bytes of the content protocol as the server sees them: the handshake, the client frames, the
// chunk headers of replies, the container size rule and the fields of the HTTP form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mrv::contentserver {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kMajorVersion = 921;
inline constexpr uint32_t kMinorWord = 1;
inline constexpr uint8_t kHandshakeId = 15;
inline constexpr size_t kReplyWordCount = 31;
inline constexpr size_t kFrameSize = 10;
inline constexpr size_t kMessage07Size = 6;
inline constexpr size_t kChunkSize = 102400;
inline constexpr size_t kChunkHeaderSize = 5;
inline constexpr uint8_t kIndexArchive = 255;
inline constexpr uint8_t kLanguageCount = 7;

// Status bytes the server sends: 0 accepts; the others name why a handshake is refused.
inline constexpr uint8_t kStatusAccepted = 0;
inline constexpr uint8_t kStatusOutOfDate = 6;
inline constexpr uint8_t kStatusBadKey = 48;

std::string Hex(const uint8_t* data, size_t size);
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// Bytes the handshake needs in total once its first two have arrived (0 while fewer are there).
size_t HandshakeSize(const Bytes& received);

enum class HandshakeVerdict { Accept, Malformed, OutOfDate, BadKey };

struct Handshake {
    HandshakeVerdict verdict = HandshakeVerdict::Malformed;
    std::string key;
    uint8_t language = 0;
    std::string reason;  // why it is not accepted
};

// Checks a complete handshake; requiredKey empty accepts any key.
Handshake CheckHandshake(const Bytes& bytes, const std::string& requiredKey);

// Size of the client frame that starts with this byte: 6 for message 07, else 10.
size_t FrameSizeFor(uint8_t first);

enum class FrameKind { SessionStart, Message03, Message07, Request, Invalid };

struct Frame {
    FrameKind kind = FrameKind::Invalid;
    bool urgent = false;
    uint8_t requestClass = 0;
    uint8_t archive = 0;
    uint32_t group = 0;
    std::string reason;  // for Invalid
};

Frame DecodeFrame(const uint8_t* data, size_t size);

// The 5-byte header in front of every chunk of a reply.
void AppendChunkHeader(Bytes& out, uint8_t archive, uint32_t group, bool prefetch);

// Bytes a container takes on the wire from its first five, or nothing when they do not form a
// valid header (kind above 3, length with bit 31 set, fewer than five bytes).
std::optional<uint64_t> ContainerWireSize(const uint8_t* data, size_t size);

// The item an HTTP form request names, with its checked fields.
struct FormRequest {
    uint8_t archive = 0;
    uint32_t group = 0;
    int32_t crc = 0;
    int32_t version = 0;
};

// Checks the query text of "/ms?m=0&a=%u&k=921&g=%u&c=%d&v=%d": the six fields in that order,
// each in the canonical decimal form its format gives. Nothing on a bad query, with the reason.
std::optional<FormRequest> ParseFormQuery(std::string_view query, std::string& reason);

}  // namespace mrv::contentserver
