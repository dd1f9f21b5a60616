// CRC-32 (ISO-HDLC, reflected polynomial 0xEDB88320). Long runs are folded with the carry-less
// multiply where the CPU has it, otherwise sliced 16 bytes at a time over tables derived from
// the standard table; the results are those of the byte-at-a-time table step, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

// Runs the CRC over length bytes from register (not complemented on entry) and returns the
// complement of the final register. A whole buffer: Crc32Update(data, n, 0xFFFFFFFF); to go on
// over more data pass the complement of the previous result.
uint32_t Crc32Update(const void* data, size_t length, uint32_t crcRegister);

// The shared 256-entry table.
const uint32_t* Crc32Table();

// The table-only path Crc32Update takes on CPUs without the carry-less multiply (same
// interface and results); callable directly so that both paths can be checked on any CPU.
uint32_t Crc32UpdateTables(const void* data, size_t length, uint32_t crcRegister);

// True when Crc32Update folds with the carry-less multiply on this CPU.
bool Crc32UsesCarrylessMultiply();

}  // namespace mrv
