// Turns a manifest into the served content folder and the files a loader must get.
#pragma once

#include <string>

#include "Manifest.h"

namespace mrv::contentpack {

struct PackedGroup {
    Bytes container;            // as served (no trailer)
    size_t decodedSize = 0;     // the container's U (or L for kind 0)
    std::vector<Bytes> loaded;  // per file, in id order: what the loader must get
};

// The decompressed payload: the file itself, the chunked multi-file layout, or an image list.
Bytes GroupPayload(const GroupEntry& group);
// What the client's image-list conversion yields: level count, width, height, then the pixels of
// every image up to the first one whose level count or first-level size differs.
Bytes ConvertedImageList(const GroupEntry& group);
Bytes IndexData(const ArchiveEntry& archive, const std::vector<PackedGroup>& packed);

// Pre-filled cache files to write beside the content.
struct PackOptions {
    std::vector<uint32_t> coreArchives;    // core-kv5-A.kcache
    std::vector<uint32_t> markerArchives;  // core-kv5-A.kcache_dummy (empty)
};

// Writes master.bin, index/<a>.bin, group/<a>/<g>.bin and files/<a>/<g>/<f> under outDir,
// replacing those four from an earlier run, and the core files and markers asked for.
void WriteContent(const Manifest& manifest, const std::string& keyPem, const std::string& outDir,
                  const PackOptions& options = {});

}  // namespace mrv::contentpack
