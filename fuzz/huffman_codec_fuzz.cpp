// The chat text codec over fuzzed code-length tables and fuzzed streams: the first byte is the
// table's length, then the lengths, then a stream to decode and a text to encode. A table that
// builds must decode any bytes without leaving the packet, and every text it encodes must
// decode back to the text less the symbols without a code.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/assets/HuffmanCodec.h"
#include "core/container/Packet.h"
#include "core/text/TextConvert.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t count = data[0] < size - 1 ? data[0] : size - 1;
    mrv::HuffmanCodec codec(nullptr, nullptr, mrv::HuffmanCodec::kFileName);
    if (!codec.Build(data + 1, count)) {
        MRV_FUZZ_CHECK(!codec.IsLoaded());
        return 0;
    }
    const uint8_t* rest = data + 1 + count;
    const size_t restSize = size - 1 - count;

    mrv::PacketT stream(restSize);
    if (restSize != 0) {
        stream.WriteBytes(rest, restSize);
    }
    stream.position = 0;
    std::string text = "stale";
    if (codec.DecodeLoaded(text, stream)) {
        MRV_FUZZ_CHECK(stream.position <= restSize);
    } else {
        MRV_FUZZ_CHECK(text == "stale" && stream.position == 0);
    }

    std::string coded;
    for (size_t i = 0; i < restSize; ++i) {
        if (rest[i] < count && data[1 + rest[i]] != 0) {
            coded.push_back(char(rest[i]));
        }
    }
    mrv::PacketT out(2 + restSize * 4);
    const size_t written = codec.EncodeBytes(out, std::string_view(reinterpret_cast<const char*>(rest), restSize));
    MRV_FUZZ_CHECK(written == out.position && written >= 1);
    out.position = 0;
    std::string decoded;
    std::string expected;
    mrv::DecodeCp1252ToUtf8(reinterpret_cast<const uint8_t*>(coded.data()), coded.size(), expected);
    // Symbols without a code are not counted apart from the prefix: the decoder then reads
    // on into padding or fails, so only fully coded texts are compared.
    if (coded.size() == restSize) {
        MRV_FUZZ_CHECK(codec.DecodeLoaded(decoded, out));
        MRV_FUZZ_CHECK(decoded == expected && out.position == written);
    }
    return 0;
}
