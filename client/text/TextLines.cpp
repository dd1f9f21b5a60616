/*
 * Stores strings as spans into one run of bytes, beginning in fixed arrays and moving to vectors
 * once these are full. Appending records a span at m_used and then copies the bytes there;
 * clearing and truncating only lower m_count and m_used. Spans and bytes move separately, and
 * neither moves back, so a cleared list reuses its vectors.
 */
#include "client/text/TextLines.h"

#include <algorithm>
#include <cstring>

namespace mrv {

TextLines& TextLines::operator=(const TextLines& other)
{
    // In a self-assignment the clear() below would empty the source as well.
    if (this == &other) return *this;
    clear();
    for (std::string_view line : other) push_back(line);
    return *this;
}

std::string_view TextLines::operator[](size_t i) const
{
    const Span& span = Spans()[i];
    return std::string_view(Bytes() + span.offset, span.length);
}

void TextLines::clear()
{
    m_count = 0;
    m_used = 0;
}

void TextLines::AppendBytes(std::string_view bytes)
{
    const size_t need = m_used + bytes.size();
    if (!m_bytesOnHeap && need > kInlineBytes) {
        m_heapBytes.assign(m_inlineBytes, m_inlineBytes + m_used);
        m_bytesOnHeap = true;
    }
    // The vector's size serves as the capacity, while m_used marks the end of the real bytes.
    // Doubling keeps a series of short appends from reallocating each time.
    if (m_bytesOnHeap && need > m_heapBytes.size()) m_heapBytes.resize(std::max(need, m_heapBytes.size() * 2));
    if (!bytes.empty()) std::memcpy(Bytes() + m_used, bytes.data(), bytes.size());
    m_used = need;
}

void TextLines::push_back(std::string_view line)
{
    if (!m_spansOnHeap && m_count == kInlineLines) {
        m_heapSpans.assign(m_inlineSpans, m_inlineSpans + m_count);
        m_spansOnHeap = true;
    }
    // Built before AppendBytes, which moves m_used past the new line.
    const Span span{uint32_t(m_used), uint32_t(line.size())};
    AppendBytes(line);
    if (m_spansOnHeap) {
        if (m_count < m_heapSpans.size()) {
            m_heapSpans[m_count] = span;
        } else {
            m_heapSpans.push_back(span);
        }
    } else {
        m_inlineSpans[m_count] = span;
    }
    ++m_count;
}

void TextLines::Truncate(size_t count)
{
    if (count >= m_count) return;
    m_count = count;
    // Lines are stored in order: the bytes end with the last kept line.
    m_used = count == 0 ? 0 : Spans()[count - 1].offset + Spans()[count - 1].length;
}

void TextLines::ReplaceBackTail(size_t keep, std::string_view tail)
{
    if (m_count == 0) return;
    Span& back = Spans()[m_count - 1];
    keep = std::min<size_t>(keep, back.length);
    m_used = back.offset + keep;
    AppendBytes(tail);
    // AppendBytes may have moved the bytes, never the spans.
    Spans()[m_count - 1].length = uint32_t(keep + tail.size());
}

}  // namespace mrv
