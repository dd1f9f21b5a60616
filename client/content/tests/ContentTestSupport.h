// Helpers of the content tests: scratch folders, files, python3 runs, container headers, CRC-32, and a
// buffer whose end is followed by an unreadable page, so a read past the bytes faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/container/Packet.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

using Bytes = std::vector<uint8_t>;

inline std::string MakeScratchDir()
{
    return test::MakeTempDirRemovedAtExit("mrv_content");
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a python3 program (written to a file, so no quoting) with arguments; the exit status
// goes to status.
inline std::string RunPython(const std::string& dir, const std::string& program, const std::string& args,
                             int* status)
{
    const std::string path = dir + "/script.py";
    std::ofstream(path) << program;
    return RunCommand("python3 " + path + " " + args, status);
}

inline PacketT ToPacket(const Bytes& bytes)
{
    PacketT packet(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(packet.Data(), bytes.data(), bytes.size());
    }
    return packet;
}

inline Bytes ToBytes(const PacketT& packet) { return Bytes(packet.Data(), packet.Data() + packet.Size()); }

inline void Put32(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(uint8_t(v >> s));
    }
}

inline uint32_t ZlibCrc(const Bytes& bytes) { return uint32_t(crc32(0, bytes.data(), uInt(bytes.size()))); }

// kind, L, [U], payload.
inline Bytes MakeContainer(uint8_t kind, const Bytes& payload, uint32_t uncompressed)
{
    Bytes out{kind};
    Put32(out, uint32_t(payload.size()));
    if (kind != 0) {
        Put32(out, uncompressed);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The bytes end exactly where an inaccessible page begins.
class GuardedBuffer {
public:
    explicit GuardedBuffer(const Bytes& bytes)
    {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        m_pages = (bytes.size() + page - 1) / page + 1;
        m_base = static_cast<uint8_t*>(
            ::mmap(nullptr, m_pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(m_base + (m_pages - 1) * page, page, PROT_NONE);
        m_data = m_base + (m_pages - 1) * page - bytes.size();
        if (!bytes.empty()) {
            std::memcpy(m_data, bytes.data(), bytes.size());
        }
        m_size = bytes.size();
        m_pageSize = page;
    }
    ~GuardedBuffer() { ::munmap(m_base, m_pages * m_pageSize); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pages = 0;
    size_t m_pageSize = 0;
};

}  // namespace mrv::test
