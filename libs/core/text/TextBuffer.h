// A text builder over caller-given storage. It either grows onto the heap when the storage is
// full or, in fixed mode, cuts the text at the storage's end: the crash road builds its reports
// in fixed mode over reserved memory so that it never allocates. The number appenders are
// safe inside a signal handler; AppendFormat is not.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace mrv {

class TextBuffer {
public:
    // Selects fixed (never growing) inline storage.
    struct FixedTag {};

    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    const char* c_str() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // True when an append was cut because fixed storage was full.
    bool Truncated() const { return m_truncated; }

    void Clear();
    void Assign(const char* text);
    void Append(const char* text);
    void Append(const char* text, size_t length);
    void AppendChar(char c);
    void AppendRepeated(char c, size_t count);
    // Unsigned number in base 10 or 16 (upper-case digits), at least minDigits digits.
    void AppendUnsigned(uint64_t value, unsigned base = 10, unsigned minDigits = 1);
    void AppendSigned(int64_t value);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

    // Switches to other storage, dropping the content. Fixed storage never grows.
    void Rebind(char* storage, size_t capacity, bool fixed);

protected:
    TextBuffer(char* storage, size_t capacity, bool fixed);
    ~TextBuffer();

private:
    // Makes room for extra more characters; false when fixed storage cannot hold them all.
    bool Reserve(size_t extra);
    void ReleaseHeap();

    char* m_data;
    size_t m_size = 0;
    size_t m_capacity;  // bytes of storage, the terminating zero included
    bool m_fixed;
    bool m_onHeap = false;
    bool m_truncated = false;
};

template <size_t N>
struct InlineTextStorage {
    char m_inline[N];
};

// Text with N bytes in place that grows onto the heap.
template <size_t N>
class InlineText : private InlineTextStorage<N>, public TextBuffer {
public:
    InlineText() : TextBuffer(this->m_inline, N, false) {}
    explicit InlineText(FixedTag) : TextBuffer(this->m_inline, N, true) {}
    explicit InlineText(const char* text) : InlineText() { Append(text); }
    InlineText(const InlineText& other) : InlineText() { Append(other.c_str(), other.size()); }
    InlineText& operator=(const InlineText& other)
    {
        if (this != &other) {
            Clear();
            Append(other.c_str(), other.size());
        }
        return *this;
    }
};

}  // namespace mrv
