// A record the client application keeps beside its subsystems: a flag and five owned blocks
// (a heap-held callable, a string holder, a holder of two strings, two buffers), freed in a
// fixed order through the allocator stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

    // A zeroed record (storage from the allocator stack).
    static ClientAuxData* Create();
    // Frees the last buffer, the other buffer, the two strings and their holder, the string and
    // its holder, then the callable, then the record. Null does nothing.
    static void Release(ClientAuxData* data);

    // Owned copies, replacing what was there.
    void SetCallable(const std::function<void()>& fn);
    void SetText(const std::string& value);
    void SetTexts(const std::string& first, const std::string& second);
    void SetBuffers(size_t sizeA, size_t sizeB);
};

}  // namespace mrv
