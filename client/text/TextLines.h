// The lines of a wrapped text, each a copy of its byte range of the input, in order. Up to
// kInlineLines lines of up to kInlineLineBytes bytes each are kept inside the object, so a wrap
// of a usual text touches no heap; more lines, or more bytes, move the list to the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mrv {

class TextLines {
public:
    static constexpr size_t kInlineLines = 30;
    static constexpr size_t kInlineLineBytes = 511;

    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        const_iterator(const TextLines* lines, size_t at) : m_lines(lines), m_at(at) {}
        std::string_view operator*() const { return (*m_lines)[m_at]; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        const TextLines* m_lines;
        size_t m_at;
    };

    TextLines() = default;
    TextLines(const TextLines& other) { *this = other; }
    TextLines& operator=(const TextLines& other);

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::string_view operator[](size_t i) const;
    std::string_view back() const { return (*this)[m_count - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }

    void clear();
    void push_back(std::string_view line);
    // Keeps the first count lines (nothing changes when there are no more).
    void Truncate(size_t count);
    // The last line cut to its first keep bytes, then tail appended to it.
    void ReplaceBackTail(size_t keep, std::string_view tail);
    // Whether the lines or their bytes have moved to the heap.
    bool OnHeap() const { return m_spansOnHeap || m_bytesOnHeap; }

private:
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    static constexpr size_t kInlineBytes = kInlineLines * kInlineLineBytes;

    Span* Spans() { return m_spansOnHeap ? m_heapSpans.data() : m_inlineSpans; }
    const Span* Spans() const { return m_spansOnHeap ? m_heapSpans.data() : m_inlineSpans; }
    char* Bytes() { return m_bytesOnHeap ? m_heapBytes.data() : m_inlineBytes; }
    const char* Bytes() const { return m_bytesOnHeap ? m_heapBytes.data() : m_inlineBytes; }
    // Appends bytes after the used ones, moving them to the heap when they would not fit.
    void AppendBytes(std::string_view bytes);

    size_t m_count = 0;
    size_t m_used = 0;
    bool m_spansOnHeap = false;
    bool m_bytesOnHeap = false;
    // Only the first m_count spans and m_used bytes are ever read.
    Span m_inlineSpans[kInlineLines];
    char m_inlineBytes[kInlineBytes];
    std::vector<Span> m_heapSpans;
    std::vector<char> m_heapBytes;
};

}  // namespace mrv
