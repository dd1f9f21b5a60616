// mrv_contentpack: writes a content folder from a JSON manifest, or the standard test set.
#include <json/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Manifest.h"
#include "Packer.h"
#include "StandardSet.h"

namespace {

const char kUsage[] =
    "usage: mrv_contentpack (--manifest FILE | --standard SEED) --key MASTER_INDEX_PEM --out DIR\n"
    "  writes DIR/master.bin, DIR/index/<a>.bin, DIR/group/<a>/<g>.bin and DIR/files/<a>/<g>/<f>;\n"
    "  --standard also writes the manifest it used to DIR/manifest.json\n";

}  // namespace

int main(int argc, char** argv)
{
    using namespace mrv::contentpack;
    std::string manifestPath;
    std::string seedText;
    std::string key;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
    if (manifestPath.empty() == seedText.empty() || key.empty() || out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        Manifest manifest;
        if (!seedText.empty()) {
            char* end = nullptr;
            errno = 0;
            unsigned long long seed = std::strtoull(seedText.c_str(), &end, 10);
            if (errno != 0 || *end != '\0' || seedText[0] == '-') {
                throw PackError("the seed \"" + seedText + "\" is not an unsigned decimal number");
            }
            Json::Value root = StandardManifest(seed);
            manifest = ParseManifest(root, out);
            std::filesystem::create_directories(out);
            std::ofstream file(std::filesystem::path(out) / "manifest.json", std::ios::trunc);
            Json::StreamWriterBuilder writer;
            writer["indentation"] = " ";
            file << Json::writeString(writer, root) << "\n";
            if (!file) {
                throw PackError("cannot write " + out + "/manifest.json");
            }
        } else {
            manifest = LoadManifest(manifestPath);
        }
        WriteContent(manifest, key, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mrv_contentpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
