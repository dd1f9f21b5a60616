#include "AppealService.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mrv::web {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            return false;
        }
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Standard alphabet with '=' padding; false for anything else.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos) return false;
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return true;
}

}  // namespace

struct AppealService::Numbers {
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    BN_CTX* ctx = BN_CTX_new();
    ~Numbers()
    {
        BN_free(n);
        BN_free(d);
        BN_CTX_free(ctx);
    }
};

AppealService::AppealService() : m_numbers(new Numbers) {}

AppealService::~AppealService() { delete m_numbers; }

bool AppealService::LoadFile(const std::string& path, std::string& error)
{
    std::string text;
    if (!ReadWholeFile(path, text)) {
        error = "cannot read the appeal file " + path;
        return false;
    }
    return LoadText(text, error);
}

bool AppealService::LoadText(const std::string& text, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        bool ok = true;
        if (word == "key") {
            ok = FromHex(rest, m_key8) && m_key8.size() == 8;
        } else if (word == "first") {
            m_firstStatus = std::atoi(rest.c_str());
            ok = m_firstStatus >= 100 && m_firstStatus <= 599;
        } else if (word == "first-body") {
            ok = FromHex(rest, m_firstBody);
            m_firstBodySet = true;
        } else if (word == "answer" || word == "address") {
            m_answer = rest;
            m_address = word == "address";
        } else if (word == "log") {
            m_logPath = rest;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "appeal file line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    return true;
}

bool AppealService::LoadKey(const std::string& pemPath, std::string& error)
{
    FILE* f = std::fopen(pemPath.c_str(), "r");
    if (f == nullptr) {
        error = "cannot read the appeal key " + pemPath;
        return false;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    const bool ok = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &m_numbers->n) == 1 &&
                    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &m_numbers->d) == 1;
    EVP_PKEY_free(key);
    if (!ok) error = "not an RSA private key: " + pemPath;
    return ok;
}

void AppealService::Encipher(std::vector<uint8_t>& bytes, const uint32_t key[4])
{
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t v0 = Be32(&bytes[at]), v1 = Be32(&bytes[at + 4]), sum = 0;
        for (int i = 0; i < 32; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += kDelta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        PutBe32(&bytes[at], v0);
        PutBe32(&bytes[at + 4], v1);
    }
}

void AppealService::Decipher(std::vector<uint8_t>& bytes, const uint32_t key[4])
{
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t v0 = Be32(&bytes[at]), v1 = Be32(&bytes[at + 4]), sum = kDelta * 32u;
        for (int i = 0; i < 32; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= kDelta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        PutBe32(&bytes[at], v0);
        PutBe32(&bytes[at + 4], v1);
    }
}

bool AppealService::OpenBlock(const std::vector<uint8_t>& blob, size_t& pos, std::vector<uint8_t>& plain)
{
    if (pos + 1 > blob.size()) return false;
    const size_t length = blob[pos++];
    if (length < 3 || pos + length > blob.size()) return false;
    const size_t count = size_t(blob[pos]) << 8 | blob[pos + 1];
    if (count + 2 != length || blob[pos + 2] != 0 || m_numbers->n == nullptr) return false;
    BIGNUM* c = BN_bin2bn(&blob[pos + 3], int(length - 3), nullptr);
    BIGNUM* m = BN_new();
    const bool ok = c && m && BN_mod_exp(m, c, m_numbers->d, m_numbers->n, m_numbers->ctx) == 1;
    if (ok) {
        plain.assign(size_t(BN_num_bytes(m)), 0);
        BN_bn2bin(m, plain.data());
    }
    BN_free(c);
    BN_free(m);
    pos += length;
    return ok;
}

void AppealService::Log(const std::string& line)
{
    if (m_logPath.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    std::ofstream(m_logPath, std::ios::app) << line << std::endl;
}

Reply AppealService::Blob(const std::string& base64)
{
    Reply reply;
    reply.contentType = "text/plain";
    std::vector<uint8_t> blob, first, second;
    size_t pos = 1;
    if (!DecodeBase64(base64, blob) || blob.empty() || blob[0] != 2 || !OpenBlock(blob, pos, first) ||
        !OpenBlock(blob, pos, second) || first.size() != 57 || second.size() != 59 || first[0] != 10 ||
        second[0] != 10 || pos + 2 > blob.size()) {
        Log("appeal unreadable");
        reply.status = 400;
        return reply;
    }
    const size_t textBytes = size_t(blob[pos]) << 8 | blob[pos + 1];
    pos += 2;
    if (pos + textBytes != blob.size() || textBytes % 8 != 0) {
        Log("appeal unreadable text");
        reply.status = 400;
        return reply;
    }
    uint32_t key[4];
    for (int i = 0; i < 4; ++i) key[i] = Be32(&first[17 + 4 * i]);
    const bool keysMatch = m_key8.size() == 8 && Be32(&m_key8[0]) == key[2] && Be32(&m_key8[4]) == key[3];
    std::vector<uint8_t> text(blob.begin() + long(pos), blob.end());
    Decipher(text, key);
    size_t end = 0;
    while (end < text.size() && text[end] != 0) ++end;
    Log("appeal uid=" + Hex(&second[27], 24) + " keys=" + (keysMatch ? "ok" : "bad") + " text=" + Hex(text.data(), end));
    if (!m_address) {
        reply.body = m_answer;
        return reply;
    }
    std::vector<uint8_t> address(m_answer.begin(), m_answer.end());
    address.push_back(0);
    address.resize((address.size() + 7) / 8 * 8, 0);
    Encipher(address, key);
    reply.body.assign(address.begin(), address.end());
    return reply;
}

bool AppealService::Handle(const Request& request, Reply& reply)
{
    if (request.path != kPath) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    reply = Reply();
    reply.contentType = "application/octet-stream";
    const auto data1 = request.query.find("data1");
    const auto data2 = request.query.find("data2");
    if (data1 != request.query.end() && data1->second == "req") {
        if (m_firstStatus != 0) {
            reply.status = m_firstStatus;
        } else {
            const std::vector<uint8_t>& body = m_firstBodySet ? m_firstBody : m_key8;
            reply.body.assign(body.begin(), body.end());
        }
        return true;
    }
    if (data2 != request.query.end()) {
        const auto dest = request.query.find("dest");
        if (dest == request.query.end() || dest->second != "rezevireveriri.ws") Log("appeal dest missing");
        reply = Blob(data2->second);
        return true;
    }
    reply.status = 400;
    return true;
}

}  // namespace mrv::web
