// mrv_contentpack: writes a content folder from a JSON manifest, or the standard test set.
#include <json/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Manifest.h"
#include "Packer.h"
#include "StandardSet.h"

namespace {

// Turns a command line into one of two jobs: packing a content folder, or printing the filler
// groups of the standard set. The argument loop in main gathers paths, seed text and archive
// lists, and the checks behind it settle whether the combination makes sense. Packing takes a
// Manifest from a file or from a JSON tree built with a seed, then hands it to WriteContent. A
// rejected combination of options ends with exit code 2, a caught exception with 1.
const char kUsage[] =
    "usage: mrv_contentpack (--manifest FILE | --standard SEED) --key MASTER_INDEX_PEM --out DIR\n"
    "                       [--core A]... [--marker A]...\n"
    "       mrv_contentpack --standard [SEED] --list-filler\n"
    "  writes DIR/master.bin, DIR/index/<a>.bin, DIR/group/<a>/<g>.bin and DIR/files/<a>/<g>/<f>;\n"
    "  --standard also writes the manifest it used to DIR/manifest.json and the description's\n"
    "  records to DIR/description/; --list-filler prints the standard set's filler groups\n"
    "  (\"archive A group G\" lines) and writes nothing;\n"
    "  --core A writes the pre-filled cache file DIR/core-kv5-A.kcache, --marker A its marker\n"
    "  DIR/core-kv5-A.kcache_dummy\n";

// An archive number 0..255 given after --core or --marker.
bool ParseArchive(const std::string& text, uint32_t& archive)
{
    char* end = nullptr;
    // strtoul reports overflow through errno and leaves it alone on success, so an older value
    // must be cleared first.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // strtoul reads an empty text as 0 and accepts a minus sign, so both are refused by hand; the
    // test of *end refuses a tail, as in "12x".
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0' || value > 255) {
        return false;
    }
    archive = uint32_t(value);
    return true;
}

// Reports bad text by throwing, so both callers run it inside a try block. A number too large for
// unsigned long long sets errno and is refused as well.
uint64_t ParseSeed(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || text[0] == '-') {
        throw mrv::contentpack::PackError("the seed \"" + text + "\" is not an unsigned decimal number");
    }
    return seed;
}

// Prints the filler groups of the standard set, the description built in a scratch folder.
int ListFiller(const std::string& seedText)
{
    using namespace mrv::contentpack;
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array; the cleanup below uses the same name.
    char scratch[] = "/tmp/mrv_contentpack.XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::fprintf(stderr, "mrv_contentpack: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    // The result is kept here rather than returned from the catch block, so the scratch folder is
    // removed after a failure too.
    int code = 0;
    try {
        std::vector<FillerGroup> filler;
        (void)StandardManifest(ParseSeed(seedText), BuildStandardDescription(std::string(scratch) + "/description"),
                               &filler);
        for (const FillerGroup& f : filler) {
            std::printf("archive %u group %u\n", f.archive, f.group);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mrv_contentpack: %s\n", e.what());
        code = 1;
    }
    // With an error_code, remove_all reports a failed cleanup there instead of throwing, and the
    // exit code stays that of the listing.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace mrv::contentpack;
    std::string manifestPath;
    std::string seedText;
    std::string key;
    std::string out;
    PackOptions options;
    bool listFiller = false;
    bool seedless = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--list-filler") {
            listFiller = true;
            continue;
        }
        // Must come before the general value handling, which would take the next option as the
        // seed. "--standard --list-filler" gets the seed "1" here, while "--standard 7" falls
        // through and stores "7".
        if (arg == "--standard" && (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)) {
            seedText = "1";  // with --list-filler only: the filler's group ids do not depend on the seed
            seedless = true;
            continue;
        }
        // Repeated options add to the lists. Without a following value the option falls through to
        // the unexpected argument message.
        if ((arg == "--core" || arg == "--marker") && i + 1 < argc) {
            uint32_t archive = 0;
            if (!ParseArchive(argv[++i], archive)) {
                std::fprintf(stderr, "mrv_contentpack: %s wants an archive number 0-255, not \"%s\"\n", arg.c_str(),
                             argv[i]);
                return 2;
            }
            (arg == "--core" ? options.coreArchives : options.markerArchives).push_back(archive);
            continue;
        }
        // The options here share one path: the pointer selects the string to fill, and a repeated
        // option overwrites the earlier value.
        std::string* target = arg == "--manifest" ? &manifestPath
                              : arg == "--standard" ? &seedText
                              : arg == "--key"      ? &key
                              : arg == "--out"      ? &out
                                                    : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!target || i + 1 >= argc) {
            std::fprintf(stderr, "mrv_contentpack: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
        *target = argv[++i];
    }
    if (listFiller) {
        if (seedText.empty() || !manifestPath.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return ListFiller(seedText);
    }
    // The comparison is true when both sources are given or neither is, so exactly one must be
    // present. A --standard without its number is refused here, since packing needs an explicit
    // seed.
    if (manifestPath.empty() == seedText.empty() || seedless || key.empty() || out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        Manifest manifest;
        if (!seedText.empty()) {
            const uint64_t seed = ParseSeed(seedText);
            // An ofstream does not create folders, so the output folder has to exist before
            // manifest.json is opened.
            std::filesystem::create_directories(out);
            Json::Value root = StandardManifest(seed, BuildStandardDescription(out + "/description"));
            // Parses the same JSON tree that is written out below, so the packed manifest and the
            // saved one share a source.
            manifest = ParseManifest(root, out);
            std::ofstream file(std::filesystem::path(out) / "manifest.json", std::ios::trunc);
            Json::StreamWriterBuilder writer;
            writer["indentation"] = " ";
            file << Json::writeString(writer, root) << "\n";
            // The stream does not throw by default; a failed open shows up in its state and is
            // turned into an exception here.
            if (!file) {
                throw PackError("cannot write " + out + "/manifest.json");
            }
        } else {
            manifest = LoadManifest(manifestPath);
        }
        WriteContent(manifest, key, out, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mrv_contentpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
