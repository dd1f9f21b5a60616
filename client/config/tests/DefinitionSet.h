// The definition set the manager tests load: every archive the manager, its lists and its jobs
// read, as one packer manifest. Records of types without decoders are the empty record "00".
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/config/tests/DefinitionArchives.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// Builds manifest text and turns it into a packed folder by running the content packer. The
// helpers write record bytes as hex strings, DefinitionSetManifest joins them into archives using
// the JSON builders of DefinitionArchives.h, and PackDefinitionSet writes the text to disk and
// packs it. Nothing is shared between the calls: the manifest string is the only thing handed on,
// so a test can edit it before packing.
inline std::vector<FileSpec> EmptyRecords(uint32_t count)
{
    std::vector<FileSpec> files;
    for (uint32_t i = 0; i < count; ++i) files.push_back({i, "00"});
    return files;
}

// The property table bytes: parent (16 bits), count, then (kind 0, key, value) entries.
inline std::string PropertyTableHex(const char* parent, const std::vector<std::pair<const char*, const char*>>& entries)
{
    // Four hex digits and the terminator fit. The count field is 16 bits wide, so a table must
    // stay at or below 65535 entries.
    char count[8];
    std::snprintf(count, sizeof(count), "%04zx", entries.size());
    std::string hex = std::string(parent) + count;
    // Each entry adds 18 digits when key and value have 8 each. Three entries under parent "0007"
    // start with "00070003" and come to 62 digits, or 31 bytes.
    for (const auto& [key, value] : entries) hex += std::string("00") + key + value;
    return hex;
}

// fontFile goes into the JSON unescaped, so it must hold no quote or backslash.
inline std::string DefinitionSetManifest(const std::string& fontFile)
{
    std::vector<std::string> archives;
    // Group 11 skips file ids 3 and 4, so its highest id is 5 with only four files.
    archives.push_back(ArchiveJson(
        2, {GroupJson(1, EmptyRecords(5)),
            GroupJson(11, {{0, "00"}, {1, "00"}, {2, "00"}, {5, "00"}}),
            GroupJson(34, EmptyRecords(4)), GroupJson(60, EmptyRecords(4)), GroupJson(69, EmptyRecords(2)),
            GroupJson(80, EmptyRecords(1)), GroupJson(83, EmptyRecords(3))}));
    // Group 1 is left out between 0 and 2. With 256 ids per group, the file in group 2 is id 512.
    archives.push_back(ArchiveJson(16, {GroupJson(0, EmptyRecords(3)), GroupJson(2, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(17, {GroupJson(0, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(18, {GroupJson(0, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(19, {GroupJson(0, EmptyRecords(2))}));
    archives.push_back(ArchiveJson(20, {GroupJson(0, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(21, {GroupJson(1, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(22, {GroupJson(0, EmptyRecords(1))}));
    archives.push_back(ArchiveJson(57, {GroupJson(0, EmptyRecords(2))}));
    archives.push_back(ArchiveJson(
        28, {GroupJson(1, {{0, "0100050a000900"}}), GroupJson(3, {{0, "00"}}), GroupJson(4, {{0, "02010000010000"}}),
             GroupJson(6, {{0, "00"}}), GroupJson(7, {{0, "00"}}), GroupJson(9, {{0, "00"}}),
             GroupJson(10, {{0, "00"}}), GroupJson(12, {{0, "00"}})}));
    // Fonts: 0 names the DejaVu group, 1 an absent group, 2 a group past the archive's slots,
    // 3 is a bitmap record.
    archives.push_back(ArchiveJson(58, {GroupJson(0, {{0, "020000000010"}}), GroupJson(1, {{0, "02000000050c"}}),
                                        GroupJson(2, {{0, "02000002bc0c"}}), GroupJson(3, {{0, "0001020304"}})}));
    // Written by hand because GroupJson can only emit "hex" files and this one needs "path". Only
    // groups 0 and 1 exist here, so the font records naming 5 and 0x2bc (700) find no group.
    archives.push_back("{\"id\": 59, \"groups\": [{\"id\": 0, \"files\": [{\"id\": 0, \"path\": \"" + fontFile +
                       "\"}]}, " + GroupJson(1, {{0, "0102"}}) + "]}");
    // Group 5 has parent 7 and repeats key 1 with values 2 and 3. Groups 8 and 9 name each other
    // as parent, which forms a loop.
    archives.push_back(ArchiveJson(
        60, {GroupJson(5, {{0, PropertyTableHex("0007", {{"80000000", "00000001"}, {"00000001", "00000002"},
                                                         {"00000001", "00000003"}})}}),
             GroupJson(7, {{0, PropertyTableHex("ffff", {{"0000000a", "0000000b"}})}}),
             GroupJson(8, {{0, PropertyTableHex("0009", {})}}), GroupJson(9, {{0, PropertyTableHex("0008", {})}})}));
    archives.push_back(ArchiveJson(12, {GroupJson(0, {{0, "0a0b0c"}}), GroupJson(1, {{0, "112233"}}),
                                        GroupJson(2, {{0, "07"}}), GroupJson(4, {{0, "4455"}, {1, "66"}})}));
    // File 2 of group 0 and the whole of group 1 are gaps.
    archives.push_back(ArchiveJson(3, {GroupJson(0, {{0, "0102"}, {1, "0304"}, {3, "0506"}}),
                                       GroupJson(2, {{0, "0708"}})}));
    archives.push_back(ArchiveJson(49, {GroupJson(0, {{0, "aa"}, {1, "bbcc"}})}));
    archives.push_back(ArchiveJson(24, {GroupJson(0, {{0, "0100"}})}));
    archives.push_back(ArchiveJson(25, {GroupJson(3, {{0, "0200"}, {1, "0300"}})}));
    // Polled only: the store answers an index ready once it lists a group.
    for (uint32_t a : {8u, 13u, 26u, 27u, 29u}) archives.push_back(ArchiveJson(a, {GroupJson(0, {{0, "00"}})}));
    std::string out = "{\"archiveCount\": 61, \"archives\": [";
    for (size_t i = 0; i < archives.size(); ++i) out += (i != 0 ? ", " : "") + archives[i];
    return out + "]}";
}

// Packs the manifest into DIR/out, DIR/manifest.json beside it; empty on failure (log has why).
inline std::string PackDefinitionSet(const std::string& manifestJson, std::string* log)
{
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_defset");
    if (dir.empty()) return std::string();
    // The temporary stream closes at the end of this statement, so the manifest is fully written
    // before the packer opens it.
    std::ofstream(dir + "/manifest.json") << manifestJson;
    // log must not be null here, unlike in PackManifest. The packer's error output is merged into
    // it by 2>&1.
    int status = 0;
    *log = RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " +
                          MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + "/out 2>&1",
                      &status);
    return status == 0 ? dir + "/out" : std::string();
}

}  // namespace mrv::test
