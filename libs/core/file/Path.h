// A file-system path: a string with 260 bytes of inline room (259 characters and the
// terminating zero) that moves to the heap only when it grows past that.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace mrv {

class Path {
public:
    static constexpr size_t kInlineRoom = 260;

    Path() { m_inline[0] = '\0'; }
    Path(const char* text) : Path() { Assign(text); }
    Path(const char* text, size_t length) : Path() { Assign(text, length); }
    Path(const std::string& text) : Path() { Assign(text.data(), text.size()); }
    Path(const Path& other) : Path() { Assign(other.c_str(), other.size()); }
    Path(Path&& other) noexcept;
    ~Path();

    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept;
    Path& operator=(const char* text)
    {
        Assign(text);
        return *this;
    }
    Path& operator=(const std::string& text)
    {
        Assign(text.data(), text.size());
        return *this;
    }

    void Assign(const char* text) { Assign(text, text ? std::strlen(text) : 0); }
    void Assign(const char* text, size_t length);

    // Raw append, no separator.
    Path& operator+=(const char* text);

    // Appends a component, inserting '/' unless the path is empty or ends in '/' or '\'.
    Path& Append(const char* component);
    Path& Append(const std::string& component) { return Append(component.c_str()); }

    // base + '/' + name under the same rule; an empty base gives name alone.
    static Path Join(const Path& base, const char* name);

    const char* c_str() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool IsInline() const { return m_data == m_inline; }
    std::string str() const { return std::string(m_data, m_size); }
    char operator[](size_t i) const { return m_data[i]; }

    bool operator==(const Path& other) const
    {
        return m_size == other.m_size && std::memcmp(m_data, other.m_data, m_size) == 0;
    }
    bool operator==(const char* text) const { return std::strcmp(m_data, text ? text : "") == 0; }
    bool operator<(const Path& other) const { return std::strcmp(m_data, other.m_data) < 0; }

private:
    void Reserve(size_t length);

    char* m_data = m_inline;
    size_t m_size = 0;
    size_t m_capacity = kInlineRoom;  // bytes, the terminating zero included
    char m_inline[kInlineRoom];
};

// The part before the last '/', ':' or '\' (a separator in the first position is never taken).
Path GetParentPath(const Path& path);
// The part after the last separator; the whole path when it has none.
Path GetFileName(const Path& path);

}  // namespace mrv
