// The content server's readers of client bytes: the handshake, the client frames, the container
// size rule and the HTTP form query. The first input byte picks the reader.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Wire.h"
#include "fuzz/FuzzCheck.h"

namespace cs = mrv::contentserver;

namespace {

// Reads four bytes as a big-endian number; the caller must have checked that they exist. Each byte
// is widened before its shift, so a top byte of 0x80 or more never lands in a signed int's sign
// bit.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void CheckHandshake(const cs::Bytes& bytes) {
    const cs::Handshake h = cs::CheckHandshake(bytes, "key");
    if (h.verdict == cs::HandshakeVerdict::Malformed) return;
    // Anything but malformed has the exact layout.
    MRV_FUZZ_CHECK(bytes.size() >= 12 && bytes[0] == 15 && bytes.size() == size_t(bytes[1]) + 2);
    // Twelve bytes surround the key: type, length, two 4-byte numbers, the closing zero and the
    // language. A 3-byte key thus makes 15 bytes, with 13 in bytes[1].
    MRV_FUZZ_CHECK(h.key.size() == bytes.size() - 12 && bytes[bytes.size() - 2] == 0);
    MRV_FUZZ_CHECK(h.language == bytes.back() && h.language <= 6);
    const bool versions = U32(&bytes[2]) == 921 && U32(&bytes[6]) == 1;
    // The version verdict comes before the key: a wrong key with wrong versions must still answer
    // OutOfDate.
    MRV_FUZZ_CHECK((h.verdict == cs::HandshakeVerdict::OutOfDate) == !versions);
    if (versions) MRV_FUZZ_CHECK((h.verdict == cs::HandshakeVerdict::Accept) == (h.key == "key"));
}

void CheckFrame(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const cs::Frame f = cs::DecodeFrame(data, size);
    // This holds one way only: a frame of the right size may still be Invalid.
    if (size != cs::FrameSizeFor(data[0])) MRV_FUZZ_CHECK(f.kind == cs::FrameKind::Invalid);
    if (f.kind != cs::FrameKind::Request) return;
    // Rebuilding the whole first byte also proves its other bits are zero. An urgent request of
    // class 2 is 0x21.
    MRV_FUZZ_CHECK(data[0] == ((f.urgent ? 1 : 0) | f.requestClass << 4) && f.requestClass <= 3);
    MRV_FUZZ_CHECK(f.archive == data[1] && f.group == U32(data + 2));
    cs::Bytes header;
    cs::AppendChunkHeader(header, f.archive, f.group, !f.urgent);
    MRV_FUZZ_CHECK(header.size() == 5 && header[0] == f.archive);
    MRV_FUZZ_CHECK((U32(&header[1]) & 0x7FFFFFFFu) == (f.group & 0x7FFFFFFFu));
    // The top bit of the group word doubles as the non-urgent mark, so group 5 goes out as 80 00
    // 00 05 when not urgent. A group that already has that bit keeps it even when urgent, hence
    // the second condition.
    MRV_FUZZ_CHECK(((header[1] & 0x80) != 0) == (!f.urgent || (f.group & 0x80000000u) != 0));
}

void CheckContainer(const uint8_t* data, size_t size) {
    const auto wire = cs::ContainerWireSize(data, size);
    if (!wire) return;
    // A length byte below 0x80 keeps the length under 2^31, so adding up to 9 on the next line
    // cannot wrap. Length 10 gives 15 for kind 0 and 19 for the others.
    MRV_FUZZ_CHECK(size >= 5 && data[0] <= 3 && data[1] < 0x80);
    MRV_FUZZ_CHECK(*wire == U32(data + 1) + 5u + (data[0] != 0 ? 4u : 0u));
}

// A query that passes is exactly what the client's format writes for its fields.
void CheckQuery(std::string_view query) {
    std::string reason;
    const auto form = cs::ParseFormQuery(query, reason);
    if (!form) {
        MRV_FUZZ_CHECK(!reason.empty());
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, "m=0&a=%u&k=%d&g=%u&c=%d&v=%d", unsigned(form->archive), 921,
                  form->group, form->crc, form->version);
    // Comparing the text, not the numbers, rules out every second spelling: "a=07" would print
    // back as "a=7" and fail, as would reordered fields or trailing bytes.
    MRV_FUZZ_CHECK(query == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    // The remainder maps every byte value to a reader, so 6 picks the container check. The rest
    // may be empty, and each check must cope with that.
    switch (data[0] % 4) {
    case 0:
        CheckHandshake(cs::Bytes(rest, rest + n));
        break;
    case 1:
        CheckFrame(rest, n);
        break;
    case 2:
        CheckContainer(rest, n);
        break;
    default:
        CheckQuery(std::string_view(reinterpret_cast<const char*>(rest), n));
        break;
    }
    return 0;
}
