// The packer folder the server answers from.
#include "ContentFolder.h"

#include <fstream>
#include <iterator>

namespace mrv::contentserver {

// Maps an archive and group to a path under the root, then reads that file and uses its container
// header to cut it to the length to send.
std::string ContentFolder::PathFor(uint8_t archive, uint32_t group) const {
    if (archive == kIndexArchive) {
        if (group == kIndexArchive) return m_root + "/master.bin";
        return m_root + "/index/" + std::to_string(group) + ".bin";
    }
    return m_root + "/group/" + std::to_string(archive) + "/" + std::to_string(group) + ".bin";
}

bool ContentFolder::Load(uint8_t archive, uint32_t group, Bytes& out, std::string& note) const {
    note.clear();
    std::ifstream in(PathFor(archive, group), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // A file of 120 bytes whose header gives 100 is cut to 100. The note stays empty then, which
    // BuildReply takes as nothing to log.
    const auto size = ContainerWireSize(out.data(), out.size());
    if (!size) {
        note = "not a container header";
    } else if (*size > out.size()) {
        note = "file shorter than its container";
    } else {
        out.resize(size_t(*size));
    }
    return true;
}

}  // namespace mrv::contentserver
