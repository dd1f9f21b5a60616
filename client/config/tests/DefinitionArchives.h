// The archives the definition-list tests read, as one packer manifest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mrv::test {

// Record bytes of the test record type with opcode 1 set to value.
inline std::string ValueRecordHex(uint32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof(hex), "01%04x00", value & 0xFFFF);
    return hex;
}

struct FileSpec {
    uint32_t id;
    std::string hex;
};

inline std::string GroupJson(uint32_t id, const std::vector<FileSpec>& files)
{
    std::string out = "{\"id\": " + std::to_string(id) + ", \"files\": [";
    for (size_t i = 0; i < files.size(); ++i) {
        if (i != 0) out += ", ";
        out += "{\"id\": " + std::to_string(files[i].id) + ", \"hex\": \"" + files[i].hex + "\"}";
    }
    return out + "]}";
}

inline std::vector<FileSpec> Values(uint32_t count, uint32_t base)
{
    std::vector<FileSpec> files;
    for (uint32_t i = 0; i < count; ++i) files.push_back({i, ValueRecordHex(base + i)});
    return files;
}

inline std::string ArchiveJson(uint32_t id, const std::vector<std::string>& groups)
{
    std::string out = "{\"id\": " + std::to_string(id) + ", \"groups\": [";
    for (size_t i = 0; i < groups.size(); ++i) out += (i != 0 ? ", " : "") + groups[i];
    return out + "]}";
}

// Archive 2 (one group per shift-0 ordinal):
//   group 1: ids 0..13 without 3 and 7, record i has value i;
//   group 3: 0 value 10, 1 cut, 2 answers Pending, 3 value 13;
//   group 4: one file, value 42;  group 27: three empty records.
// Archive 16 (shift 8): groups 0..2 with 256 files, group 3 with 10.
// Archive 21 (shift 8): group 0 values 100..103, group 2 values 200..202, group 291 files
//   0..69 with file 69 value 69; group 1 absent.
// Archive 19 (shift 8): groups 0 and 2^23 with one file each.
// Archive 18 (shift 7, NPCs): group 0: file 0 has an opcode, file 1 is empty.
// Archive 22 (shift 8): group 0 values 300, 301, group 1 values 310..312; the tests read it
//   through an index that lists group 1 twice.
inline std::string DefinitionManifest()
{
    std::vector<FileSpec> gaps;
    for (uint32_t i = 0; i < 14; ++i) {
        if (i != 3 && i != 7) gaps.push_back({i, ValueRecordHex(i)});
    }
    const std::string archive2 = ArchiveJson(
        2, {GroupJson(1, gaps),
            GroupJson(3, {{0, ValueRecordHex(10)}, {1, "0100"}, {2, "0300"}, {3, ValueRecordHex(13)}}),
            GroupJson(4, {{0, ValueRecordHex(42)}}), GroupJson(27, {{0, "00"}, {1, "00"}, {2, "00"}})});
    std::vector<FileSpec> full;
    for (uint32_t i = 0; i < 256; ++i) full.push_back({i, "00"});
    std::vector<FileSpec> ten(full.begin(), full.begin() + 10);
    const std::string archive16 =
        ArchiveJson(16, {GroupJson(0, full), GroupJson(1, full), GroupJson(2, full), GroupJson(3, ten)});
    std::vector<FileSpec> wide;
    for (uint32_t i = 0; i < 70; ++i) wide.push_back({i, i == 69 ? ValueRecordHex(69) : "00"});
    const std::string archive21 =
        ArchiveJson(21, {GroupJson(0, Values(4, 100)), GroupJson(2, Values(3, 200)), GroupJson(291, wide)});
    const std::string archive19 = ArchiveJson(19, {GroupJson(0, {{0, "00"}}), GroupJson(8388608, {{0, "00"}})});
    const std::string archive18 = ArchiveJson(18, {GroupJson(0, {{0, "01000100"}, {1, "00"}})});
    const std::string archive22 = ArchiveJson(22, {GroupJson(0, Values(2, 300)), GroupJson(1, Values(3, 310))});
    return "{\"archiveCount\": 61, \"archives\": [" + archive2 + ", " + archive16 + ", " + archive21 + ", " +
           archive19 + ", " + archive18 + ", " + archive22 + "]}";
}

}  // namespace mrv::test
