// CRC-32 (ISO-HDLC, reflected polynomial 0xEDB88320), one byte at a time through the table.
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

}  // namespace mrv
