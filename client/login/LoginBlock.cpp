#include "client/login/LoginBlock.h"

#include "core/text/TextConvert.h"

namespace mrv {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(v >> shift));
    }
}

void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    PutU32(out, uint32_t(v >> 32));
    PutU32(out, uint32_t(v));
}

void PutKey(std::vector<uint8_t>& out, const XteaKey& key)
{
    for (uint32_t word : key) {
        PutU32(out, word);
    }
}

// The code's decimal value when it is exactly six digits.
bool ReadSixDigitCode(std::string_view code, uint32_t& value)
{
    if (code.size() != 6) {
        return false;
    }
    value = 0;
    for (char c : code) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    return true;
}

}  // namespace

bool AppendLoginText(std::string_view utf8, std::vector<uint8_t>& out)
{
    const size_t mark = out.size();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t position = 0;
    while (position < utf8.size()) {
        const uint32_t c = DecodeUtf8Char(bytes, position, utf8.size());
        if (c == 0) {
            for (size_t i = mark; i < out.size(); ++i) {
                out[i] = 0;
            }
            out.resize(mark);
            return false;
        }
        out.push_back(UnicodeToCp1252(uint16_t(c)));
    }
    out.push_back(0);
    return true;
}

void WriteLoginBlockHeader(const LoginBlockInput& input, std::vector<uint8_t>& block)
{
    block.push_back(10);
    PutKey(block, input.sessionKey);
    PutU64(block, input.serverValue);
    if (input.reconnect) {
        PutKey(block, input.previousKey);
    }
}

void WriteAuthenticator(const LoginBlockInput& input, std::vector<uint8_t>& block)
{
    uint32_t code = 0;
    if (ReadSixDigitCode(input.oneTimeCode, code)) {
        block.push_back(input.trust ? 1 : 3);
        block.push_back(uint8_t(code >> 16));
        block.push_back(uint8_t(code >> 8));
        block.push_back(uint8_t(code));
        block.push_back(0);
    } else if (input.trustValueFound) {
        block.push_back(0);
        PutU32(block, uint32_t(input.trustValue));
    } else {
        block.push_back(2);
        PutU32(block, 0);
    }
}

int32_t BuildLoginBlock(const LoginBlockInput& input, const BigInt& exponent, const BigInt& modulus,
                        std::vector<uint8_t>& out)
{
    constexpr int32_t kBadCredential = 3;
    constexpr int32_t kBadToken = 1401;
    constexpr int32_t kNotSent = 22;
    WipeBytes(out);
    std::vector<uint8_t> block;
    block.reserve(kRsaBlockMaxBytes + 1);
    WriteLoginBlockHeader(input, block);
    WriteAuthenticator(input, block);
    int32_t tooLarge = kBadCredential;
    if (!input.reconnect) {
        block.push_back(input.useToken ? 1 : 0);
        if (input.useToken) {
            tooLarge = kBadToken;
            if (input.token.find('\0') != std::string_view::npos) {
                WipeBytes(block);
                return kBadToken;
            }
            block.insert(block.end(), input.token.begin(), input.token.end());
            block.push_back(0);
        } else {
            if (!AppendLoginText(input.password, block)) {
                WipeBytes(block);
                return kBadCredential;
            }
            PutU64(block, input.secondSessionValue);
            PutU64(block, input.clientValue);
        }
    }
    const RsaBlockResult result = RsaEncryptBlock(block, exponent, modulus);
    if (result != RsaBlockResult::Ok) {
        WipeBytes(block);
        return result == RsaBlockResult::DoesNotFit ? tooLarge : kNotSent;
    }
    out.swap(block);
    return 0;
}

}  // namespace mrv
