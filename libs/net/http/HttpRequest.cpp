// HTTP transfers over libcurl's easy interface.
#include "net/http/HttpRequest.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/assert/Assert.h"
#include "net/http/SharedPool.h"

namespace mrv {

namespace {

void StoreState(std::atomic<uint32_t>& state, HttpRequestState value) {
    state.store(uint32_t(value), std::memory_order_seq_cst);
}

bool Append(Array<uint8_t>& array, size_t& used, const char* data, size_t bytes, uint64_t limit) {
    if (used + bytes > limit) {
        return false;
    }
    if (used + bytes > array.Count()) {
        size_t grown = array.Count() < 4096 ? 4096 : array.Count() * 2;
        while (grown < used + bytes) {
            grown *= 2;
        }
        (void)array.Resize(grown, kArrayReallocate | kArrayKeep | kArrayNoZero);
    }
    if (bytes > 0) {
        std::memcpy(array.Data() + used, data, bytes);
    }
    used += bytes;
    return true;
}

// A curl write callback's answer: every byte taken, or 0 (which ends the transfer) past limit.
size_t AppendOrStop(Array<uint8_t>& array, size_t& used, const char* data, size_t bytes, uint64_t limit,
                    bool& tooLarge) {
    if (!Append(array, used, data, bytes, limit)) {
        tooLarge = true;
        return 0;
    }
    return bytes;
}

void Trim(Array<uint8_t>& array, size_t used) {
    (void)array.Resize(used, kArrayReallocate | kArrayKeep);
}

// libcurl's process-wide set-up (OpenSSL's start-up with it) once, before the first handle, on
// the thread that starts the first request; curl_easy_init would otherwise make it on whichever
// pool thread comes first, and nothing would give it back. Its clean-up runs at exit.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
            std::atexit([] { curl_global_cleanup(); });
        }
    });
}

}  // namespace

HttpRequest::HttpRequest(uint64_t terminatorBytes) : m_terminatorBytes(terminatorBytes) {}

HttpRequest::~HttpRequest() {
    // A job dropped by a stopping pool leaves its future broken, which counts as ready.
    if (m_asyncRun.valid()) {
        m_asyncRun.wait();
    }
}

void HttpRequest::Start(const char* url, const char* postBody) {
    MRV_CHECK_MSG(m_state.load() != uint32_t(HttpRequestState::Running), "HTTP request started while running");
    StoreState(m_state, HttpRequestState::Running);
    InitCurlOnce();
    m_url = url != nullptr ? url : "";
    m_postBody = postBody != nullptr ? postBody : "";
}

void HttpRequest::Perform(const char* url, const char* postBody) {
    Start(url, postBody);
    Transfer();
}

void HttpRequest::PerformAsync(const char* url, const char* postBody) {
    Start(url, postBody);
    std::packaged_task<void()> task([this] { Transfer(); });
    std::future<void> future = task.get_future();
    PostToSharedPool(std::move(task));
    m_asyncRun = std::move(future);
}

void HttpRequest::Transfer() {
    m_responseCode = 0;
    m_resultCode = 0;
    const bool refused = m_addressFilter && !m_addressFilter(m_url);
    CURL* curl = m_url.empty() || refused ? nullptr : curl_easy_init();
    if (curl == nullptr) {
        StoreState(m_state, HttpRequestState::Failed);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    if (!m_postBody.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_postBody.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpRequest::OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
#if LIBCURL_VERSION_NUM < 0x072000
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, &HttpRequest::OnProgress);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, this);
#endif
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpRequest::OnHeaderData);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(m_timeoutSeconds));
    m_handle = curl;
    if (m_addressFilter) {
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &HttpRequest::OnBeforeRequest);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    }
    std::string credentials;
    if (!m_proxyUser.empty()) {
        credentials = m_proxyUser + ":" + m_proxyPassword;
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : m_headerLines) {
        headers = curl_slist_append(headers, line.c_str());
    }
    if (headers != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    const CURLcode result = curl_easy_perform(curl);
    Trim(m_body, m_bodyUsed);
    Trim(m_responseHeaders, m_headersUsed);
    m_resultCode = int32_t(result);
    if (result != CURLE_OK) {
        if (m_bodyTooLarge) {
            char text[96];
            std::snprintf(text, sizeof text, "response larger than %llu bytes",
                          static_cast<unsigned long long>(m_maxBodyBytes));
            m_errorText = text;
        } else if (const char* text = curl_easy_strerror(result)) {
            m_errorText = text;
        }
        if (result == CURLE_OPERATION_TIMEDOUT) {
            m_timedOut = true;
        }
        StoreState(m_state, HttpRequestState::Failed);
    } else {
        long code = 0;
        HttpRequestState final = HttpRequestState::Failed;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
            m_responseCode = code;
            if (code >= 200 && code <= 299) {
                char* type = nullptr;
                if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK) {
                    if (type != nullptr) {
                        m_contentType = type;
                        if (m_terminatorBytes != 0) {
                            (void)m_body.Resize(m_body.Count() + size_t(m_terminatorBytes),
                                                kArrayReallocate | kArrayKeep);
                        }
                    }
                    final = HttpRequestState::Succeeded;
                }
            } else if (code >= 300 && code <= 399) {
                char* location = nullptr;
                if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK) {
                    if (location != nullptr) {
                        m_redirectUrl = location;
                    }
                    final = HttpRequestState::Succeeded;
                }
            }
        }
        StoreState(m_state, final);
    }
    curl_easy_cleanup(curl);
    m_handle = nullptr;
    curl_slist_free_all(headers);
    if (!credentials.empty()) {
        std::memset(credentials.data(), 0, credentials.size());
    }
}

size_t HttpRequest::OnBodyData(char* data, size_t size, size_t count, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    return AppendOrStop(self->m_body, self->m_bodyUsed, data, size * count, self->m_maxBodyBytes,
                        self->m_bodyTooLarge);
}

size_t HttpRequest::OnHeaderData(char* data, size_t size, size_t count, void* request) {
    auto* self = static_cast<HttpRequest*>(request);
    return AppendOrStop(self->m_responseHeaders, self->m_headersUsed, data, size * count, self->m_maxBodyBytes,
                        self->m_bodyTooLarge);
}

int HttpRequest::OnTransferInfo(void* request, int64_t, int64_t, int64_t, int64_t) {
    return static_cast<HttpRequest*>(request)->m_cancel.load() ? 1 : 0;
}

int HttpRequest::OnBeforeRequest(void* request, char*, char*, int, int) {
    auto* self = static_cast<HttpRequest*>(request);
    char* url = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(self->m_handle), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK ||
        url == nullptr || !self->m_addressFilter(url)) {
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

int HttpRequest::OnProgress(void* request, double, double, double, double) {
    return static_cast<HttpRequest*>(request)->m_cancel.load() ? 1 : 0;
}

}  // namespace mrv
