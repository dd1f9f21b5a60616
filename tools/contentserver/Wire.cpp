// Bytes of the content protocol as the server sees them.
#include "Wire.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace mrv::contentserver {

namespace {

// Big-endian: the bytes 00 00 03 99 give 921. Each byte is widened before its shift, because a
// byte of 128 or more moved up 24 bits would overflow a plain int.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Canonical decimal as printf's %u / %d writes it: no sign but a leading '-' for negatives, no
// leading zeros, no "-0".
template <typename T>
bool ParseCanonical(std::string_view text, bool allowNegative, T& value) {
    // The form is checked before from_chars converts, since from_chars by itself takes leading
    // zeros and "-0". The digits view only serves these checks; the conversion reads the whole
    // text, sign included.
    if (text.empty()) return false;
    std::string_view digits = text;
    if (digits[0] == '-') {
        if (!allowNegative) return false;
        digits.remove_prefix(1);
        if (digits == "0") return false;
    }
    // A lone "-" ends here, as nothing is left behind its sign; "0" passes and "03" does not.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    // A value too large for T comes back as an error code, so "3000000000" fails for a signed
    // 32-bit field but passes for an unsigned one.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string Hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

size_t HandshakeSize(const Bytes& received) {
    // The second byte counts what follows it, so a key of three letters gives 13 + 2 = 15 bytes in
    // total.
    if (received.size() < 2) return 0;
    return size_t(received[1]) + 2;
}

// The first failed check decides the result. Early returns keep the default verdict Malformed,
// while the version and key checks set their own; a client with both an old version and a wrong
// key is therefore reported as OutOfDate.
Handshake CheckHandshake(const Bytes& bytes, const std::string& requiredKey) {
    Handshake h;
    if (bytes.size() < 2 || bytes[0] != kHandshakeId) {
        h.reason = "first byte is not 15";
        return h;
    }
    // The counted part is eight version bytes, the key, a zero byte and the language, so 10 is the
    // length for an empty key. The exact size match is what keeps the reads at 10 + n and 11 + n
    // below inside the buffer.
    if (bytes[1] < 10 || bytes.size() != size_t(bytes[1]) + 2) {
        h.reason = "length byte does not fit the handshake";
        return h;
    }
    const size_t n = bytes[1] - 10;
    if (bytes[10 + n] != 0) {
        h.reason = "no zero byte behind the key";
        return h;
    }
    // Copied by length, so the key may itself hold zero bytes. Key and language are filled in even
    // when the version or key is then refused.
    h.key.assign(reinterpret_cast<const char*>(bytes.data()) + 10, n);
    h.language = bytes[11 + n];
    if (h.language >= kLanguageCount) {
        h.reason = "language id above 6";
        return h;
    }
    if (ReadU32(&bytes[2]) != kMajorVersion || ReadU32(&bytes[6]) != kMinorWord) {
        h.verdict = HandshakeVerdict::OutOfDate;
        h.reason = "version words are not 921, 1";
        return h;
    }
    if (!requiredKey.empty() && h.key != requiredKey) {
        h.verdict = HandshakeVerdict::BadKey;
        h.reason = "session key differs";
        return h;
    }
    h.verdict = HandshakeVerdict::Accept;
    return h;
}

size_t FrameSizeFor(uint8_t first) { return first == 7 ? kMessage07Size : kFrameSize; }

Frame DecodeFrame(const uint8_t* data, size_t size) {
    Frame f;
    // Reads the first byte before looking at size, so the caller must pass at least one byte.
    if (size != FrameSizeFor(data[0])) {
        f.reason = "frame of the wrong size";
        return f;
    }
    static const uint8_t kSessionStart[] = {6, 0, 0, 5, 0, 0, 3, 0x99};
    switch (data[0]) {
    case 6:
        // Compares eight of the ten bytes; the last two may hold anything.
        if (std::equal(std::begin(kSessionStart), std::end(kSessionStart), data)) {
            f.kind = FrameKind::SessionStart;
        } else {
            f.reason = "session start is not 06 000005 00000399";
        }
        return f;
    case 3:
        f.kind = FrameKind::Message03;
        return f;
    case 7:
        for (size_t i = 1; i < kMessage07Size; ++i) {
            if (data[i] != 0) {
                f.reason = "message 07 is not 07 00 00 00 00 00";
                return f;
            }
        }
        f.kind = FrameKind::Message07;
        return f;
    default:
        break;
    }
    // The low half of the first byte is the urgency and the high half the class: 0x21 is urgent
    // with class 2, 0x30 is not urgent with class 3, and 0x42 is refused on both counts.
    const uint8_t urgency = data[0] & 15;
    const uint8_t requestClass = data[0] >> 4;
    if (urgency > 1 || requestClass > 3) {
        f.reason = "unknown message";
        return f;
    }
    f.kind = FrameKind::Request;
    f.urgent = urgency == 1;
    f.requestClass = requestClass;
    f.archive = data[1];
    // The group fills bytes 2 to 5; the remaining four bytes of a request are not looked at.
    f.group = ReadU32(&data[2]);
    return f;
}

void AppendChunkHeader(Bytes& out, uint8_t archive, uint32_t group, bool prefetch) {
    // Bit 31 marks a prefetch reply, so group 1000 goes out as 80 00 03 E8. Groups must stay below
    // that bit for the mark to be unambiguous.
    const uint32_t field = prefetch ? (group | 0x80000000u) : group;
    out.push_back(archive);
    out.push_back(uint8_t(field >> 24));
    out.push_back(uint8_t(field >> 16));
    out.push_back(uint8_t(field >> 8));
    out.push_back(uint8_t(field));
}

std::optional<uint64_t> ContainerWireSize(const uint8_t* data, size_t size) {
    if (size < 5) return std::nullopt;
    const uint8_t kind = data[0];
    const uint32_t length = ReadU32(data + 1);
    if (kind > 3 || (length & 0x80000000u) != 0) return std::nullopt;
    // Five bytes of kind and length, plus four more for kinds other than 0: kind 2 with length 20
    // takes 29 bytes, and kind 0 with length 0 takes just 5.
    return uint64_t(length) + 5 + (kind != 0 ? 4 : 0);
}

std::optional<FormRequest> ParseFormQuery(std::string_view query, std::string& reason) {
    static const char* const kFields[] = {"m", "a", "k", "g", "c", "v"};
    // These are views into the caller's text, split without any percent-decoding.
    std::string_view values[6];
    std::string_view rest = query;
    for (size_t i = 0; i < 6; ++i) {
        const size_t amp = rest.find('&');
        // With no '&' left, find gives npos and substr takes the whole rest as the last pair.
        std::string_view pair = rest.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos || pair.substr(0, eq) != kFields[i]) {
            reason = std::string("field ") + std::to_string(i + 1) + " is not " + kFields[i];
            return std::nullopt;
        }
        values[i] = pair.substr(eq + 1);
        if (amp == std::string_view::npos) {
            if (i != 5) {
                reason = "fewer than six fields";
                return std::nullopt;
            }
            rest = {};
        } else {
            // Also reached by a lone '&' behind the sixth field, so a trailing separator is
            // refused.
            if (i == 5) {
                reason = "more than six fields";
                return std::nullopt;
            }
            rest.remove_prefix(amp + 1);
        }
    }
    FormRequest r;
    uint32_t m = 1, a = 0, k = 0;
    if (!ParseCanonical(values[0], false, m) || m != 0) {
        reason = "m is not 0";
        return std::nullopt;
    }
    // Range-checked at 32 bits before the cast to a byte further down, where 256 would turn into
    // archive 0.
    if (!ParseCanonical(values[1], false, a) || a > 255) {
        reason = "a is not an archive number";
        return std::nullopt;
    }
    if (!ParseCanonical(values[2], false, k) || k != kMajorVersion) {
        reason = "k is not 921";
        return std::nullopt;
    }
    if (!ParseCanonical(values[3], false, r.group)) {
        reason = "g is not an unsigned 32-bit decimal";
        return std::nullopt;
    }
    if (!ParseCanonical(values[4], true, r.crc)) {
        reason = "c is not a signed 32-bit decimal";
        return std::nullopt;
    }
    if (!ParseCanonical(values[5], true, r.version)) {
        reason = "v is not a signed 32-bit decimal";
        return std::nullopt;
    }
    r.archive = uint8_t(a);
    return r;
}

}  // namespace mrv::contentserver
