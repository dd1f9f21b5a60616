// The packer's manifest: what archives, groups and files to write, read from JSON.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Codec.h"

namespace mrv::contentpack {

struct FileEntry {
    uint32_t id = 0;
    Bytes data;
};

struct ImageLevel {
    RgbaImage pixels;
    Bytes png;
};

struct ImageEntry {
    std::vector<ImageLevel> levels;
};

struct GroupEntry {
    uint32_t id = 0;
    int32_t version = 1;
    int32_t nameHash = 0;
    Compression compression = Compression::Gzip;
    uint32_t extra = 0;
    uint32_t chunks = 1;
    std::vector<std::vector<uint32_t>> pieces;  // chunks x files; empty: an even split
    std::vector<FileEntry> files;                // increasing ids
    bool imageList = false;                     // the payload is the images, not the files
    std::vector<ImageEntry> images;
};

struct IndexFlags {
    bool names = false;
    bool digests = false;
    bool lengths = false;
    bool extra = false;
    uint8_t Byte() const { return uint8_t((names ? 1 : 0) | (digests ? 2 : 0) | (lengths ? 4 : 0) | (extra ? 8 : 0)); }
};

struct ArchiveEntry {
    uint32_t id = 0;
    int32_t version = 1;
    Compression compression = Compression::Gzip;
    IndexFlags flags;
    bool imageList = false;
    std::vector<GroupEntry> groups;  // increasing ids
};

struct Manifest {
    std::vector<ArchiveEntry> archives;  // increasing ids
    uint32_t archiveCount = 0;          // master index entries: archives 0 .. count-1
};

// 31 x h + c over the bytes, from 0.
int32_t NameHash(const std::string& name);

// baseDir resolves relative "path" and "png" entries. Errors name the archive, group and file.
Manifest ParseManifest(const Json::Value& root, const std::string& baseDir);
Manifest LoadManifest(const std::string& path);

}  // namespace mrv::contentpack
