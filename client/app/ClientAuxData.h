// A record the client application keeps beside its subsystems: a flag and five owned blocks
// (a heap-held callable, a string holder, a holder of two strings, two buffers), freed in a
// fixed order through the allocator stack; and the platform's data for the social login (its
// app id and session ticket), which a platform layer fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "client/login/SocialLogin.h"

namespace mrv {

struct ClientAuxData {
    struct StringPair {
        std::string first;
        std::string second;
    };

    bool flag = false;
    std::function<void()>* callable = nullptr;
    std::string* text = nullptr;
    StringPair* texts = nullptr;
    uint8_t* bufferA = nullptr;
    uint8_t* bufferB = nullptr;
    int32_t platformAppId = 0;
    // None as created.
    SessionTicketRecord* sessionTicket = nullptr;

    // A zeroed record (storage from the allocator stack).
    static ClientAuxData* Create();
    // Frees the session ticket, the last buffer, the other buffer, the two strings and their
    // holder, the string and its holder, then the callable, then the record. Null does nothing.
    static void Release(ClientAuxData* data);

    // Owned copies, replacing what was there.
    void SetCallable(const std::function<void()>& fn);
    void SetText(const std::string& value);
    void SetTexts(const std::string& first, const std::string& second);
    void SetBuffers(size_t sizeA, size_t sizeB);
    void SetSessionTicket(const std::string& ticket, int32_t state);
};

}  // namespace mrv
