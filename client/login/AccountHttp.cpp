// The account-service requests' shared pieces.
#include "client/login/AccountHttp.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <sstream>

#include "client/login/AccountJson.h"
#include "core/text/Base64.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    // 127.x.y.z in dotted decimal, four parts of one to three digits.
    if (host.compare(0, 4, "127.") != 0) {
        return false;
    }
    int parts = 2;  // "127" and the one being read
    int digits = 0;
    for (size_t i = 4; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (digits == 0) {
                return false;
            }
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4 && digits != 0;
}

}  // namespace

bool IsCredentialSafeUrl(const std::string& url) {
    const bool secure = url.compare(0, 8, "https://") == 0;
    const size_t start = secure ? 8 : 7;
    if (!secure && url.compare(0, 7, "http://") != 0) {
        return false;
    }
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string authority = url.substr(start, end - start);
    if (authority.empty() || authority.find('@') != std::string::npos) {
        return false;
    }
    if (secure) {
        return true;
    }
    // The port, when one is given: digits after the last ':' outside brackets.
    std::string host = authority;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        const std::string port = host.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        host.resize(colon);
    }
    std::transform(host.begin(), host.end(), host.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return IsLoopbackHost(host);
}

std::unique_ptr<HttpRequest> NewAccountRequest() {
    auto request = std::make_unique<HttpRequest>();
    request->m_addressFilter = IsCredentialSafeUrl;
    return request;
}

void AbortRequest(const std::unique_ptr<HttpRequest>& slot) {
    if (slot) {
        slot->m_cancel.store(true);
    }
}

void ReplaceRequest(std::unique_ptr<HttpRequest>& slot, std::unique_ptr<HttpRequest> next) {
    // The old transfer stops at its next progress report instead of running to its time limit.
    AbortRequest(slot);
    slot.reset();
    slot = std::move(next);
}

bool TransferEnded(const std::unique_ptr<HttpRequest>& request) {
    if (!request) {
        return false;
    }
    const HttpRequestState state = request->GetState();
    return state == HttpRequestState::Succeeded || state == HttpRequestState::Failed;
}

void RetiredRequests::Take(std::unique_ptr<HttpRequest>& slot) {
    if (!slot) {
        return;
    }
    AbortRequest(slot);
    m_requests.push_back(std::move(slot));
}

void RetiredRequests::DropEnded() {
    std::erase_if(m_requests, [](const std::unique_ptr<HttpRequest>& request) {
        return !request->m_asyncRun.valid() ||
               request->m_asyncRun.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

void AddRequestHeader(HttpRequest& request, const char* name, const std::string& value) {
    std::string line = name;
    line += ": ";
    line += value;
    request.m_headerLines.push_back(std::move(line));
}

std::string MakeBasicAuthorization(const std::string& clientId, const std::string& clientSecret) {
    std::string joined = clientId + ":" + clientSecret;
    std::string value = "Basic ";
    Base64::Encode(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), value);
    WipeText(joined);
    return value;
}

std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const uint8_t c = uint8_t(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string FormBody(const FormFields& fields) {
    std::string body;
    for (const auto& [key, value] : fields) {
        body += '&';
        body += PercentEncode(key);
        body += '=';
        body += PercentEncode(value);
    }
    return body;
}

void StartFormRequest(HttpRequest& request, const std::string& url, const FormFields& fields) {
    std::string body = FormBody(fields);
    request.PerformAsync(url.c_str(), body.c_str());
    WipeText(body);
}

Json::Value ParseJsonBody(const uint8_t* bytes, size_t count) {
    std::string text;
    DecodeCp1252ToUtf8(bytes, count, text);
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    // The error text is dropped: what did not parse reads as missing members. The reader throws
    // rather than failing on some bodies (nesting past its stack limit), and those read so too.
    try {
        (void)Json::parseFromStream(builder, in, &root, &errors);
    } catch (const Json::Exception&) {
        root = Json::Value();
    }
    WipeText(text);
    return root;
}

std::string JsonString(const Json::Value& root, const char* name) {
    if (!root.isObject()) {
        return std::string();
    }
    const Json::Value* member = root.find(name, name + std::char_traits<char>::length(name));
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

int64_t JsonInt64(const Json::Value& root, const char* name) {
    if (!root.isObject()) {
        return 0;
    }
    const Json::Value* member = root.find(name, name + std::char_traits<char>::length(name));
    return member != nullptr && member->isInt64() ? member->asInt64() : 0;
}

void WipeText(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace mrv
