// What the account-service requests share: the request with its header lines, the form body,
// Basic authorization, the JSON reading of replies, the rule for where credentials may go, and
// the replacement of a running request. The JSON reading of replies is in AccountJson.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/http/HttpRequest.h"

namespace mrv {

using FormFields = std::vector<std::pair<std::string, std::string>>;
// Opens an address in the system browser; false when it was refused.
using UrlOpener = std::function<bool(const std::string&)>;
// Milliseconds of the monotonic clock.
using MonotonicClock = std::function<uint64_t()>;
// A text read each time it is needed (a launch parameter that may change).
using TextSource = std::function<std::string()>;

// Credentials go only to an "https://" address or to a loopback host ("localhost", 127.0.0.0/8,
// "[::1]") over "http://".
bool IsCredentialSafeUrl(const std::string& url);

// A request with the transfer defaults (10 s, redirects followed) that reaches only addresses
// IsCredentialSafeUrl accepts, the first and every redirect.
std::unique_ptr<HttpRequest> NewAccountRequest();
// Stops the running transfer of slot at its next progress report, waits for it and puts next
// in its place.
void ReplaceRequest(std::unique_ptr<HttpRequest>& slot, std::unique_ptr<HttpRequest> next);
// Sets the abort flag of the request in slot, when there is one.
void AbortRequest(const std::unique_ptr<HttpRequest>& slot);
// The transfer has ended (with or without an answer).
bool TransferEnded(const std::unique_ptr<HttpRequest>& request);

// Requests let go of while their transfer may still run or wait in the pool: each is aborted
// and kept until its pool job has ended, so letting go never waits for it.
class RetiredRequests {
public:
    // Aborts the request in slot, when there is one, and keeps it; the slot is left empty.
    void Take(std::unique_ptr<HttpRequest>& slot);
    // Drops those whose pool job has ended (or was dropped unrun).
    void DropEnded();
    size_t Count() const { return m_requests.size(); }

private:
    std::vector<std::unique_ptr<HttpRequest>> m_requests;
};

// "name: value" appended to the request's header lines.
void AddRequestHeader(HttpRequest& request, const char* name, const std::string& value);
// "Basic " and the base64 of "id:secret".
std::string MakeBasicAuthorization(const std::string& clientId, const std::string& clientSecret);
// Letters, digits, '-', '.', '_' and '~' unchanged, every other byte as "%XX".
std::string PercentEncode(const std::string& text);
// "&key=value" per pair, both encoded; empty for no pairs.
std::string FormBody(const FormFields& fields);
// Builds the form body and starts the transfer to url.
void StartFormRequest(HttpRequest& request, const std::string& url, const FormFields& fields);

// Overwrites the text's bytes before emptying it.
void WipeText(std::string& text);

}  // namespace mrv
