/*
 * Builds the JSON manifest of a test content set from a seed and a description, and runs the
 * script that writes that description. StandardManifest walks the registered archives in order,
 * makes filler groups for each, and swaps in the description's groups where it names the archive.
 * Filler files are noted as recipes, a seed or a text plus a size, rather than as bytes. Sizes and
 * texts come from one generator per archive, so the order of the calls that draw from it decides
 * the content a seed gives.
 */
#include "StandardSet.h"

#include <json/reader.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "Bytes.h"

namespace mrv::contentpack {

namespace {

// The archives the client registers; 52 and 55 hold compressed textures, 54 image lists, 40 is
// fetched over HTTP, 8 and 47 keep their containers as received.
constexpr uint32_t kRegistered[] = {1, 2, 3, 5, 8, 10, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    28, 29, 40, 41, 42, 47, 48, 49, 52, 54, 55, 56, 57, 58, 59, 60};
// One more than the highest id in kRegistered, so ids the client does not register still count.
// Registering an archive above 60 means raising this too.
constexpr uint32_t kArchiveCount = 61;
// Picked by a rotating index modulo 4; another entry here is not reached until those remainders
// change as well.
constexpr const char* kCompressions[] = {"none", "bzip2", "gzip", "lzma"};

// A word is picked by remainder over the table's length, so adding or moving one changes the
// filler text of existing seeds.
const char* kWords[] = {"stone", "river", "lantern", "ember", "harbour", "meadow", "copper", "thistle", "beacon",
    "orchard", "gale", "quarry"};

Json::Value Random(size_t size, uint64_t seed)
{
    Json::Value file;
    file["random"]["size"] = Json::UInt64(size);
    file["random"]["seed"] = Json::UInt64(seed);
    return file;
}

// Draws six words, so each call moves the shared generator on by six steps whatever the size. The
// manifest keeps just the one line of text and the wanted size.
Json::Value Repeat(SeededBytes& rng, size_t size)
{
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
        text += i == 5 ? ".\n" : " ";
    }
    Json::Value file;
    file["repeat"]["text"] = text;
    file["repeat"]["size"] = Json::UInt64(size);
    return file;
}

// Starts a group with an empty file list for the caller to fill. The extra value follows from the
// id, for example 36 for group 5, so it differs between the groups of an archive.
Json::Value Group(uint32_t id, int32_t version, const char* compression)
{
    Json::Value g;
    g["id"] = id;
    g["version"] = version;
    g["compression"] = compression;
    g["extra"] = id * 7 + 1;
    g["files"] = Json::Value(Json::arrayValue);
    return g;
}

// Takes the file by value, so it can wrap a fresh Random or Repeat result and hand it on with an
// explicit id.
Json::Value WithId(Json::Value file, uint32_t id)
{
    file["id"] = id;
    return file;
}

Json::Value Level(uint32_t width, uint32_t height, uint64_t seed)
{
    Json::Value level;
    level["width"] = width;
    level["height"] = height;
    level["seed"] = Json::UInt64(seed);
    return level;
}

// Halves both sides per level without a lower limit: 5 x 3 with two levels gives 5 x 3 and 2 x 1,
// but a third level would have height 0. Callers choose level counts that keep both sides at 1 or
// more.
Json::Value Image(uint32_t width, uint32_t height, uint32_t levels, uint64_t seed)
{
    Json::Value image;
    image["levels"] = Json::Value(Json::arrayValue);
    for (uint32_t j = 0; j < levels; ++j) {
        image["levels"].append(Level(width >> j, height >> j, seed + j));
    }
    return image;
}

Json::Value ImageListGroups(uint64_t seed, int32_t version)
{
    Json::Value groups(Json::arrayValue);
    struct Row {
        uint32_t id;
        const char* compression;
        uint32_t count;
        uint32_t width;
        uint32_t height;
        uint32_t levels;
    };
    // An empty list, single images, several images of several levels, odd sizes that shrink.
    const Row rows[] = {
        {0, "gzip", 0, 0, 0, 0},
        {1, "none", 1, 8, 4, 1},
        {2, "gzip", 3, 16, 8, 3},
        {3, "lzma", 2, 12, 12, 2},
        {4, "bzip2", 1, 5, 3, 2},
        {6, "gzip", 4, 32, 16, 4},
    };
    for (const Row& r : rows) {
        Json::Value g;
        g["id"] = r.id;
        g["version"] = version + int32_t(r.id);
        g["compression"] = r.compression;
        g["name"] = "images" + std::to_string(r.id);
        g["images"] = Json::Value(Json::arrayValue);
        for (uint32_t i = 0; i < r.count; ++i) {
            // Image seeds lie 10 apart and Image adds the level number, so pixels do not share a
            // seed while a list has at most 10 images of at most 10 levels. Group 6, image 3,
            // level 3 gets seed * 1000 + 633.
            g["images"].append(Image(r.width, r.height, r.levels, seed * 1000 + r.id * 100 + i * 10));
        }
        groups.append(g);
    }
    return groups;
}

// Appends groups in ascending id order, with the archive's special cases last. The ordinal, not
// the archive id, turns the compression choice, so neighbouring archives store the same group
// differently.
Json::Value ArchiveGroups(uint32_t archive, size_t ordinal, uint64_t seed, int32_t version, bool names)
{
    // The generator is seeded per archive, so changing what one archive draws leaves the others as
    // they were. Seed 1 and archive 2 give 258.
    SeededBytes rng(seed * 0x100 + archive);
    Json::Value groups(Json::arrayValue);
    // Random files get this base plus their group id. Archives lie 1009 apart, more than the
    // largest offset of 21, so two archives do not share a file seed.
    uint64_t fileSeed = seed * 1000003 + archive * 1009;
    // Yields low up to low + spread - 1, so sized(1, 300) is 1 to 300 and cannot be empty. Each
    // call takes one value from the generator.
    auto sized = [&](size_t low, size_t spread) { return low + size_t(rng.Next() % spread); };

    // One single-file group of each compression kind.
    for (uint32_t k = 0; k < 4; ++k) {
        Json::Value g = Group(k, version + int32_t(k), kCompressions[(k + ordinal) % 4]);
        if (names) {
            g["name"] = k == 0 ? std::string("main") : "group" + std::to_string(k);
        }
        // The size is drawn before Repeat draws its words, because arguments are evaluated before
        // the call. Moving the size into Repeat after the words would change the content of every
        // seed.
        g["files"].append(k == 2 ? Random(sized(200, 2000), fileSeed + k) : Repeat(rng, sized(100, 6000)));
        groups.append(g);
    }
    // Four files in one chunk, one of them empty.
    Json::Value four = Group(5, version, kCompressions[(ordinal + 2) % 4]);
    four["chunks"] = 1;
    four["files"].append(Repeat(rng, sized(50, 400)));
    four["files"].append(Random(0, 0));
    four["files"].append(Random(sized(1, 300), fileSeed + 5));
    four["files"].append(Repeat(rng, sized(300, 900)));
    groups.append(four);
    // File ids with gaps (1, 3, 7) spread over three chunks by an even split.
    Json::Value gaps = Group(6, version + 1, kCompressions[(ordinal + 3) % 4]);
    gaps["chunks"] = 3;
    gaps["files"].append(WithId(Repeat(rng, sized(1, 200)), 1));
    // Two bytes over three chunks cannot reach every chunk, so at least one piece of this file is
    // empty.
    gaps["files"].append(WithId(Random(2, fileSeed + 6), 3));
    gaps["files"].append(WithId(Repeat(rng, sized(500, 1500)), 7));
    groups.append(gaps);
    // Chunk count 0: every file empty.
    Json::Value none = Group(9, version, kCompressions[ordinal % 4]);
    none["chunks"] = 0;
    for (int i = 0; i < 3; ++i) {
        none["files"].append(Random(0, 0));
    }
    groups.append(none);
    // Three chunks with empty pieces and a falling size row (10, 7, 7: deltas 10, -3, 0).
    Json::Value rows = Group(10, version + 2, kCompressions[(ordinal + 1) % 4]);
    rows["chunks"] = 3;
    rows["files"].append(Repeat(rng, 24));
    rows["files"].append(Random(7, fileSeed + 10));
    rows["files"].append(Repeat(rng, 7));
    // A row is a chunk and a column a file, so the columns add up to the file sizes above: 10 + 0
    // + 14 = 24, then 7 and 7. Change a size and its column together.
    Json::Value pieces(Json::arrayValue);
    for (auto row : {std::initializer_list<int>{10, 7, 7}, {0, 0, 0}, {14, 0, 0}}) {
        Json::Value r(Json::arrayValue);
        for (int v : row) {
            r.append(v);
        }
        pieces.append(r);
    }
    rows["pieces"] = pieces;
    groups.append(rows);
    // A single file whose id is not 0.
    Json::Value lone = Group(12, version, "gzip");
    lone["files"].append(WithId(Repeat(rng, sized(10, 100)), 2));
    if (names && archive == 1) {
        lone["name"] = "group1";  // the same name hash as group 1, at a later position
    }
    groups.append(lone);
    if (archive == 8) {
        // Stored: a 300,000-byte container that travels in three chunks.
        Json::Value big = Group(20, version, "none");
        // The 5 bytes taken off are what the uncompressed container adds in front of the data,
        // which brings the whole to 300,000.
        big["files"].append(Random(300000 - 5, fileSeed + 20));
        groups.append(big);
    }
    if (archive == 40 || archive == 47) {
        Json::Value big = Group(21, version, archive == 40 ? "gzip" : "lzma");
        big["files"].append(Random(150000, fileSeed + 21));
        groups.append(big);
    }
    if (archive == 2 || archive == 40) {
        // An id that takes the 4-byte form in the index.
        Json::Value far = Group(40000 + archive, version, "bzip2");
        far["files"].append(Repeat(rng, sized(100, 500)));
        groups.append(far);
    }
    return groups;
}

// The description's groups of one archive: versions counted on from the archive's, compressions
// taken in turn where the description names none, names where the index carries them.
Json::Value DescribedGroups(const Json::Value& described, size_t ordinal, int32_t version, bool names)
{
    Json::Value groups(Json::arrayValue);
    Json::ArrayIndex i = 0;
    // The index moves on for groups that name their own compression too, so adding such a group
    // still shifts the version and the default compression of those after it. With ordinal 1, the
    // groups at positions 0 and 3 default to bzip2 and none.
    for (const Json::Value& g : described["groups"]) {
        Json::Value entry;
        entry["id"] = g["id"];
        entry["version"] = version + int32_t(i);
        entry["compression"] = g.isMember("compression") ? g["compression"].asString() : kCompressions[(ordinal + i) % 4];
        if (names && g.isMember("nameHash")) {
            entry["nameHash"] = g["nameHash"];
        } else if (names) {
            entry["name"] = "g" + std::to_string(g["id"].asUInt());
        }
        if (g.isMember("images")) {
            entry["images"] = g["images"];
        } else {
            entry["files"] = g["files"];
        }
        groups.append(entry);
        ++i;
    }
    return groups;
}

// Returns a pointer into the description, valid only while that stays alive and unchanged. The
// first entry with the id wins, and null means the archive is all filler.
const Json::Value* FindDescribed(const Json::Value& description, uint32_t archive)
{
    for (const Json::Value& a : description["archives"]) {
        if (a["id"].asUInt() == archive) {
            return &a;
        }
    }
    return nullptr;
}

// A description without keepFiller reads as an empty list, so none of the archive's filler stays.
bool Kept(const Json::Value& described, uint32_t group)
{
    for (const Json::Value& id : described["keepFiller"]) {
        if (id.asUInt() == group) {
            return true;
        }
    }
    return false;
}

}  // namespace

Json::Value StandardManifest(uint64_t seed, const Json::Value& description, std::vector<FillerGroup>* filler)
{
    // Checked up front because the main loop looks up registered ids only; an unknown archive
    // would otherwise be dropped without a word.
    for (const Json::Value& a : description["archives"]) {
        const uint32_t id = a["id"].asUInt();
        if (std::find(std::begin(kRegistered), std::end(kRegistered), id) == std::end(kRegistered)) {
            throw PackError("the standard description names archive " + std::to_string(id) +
                            ", which the client does not register");
        }
    }
    Json::Value root;
    root["archiveCount"] = kArchiveCount;
    root["archives"] = Json::Value(Json::arrayValue);
    size_t ordinal = 0;
    for (uint32_t id : kRegistered) {
        Json::Value a;
        // The seed moves the version by 0 to 96, so seeds 97 apart give the same versions. Archive
        // 1 ranges from 103 to 199.
        int32_t version = int32_t(100 + id * 3 + seed % 97);
        a["id"] = id;
        a["version"] = version;
        // The ordinal is the position in kRegistered: archive 8 is at 4 and gets gzip. Inserting
        // an archive in the middle shifts the compression and flags of all later ones.
        a["compression"] = kCompressions[(ordinal + 2) % 4];
        // Every mix of the optional index fields appears; digests are left out in one archive of four.
        a["flags"]["names"] = ordinal % 4 != 2;
        a["flags"]["digests"] = ordinal % 4 != 3;
        a["flags"]["lengths"] = ordinal % 2 == 0;
        a["flags"]["extra"] = ordinal % 3 == 0;
        const bool names = a["flags"]["names"].asBool();
        const Json::Value* described = FindDescribed(description, id);
        Json::Value groups;
        if (id == 54) {
            a["imageList"] = true;
            groups = ImageListGroups(seed, version);
        } else {
            groups = ArchiveGroups(id, ordinal, seed, version, names);
        }
        // The filler was built in full before this, so a kept group has the same content as it
        // would have without a description.
        if (described != nullptr) {
            Json::Value merged = DescribedGroups(*described, ordinal, version, names);
            for (const Json::Value& g : groups) {
                if (Kept(*described, g["id"].asUInt())) {
                    merged.append(g);
                }
            }
            // Sorting needs random access, which the JSON iterators lack, hence the vector.
            // Versions were given in description order beforehand: groups listed as 4, 1 with 0
            // kept come out as 0, 1, 4, and group 4 still has the lower version of the two
            // described ones.
            std::vector<Json::Value> sorted(merged.begin(), merged.end());
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Json::Value& x, const Json::Value& y) { return x["id"].asUInt() < y["id"].asUInt(); });
            groups = Json::Value(Json::arrayValue);
            for (Json::Value& g : sorted) {
                groups.append(std::move(g));
            }
        }
        // Runs after the merge so that the list follows the final group order. Entries are added
        // to whatever the caller's vector already holds.
        if (filler != nullptr) {
            for (const Json::Value& g : groups) {
                if (described == nullptr || Kept(*described, g["id"].asUInt())) {
                    filler->push_back({id, g["id"].asUInt()});
                }
            }
        }
        a["groups"] = groups;
        root["archives"].append(a);
        ++ordinal;
    }
    return root;
}

Json::Value BuildStandardDescription(const std::string& folder)
{
    std::vector<std::string> args = {MRV_STANDARD_PYTHON, MRV_STANDARD_BUILD, folder};
    std::vector<char*> argv;
    for (std::string& a : args) {
        // These pointers refer to the strings in args, which must not be changed or resized before
        // the spawn.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Takes argv[0] as a path without searching PATH, and reports failure through its return value
    // rather than errno.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw PackError(std::string("cannot start ") + MRV_STANDARD_PYTHON);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR tries again; other
    // errors mean its status cannot be had.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw PackError("lost the description build");
        }
    }
    // The exit code has meaning only after a normal exit, so that is tested first. Throwing here
    // also keeps a description.json left by an earlier run from being read after a failed build.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw PackError(std::string(MRV_STANDARD_BUILD) + " failed");
    }
    const std::string path = folder + "/description.json";
    std::ifstream in(path, std::ios::binary);
    Json::Value description;
    std::string errors;
    if (!in || !Json::parseFromStream(Json::CharReaderBuilder(), in, &description, &errors)) {
        throw PackError("cannot read " + path + " " + errors);
    }
    return description;
}

}  // namespace mrv::contentpack
