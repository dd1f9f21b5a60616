// The account appeal exchange: the first request fetches 8 bytes of the key, the second sends
// the sealed blob and gets a fixed answer or a sealed address for the browser.
#include <cstring>

#include "client/login/AccountHttp.h"
#include "client/login/AccountSessions.h"
#include "client/login/AccountBytes.h"
#include "client/login/LoginHost.h"
#include "client/protocol/Cp1252Text.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/math/Noise.h"
#include "core/random/RandomSource.h"
#include "core/text/Base64.h"
#include "core/text/TextConvert.h"
#include "net/http/HttpRequest.h"

namespace mrv {

namespace {

constexpr uint8_t kBlockLead = 10;
constexpr uint8_t kBlobVersion = 2;
constexpr size_t kServerKeyBytes = 8;

uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// One step of the shared 30-bit generator, its whole new state.
uint32_t NextLcgState()
{
    Lcg30& g = SharedLcg30();
    g.state = (MulMod30(g.state, g.multiplier) + 1) & 0x3FFFFFFFu;
    return g.state;
}

std::unique_ptr<HttpRequest> StartRequest(const std::string& url)
{
    auto request = std::make_unique<HttpRequest>();
    request->m_timeoutSeconds = uint32_t(AccountAppealRequest::kTimeoutSeconds);
    request->PerformAsync(url.c_str(), "");
    return request;
}

}  // namespace

AccountAppealRequest::AccountAppealRequest(LoginHost& login, AccountSessionHost& host) : m_login(login), m_host(host)
{
    RandomFile::EnsureCreated();
}

AccountAppealRequest::~AccountAppealRequest()
{
    Reset();
}

void AccountAppealRequest::Reset()
{
    // Aborted, a running transfer ends at its next progress report, not at its time limit; a
    // queued one when the pool reaches it. Neither is waited for here.
    m_retired.Take(m_first);
    m_retired.Take(m_second);
    m_result = kIdle;
    m_text.clear();
}

int32_t AccountAppealRequest::Start(const std::string& text)
{
    if (text == m_text) {
        return m_result;
    }
    m_text = text;
    m_base = m_host.GetAppealBaseUrl();
    m_retired.Take(m_second);
    m_retired.Take(m_first);
    m_first = StartRequest(m_base + kRoute + "?data1=req");
    m_result = kRunning;
    return m_result;
}

std::string AccountAppealRequest::BuildBlob()
{
    const RsaPublicKey* key = m_host.GetAppealKey();
    if (key == nullptr || !key->present) {
        return std::string();
    }
    RandomSource& random = GetThreadRandom();
    std::vector<uint8_t> first;
    first.push_back(kBlockLead);
    for (int i = 0; i < 4; ++i) AppendU32(first, random.NextInt());
    for (uint32_t word : m_key) AppendU32(first, word);
    first.insert(first.end(), 8, 0);
    for (int i = 0; i < 4; ++i) AppendU32(first, random.NextInt());

    LoginClientInfo info;
    m_login.GetLoginClientInfo(info);
    std::vector<uint8_t> second;
    second.push_back(kBlockLead);
    for (int i = 0; i < 3; ++i) AppendU32(second, random.NextInt());
    for (int i = 0; i < 3; ++i) AppendU32(second, NextLcgState());
    const uint32_t fourth = NextLcgState();
    second.push_back(uint8_t(fourth >> 8));
    second.push_back(uint8_t(fourth));
    second.insert(second.end(), info.uid.begin(), info.uid.end());
    for (int i = 0; i < 2; ++i) AppendU32(second, random.NextInt());

    const bool sealed = RsaEncryptBlock(first, key->exponent, key->modulus) == RsaBlockResult::Ok &&
                        RsaEncryptBlock(second, key->exponent, key->modulus) == RsaBlockResult::Ok;
    std::string encoded;
    if (sealed && first.size() <= 255 && second.size() <= 255) {
        std::vector<uint8_t> text;
        const std::string bytes = Utf8ToCp1252(m_text);
        text.assign(bytes.begin(), bytes.end());
        text.push_back(0);
        text.resize((text.size() + 7) / 8 * 8, 0);
        XteaEncipherRange(text.data(), m_key, 0, text.size());

        std::vector<uint8_t> blob;
        blob.push_back(kBlobVersion);
        blob.push_back(uint8_t(first.size()));
        blob.insert(blob.end(), first.begin(), first.end());
        blob.push_back(uint8_t(second.size()));
        blob.insert(blob.end(), second.begin(), second.end());
        blob.push_back(uint8_t(text.size() >> 8));
        blob.push_back(uint8_t(text.size()));
        blob.insert(blob.end(), text.begin(), text.end());
        Base64::Encode(blob.data(), blob.size(), encoded);
    }
    WipeBytes(first);
    WipeBytes(second);
    return encoded;
}

void AccountAppealRequest::Poll()
{
    m_retired.DropEnded();
    if (m_result != kRunning) {
        return;
    }
    const bool first = m_first != nullptr;
    std::unique_ptr<HttpRequest>& slot = first ? m_first : m_second;
    if (!TransferEnded(slot)) {
        return;
    }
    // Either reply is used once: the request goes whatever it brought.
    std::unique_ptr<HttpRequest> request = std::move(slot);
    if (request->GetState() == HttpRequestState::Failed) {
        m_result = kFailed;
        return;
    }
    const uint8_t* body = request->m_body.Data();
    const size_t count = request->m_body.Count();
    if (!first) {
        SecondReply(std::vector<uint8_t>(body, body + count));
        return;
    }
    // Fewer than the 8 key bytes is a failure.
    if (count < kServerKeyBytes) {
        m_result = kFailed;
        return;
    }
    RandomSource& random = GetThreadRandom();
    m_key[0] = random.NextInt();
    m_key[1] = random.NextInt();
    m_key[2] = ReadU32(body);
    m_key[3] = ReadU32(body + 4);
    request.reset();
    const std::string blob = BuildBlob();
    if (blob.empty()) {
        m_result = kFailed;
        return;
    }
    m_second = StartRequest(m_base + kRoute + "?data2=" + UrlEncodeForm(blob) + "&dest=" + kDestination);
}

void AccountAppealRequest::SecondReply(const std::vector<uint8_t>& body)
{
    std::string text;
    DecodeCp1252ToUtf8(body.data(), body.size(), text);
    static const struct {
        const char* answer;
        AppealResult result;
    } kAnswers[] = {{"WRONG", kWrong},
                    {"RELOAD", kReload},
                    {"OFFLINE", kOffline},
                    {"Not permitted for social network accounts.", kSocialAccount}};
    for (const auto& a : kAnswers) {
        if (text == a.answer) {
            m_result = a.result;
            return;
        }
    }
    std::vector<uint8_t> plain = body;
    XteaDecipherRange(plain.data(), m_key, 0, plain.size());
    size_t end = 0;
    while (end < plain.size() && plain[end] != 0) {
        ++end;
    }
    std::string url;
    DecodeCp1252ToUtf8(plain.data(), end, url);
    m_result = m_login.OpenLoginUrl(url) ? kOpened : kFailed;
}

}  // namespace mrv
