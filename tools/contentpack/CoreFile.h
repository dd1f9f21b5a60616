// Pre-filled cache files: the read-only core file of an archive ("core-kv5-A.kcache"), written
// through SQLite's C API in the client's cache tables and row forms, and its "_dummy" marker.
#pragma once

#include <string>
#include <vector>

#include "Bytes.h"

namespace mrv::contentpack {

// One group as the cache keeps it: id, version, the container as served and the decoded bytes
// in the split layout (01, N + 1 big-endian offsets, the files) when it holds several files.
struct CoreRow {
    uint32_t id = 0;
    int32_t version = 0;
    Bytes container;
    Bytes decoded;
};

// Storage form of an archive's rows: 2 (containers as received) for archives 8 and 47, else 1.
uint32_t CoreStorageForm(uint32_t archive);

// The ZLB form: 5A 4C 42 01, the big-endian length, zlib's one-call compress of the bytes.
Bytes ZlbRow(const Bytes& bytes);

// Writes path anew: both tables, application_id 1919903828, user_version 2, one cache row per
// group (CRC = group CRC + form) and the cache_index row (KEY 1, the decoded index in the ZLB
// form, CRC = the index container's CRC + 1, the archive's version).
void WriteCoreFile(const std::string& path, uint32_t archive, int32_t archiveVersion, const Bytes& indexContainer,
                   const Bytes& indexData, const std::vector<CoreRow>& rows);

}  // namespace mrv::contentpack
