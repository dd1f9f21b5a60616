// Text builder over caller-given storage.
#include "core/text/TextBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace mrv {

TextBuffer::TextBuffer(char* storage, size_t capacity, bool fixed)
    : m_data(storage), m_capacity(capacity), m_fixed(fixed)
{
    m_data[0] = '\0';
}

TextBuffer::~TextBuffer() { ReleaseHeap(); }

void TextBuffer::ReleaseHeap()
{
    if (m_onHeap) {
        ::operator delete(m_data);
        m_onHeap = false;
    }
}

void TextBuffer::Rebind(char* storage, size_t capacity, bool fixed)
{
    ReleaseHeap();
    m_data = storage;
    m_capacity = capacity;
    m_fixed = fixed;
    m_size = 0;
    m_truncated = false;
    m_data[0] = '\0';
}

void TextBuffer::Clear()
{
    m_size = 0;
    m_truncated = false;
    m_data[0] = '\0';
}

void TextBuffer::Assign(const char* text)
{
    Clear();
    Append(text);
}

bool TextBuffer::Reserve(size_t extra)
{
    if (m_size + extra < m_capacity) {
        return true;
    }
    if (m_fixed) {
        return false;
    }
    size_t capacity = m_capacity * 2;
    if (capacity < m_size + extra + 1) {
        capacity = m_size + extra + 1;
    }
    char* grown = static_cast<char*>(::operator new(capacity));
    std::memcpy(grown, m_data, m_size + 1);
    ReleaseHeap();
    m_data = grown;
    m_capacity = capacity;
    m_onHeap = true;
    return true;
}

void TextBuffer::Append(const char* text)
{
    if (text != nullptr) {
        Append(text, std::strlen(text));
    }
}

void TextBuffer::Append(const char* text, size_t length)
{
    if (!Reserve(length)) {
        m_truncated = true;
        length = m_capacity - 1 - m_size;
    }
    std::memcpy(m_data + m_size, text, length);
    m_size += length;
    m_data[m_size] = '\0';
}

void TextBuffer::AppendChar(char c) { Append(&c, 1); }

void TextBuffer::AppendRepeated(char c, size_t count)
{
    if (!Reserve(count)) {
        m_truncated = true;
        count = m_capacity - 1 - m_size;
    }
    std::memset(m_data + m_size, c, count);
    m_size += count;
    m_data[m_size] = '\0';
}

void TextBuffer::AppendUnsigned(uint64_t value, unsigned base, unsigned minDigits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (base != 16) {
        base = 10;
    }
    char digits[64];
    unsigned n = 0;
    do {
        digits[n++] = kDigits[value % base];
        value /= base;
    } while (value != 0 && n < sizeof(digits));
    while (n < minDigits && n < sizeof(digits)) {
        digits[n++] = '0';
    }
    char out[64];
    for (unsigned i = 0; i < n; ++i) {
        out[i] = digits[n - 1 - i];
    }
    Append(out, n);
}

void TextBuffer::AppendSigned(int64_t value)
{
    if (value < 0) {
        AppendChar('-');
        AppendUnsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        AppendUnsigned(static_cast<uint64_t>(value));
    }
}

void TextBuffer::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void TextBuffer::AppendFormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(m_data + m_size, m_capacity - m_size, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_data[m_size] = '\0';
        return;
    }
    const size_t length = static_cast<size_t>(needed);
    if (m_size + length < m_capacity) {
        m_size += length;
        return;
    }
    if (m_fixed) {
        m_truncated = true;
        m_size = m_capacity - 1;
        return;
    }
    m_data[m_size] = '\0';
    Reserve(length);
    std::vsnprintf(m_data + m_size, m_capacity - m_size, format, args);
    m_size += length;
}

}  // namespace mrv
