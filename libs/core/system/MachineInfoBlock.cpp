// Filling and encoding of the login's machine-information block.
#include "core/system/MachineInfoBlock.h"

#include <ctime>

#include "core/system/SystemInfo.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// One scanned unit of UTF-8 text; the same rule serves counting and converting, so the size
// computed first always equals the bytes written.
uint16_t NextUnit(const std::string& text, size_t& i) {
    const size_t n = text.size();
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b >= 0xE0) {
        if (i + 3 <= n) {
            const uint16_t c = static_cast<uint16_t>(((b & 0x0F) << 12) | ((static_cast<uint8_t>(text[i + 1]) & 0x3F) << 6) |
                                                     (static_cast<uint8_t>(text[i + 2]) & 0x3F));
            i += 3;
            return c;
        }
        i += 1;
        return 0;
    }
    if (b >= 0xC0) {
        if (i + 2 <= n) {
            const uint16_t c = static_cast<uint16_t>(((b & 0x1F) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F));
            i += 2;
            return c;
        }
        i += 1;
        return 0;
    }
    i += 1;
    return static_cast<uint16_t>(b & 0x7F);
}

void WriteText(PacketT& out, const std::string& text) {
    out.WriteU8(0);
    for (size_t i = 0; i < text.size();) {
        out.WriteU8(UnicodeToCp1252(NextUnit(text, i)));
    }
    out.WriteU8(0);
}

}  // namespace

size_t MachineInfoBlock::TextUnitCount(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        NextUnit(text, i);
        ++count;
    }
    return count;
}

void MachineInfoBlock::FillFromSystemInfo(const SystemInfo& info, const std::string& renderer,
                                          const std::string& version) {
    osType = static_cast<uint32_t>(info.osType);
    collected = info.collected ? 1u : 0u;
    osVersionCode = static_cast<uint32_t>(info.osVersionCode);
    cpuVendor = info.cpuVendorName;
    cpuBrand = info.cpuBrandName;
    physicalProcessors = info.physicalProcessors;
    logicalProcessors = info.logicalProcessors;
    memoryMiB = info.physicalMemoryMb;
    featureBitsHigh = info.cpuFeatureBitsHigh;
    featureBitsLow = info.cpuFeatureBitsLow;
    extFeatureBits = info.cpuExtFeatureBits;
    cpuSignature = info.cpuSignature;
    platform = info.platform;
    extraName = info.extraName;
    if (info.date != 0) {
        std::tm local{};
        const time_t date = info.date;
        if (localtime_r(&date, &local)) {
            dateMonth = static_cast<uint32_t>(local.tm_mon + 1);
            dateYear = static_cast<uint32_t>(local.tm_year + 1900);
        }
    }
    rendererName = renderer;
    rendererVersion = version;
}

void MachineInfoBlock::Clear() {
    spareText1.clear();
    rendererName.clear();
    spareText2.clear();
    rendererVersion.clear();
    cpuVendor.clear();
    cpuBrand.clear();
    platform.clear();
    extraName.clear();
}

size_t MachineInfoBlock::EncodedSize(const MachineInfoBlock& m) {
    return kFixedSize + TextUnitCount(m.spareText1) + TextUnitCount(m.rendererName) + TextUnitCount(m.spareText2) +
           TextUnitCount(m.rendererVersion) + TextUnitCount(m.cpuVendor) + TextUnitCount(m.cpuBrand) +
           TextUnitCount(m.platform) + TextUnitCount(m.extraName);
}

void MachineInfoBlock::Encode(PacketT& out, const MachineInfoBlock& m) {
    out = PacketT(EncodedSize(m));
    out.WriteU8(kVersion);
    out.WriteU8(static_cast<uint8_t>(m.osType));
    out.WriteU8(m.collected != 0 ? 1 : 0);
    out.WriteU16(static_cast<uint16_t>(m.osVersionCode));
    for (int i = 0; i < 5; ++i) {
        out.WriteU8(0);
    }
    out.WriteU8(0);
    out.WriteU8(0);
    out.WriteU8(1);
    out.WriteU8(static_cast<uint8_t>(m.memoryMiB >> 16));
    out.WriteU16(static_cast<uint16_t>(m.memoryMiB));
    out.WriteU16(0);
    WriteText(out, m.spareText1);
    WriteText(out, m.rendererName);
    WriteText(out, m.spareText2);
    WriteText(out, m.rendererVersion);
    out.WriteU8(static_cast<uint8_t>(m.dateMonth));
    out.WriteU16(static_cast<uint16_t>(m.dateYear));
    WriteText(out, m.cpuVendor);
    WriteText(out, m.cpuBrand);
    out.WriteU8(static_cast<uint8_t>(m.physicalProcessors));
    out.WriteU8(static_cast<uint8_t>(m.logicalProcessors));
    out.WriteU32(m.featureBitsHigh);
    out.WriteU32(m.featureBitsLow);
    out.WriteU32(m.extFeatureBits);
    out.WriteU32(m.cpuSignature);
    WriteText(out, m.platform);
    WriteText(out, m.extraName);
}

}  // namespace mrv
