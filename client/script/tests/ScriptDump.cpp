// mrv_scriptdump: prints the decoded form of a script group (ScriptListing; "missing" when it
// does not decode), or with --ops the instruction table, one row a line.
//   mrv_scriptdump GROUP-FILE | mrv_scriptdump --ops
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/script/ScriptListing.h"
#include "client/script/ScriptSystem.h"

int main(int argc, char** argv)
{
    using namespace mrv;
    if (argc == 2 && std::strcmp(argv[1], "--ops") == 0) {
        ScriptSystem::RegisterOps();
        std::fputs(ScriptOpListing().c_str(), stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mrv_scriptdump GROUP-FILE | mrv_scriptdump --ops\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mrv_scriptdump: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PacketT group(bytes.size());
    if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
    Script script(0);
    if (Script::Decode(script, group, nullptr) != ArchiveStatus::Ready) {
        std::fputs(std::string(kMissingScriptListing).c_str(), stdout);
        return 0;
    }
    std::fputs(ScriptListing(script).c_str(), stdout);
    return 0;
}
