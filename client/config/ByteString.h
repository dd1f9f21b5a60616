// The growing byte string of decoded record text: begin, end and capacity end with a zero
// always kept after the last byte. An empty string points at one shared empty buffer; an
// InlineByteString starts in a buffer of its own and moves to the heap only when outgrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mrv {

class ByteString {
public:
    ByteString();
    ~ByteString();
    ByteString(const ByteString& other);
    ByteString& operator=(const ByteString& other);
    ByteString(ByteString&& other) noexcept;
    ByteString& operator=(ByteString&& other) noexcept;

    const char* CStr() const { return m_begin; }
    const char* Data() const { return m_begin; }
    size_t Size() const { return size_t(m_end - m_begin); }
    bool Empty() const { return m_end == m_begin; }
    // Bytes the string holds without reallocating, the terminating zero not counted.
    size_t Capacity() const { return size_t(m_capacityEnd - m_begin); }
    std::string_view View() const { return {m_begin, Size()}; }
    bool IsSharedEmpty() const;
    bool InInlineBuffer() const { return m_inline != nullptr && m_begin == m_inline; }

    // Appends one byte; a full string grows to 8 when its capacity is below 9, else to twice
    // its capacity, and at least to the new length.
    void PushBack(char c);
    // The spelling the generic text appenders call.
    void push_back(char c) { PushBack(c); }
    void Append(const char* bytes, size_t count);
    void Assign(const char* bytes, size_t count);
    // Length 0; the storage stays.
    void Clear();

    // n = -1 means the current length; below the length the text is cut first. Any other n > 0
    // moves the text into a heap buffer of n + 1 bytes; 0 makes it the shared empty string.
    void SetCapacity(int64_t n);

protected:
    // For strings with a buffer of their own of capacity + 1 bytes, which they start in.
    ByteString(char* inlineBuffer, size_t capacity);
    // Copies other's text into this string's own storage (the inline buffer when it fits).
    void CopyFrom(const ByteString& other);

private:
    void Grow(size_t minimumCapacity);
    // Moves the text into a heap buffer of exactly capacity + 1 bytes.
    void Reallocate(size_t capacity);
    void ReleaseStorage();

    char* m_begin;
    char* m_end;
    char* m_capacityEnd;
    // The string's own buffer, or null.
    char* m_inline;
    size_t m_inlineCapacity = 0;
};

template <size_t N>
struct InlineByteStorage {
    char m_inlineBuffer[N + 1];
};

// A byte string with room for N bytes in place.
template <size_t N>
class InlineByteString : private InlineByteStorage<N>, public ByteString {
public:
    InlineByteString() : ByteString(this->m_inlineBuffer, N) {}
    InlineByteString(const InlineByteString& other) : InlineByteString() { CopyFrom(other); }
    InlineByteString& operator=(const InlineByteString& other)
    {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    InlineByteString& operator=(const ByteString& other)
    {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
};

}  // namespace mrv
