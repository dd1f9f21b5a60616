// The login's machine-information block: the record the client fills once from the system
// information and the render device, and its big-endian encoding appended to every login.
// (The name MachineInfo is the system-information record's other name, so the login's record
// is called MachineInfoBlock here.)
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Packet.h"

namespace mrv {

class SystemInfo;

class MachineInfoBlock {
public:
    static constexpr uint8_t kVersion = 9;
    // Fixed fields plus the two framing bytes of each of the eight texts.
    static constexpr size_t kFixedSize = 55;

    // Copies the system information's fields; the date only when it is set and converts in
    // local time. rendererName and rendererVersion are the render device's description texts
    // of kinds 3 (GL renderer) and 4 (GL version).
    void FillFromSystemInfo(const SystemInfo& info, const std::string& rendererName, const std::string& rendererVersion);
    // Empties the eight texts; the numbers stay.
    void Clear();

    // A new packet of exactly the block's size, written from position 0; the position is left
    // at the end.
    static void Encode(PacketT& out, const MachineInfoBlock& info);
    // Size of the block Encode writes.
    static size_t EncodedSize(const MachineInfoBlock& info);
    // Characters of a text as the block counts them (one output byte each).
    static size_t TextUnitCount(const std::string& text);

    uint32_t osType = 0;
    uint32_t collected = 0;
    uint32_t osVersionCode = 0;
    std::string spareText1;
    std::string rendererName;
    std::string spareText2;
    std::string rendererVersion;
    std::string cpuVendor;
    std::string cpuBrand;
    uint32_t physicalProcessors = 1;
    uint32_t logicalProcessors = 1;
    uint32_t memoryMiB = 0;
    uint32_t featureBitsHigh = 0;
    uint32_t featureBitsLow = 0;
    uint32_t extFeatureBits = 0;
    uint32_t cpuSignature = 0;
    std::string platform;
    uint32_t dateMonth = 0;
    uint32_t dateYear = 0;
    std::string extraName;
};

}  // namespace mrv
