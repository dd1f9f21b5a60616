// One HTTP transfer over libcurl's easy interface, run on the calling thread or as a job on
// the shared thread pool. The owner polls m_state, then reads the result fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/container/Array.h"

namespace mrv {

enum class HttpRequestState : uint32_t { Idle = 0, Succeeded = 1, Failed = 2, Running = 3 };

class HttpRequest {
public:
    // Largest response body kept by default; a longer one fails the transfer.
    static constexpr uint64_t kDefaultMaxBodyBytes = 256ull << 20;

    explicit HttpRequest(uint64_t terminatorBytes = 0);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // An empty body sends a GET.
    void Perform(const char* url, const char* postBody = "");
    void PerformAsync(const char* url, const char* postBody = "");
    void Transfer();

    HttpRequestState GetState() const { return HttpRequestState(m_state.load()); }

    // libcurl callbacks; user pointer is the request.
    static size_t OnBodyData(char* data, size_t size, size_t count, void* request);
    static size_t OnHeaderData(char* data, size_t size, size_t count, void* request);
    // Both progress flavours answer the cancel flag. The transfer-info one is registered; the
    // older one (CURLOPT_PROGRESSFUNCTION, CURLOPT_PROGRESSDATA) only with a libcurl that lacks
    // the transfer-info callback, since newer ones deprecate it.
    static int OnTransferInfo(void* request, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                              int64_t uploaded);
    static int OnProgress(void* request, double downloadTotal, double downloaded, double uploadTotal,
                          double uploaded);
    // Runs m_addressFilter on the address about to be requested (after each redirect too).
    static int OnBeforeRequest(void* request, char* primaryIp, char* localIp, int primaryPort, int localPort);

    std::atomic<uint32_t> m_state{uint32_t(HttpRequestState::Idle)};
    std::string m_url;
    // Proxy credentials come from the user's own settings only, never from downloaded content.
    // An empty user means no proxy at all, whatever the environment says.
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::vector<std::string> m_headerLines;
    Array<uint8_t> m_body;
    Array<uint8_t> m_responseHeaders;
    uint64_t m_terminatorBytes = 0;
    std::string m_contentType;
    std::string m_redirectUrl;
    std::string m_errorText;
    uint32_t m_timeoutSeconds = 10;
    bool m_timedOut = false;
    bool m_followRedirects = true;
    // When set, every address the transfer would reach (the first and each redirect) must pass
    // it; a refused one ends the transfer without an answer (status 0), before anything is sent.
    std::function<bool(const std::string&)> m_addressFilter;
    std::atomic<bool> m_cancel{false};
    int64_t m_responseCode = 0;
    int32_t m_resultCode = 0;
    std::future<void> m_asyncRun;
    std::string m_postBody;
    // Bound on the body (and on the response headers); exceeding it ends the transfer with an
    // error and sets m_bodyTooLarge.
    uint64_t m_maxBodyBytes = kDefaultMaxBodyBytes;
    bool m_bodyTooLarge = false;

private:
    void Start(const char* url, const char* postBody);
    // Bytes used of m_body and m_responseHeaders while the transfer runs: the arrays grow
    // geometrically and are cut to these counts when it ends.
    size_t m_bodyUsed = 0;
    size_t m_headersUsed = 0;
    // The running transfer's handle, for the address check.
    void* m_handle = nullptr;
};

}  // namespace mrv
