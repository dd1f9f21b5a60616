// The packer folder the server answers from: master.bin, index/<a>.bin and group/<a>/<g>.bin.
#pragma once

#include <string>

#include "Wire.h"

namespace mrv::contentserver {

class ContentFolder {
public:
    explicit ContentFolder(std::string root) : m_root(std::move(root)) {}

    // File of an item: 255/255 the master index, 255/N the index of archive N, else the group.
    std::string PathFor(uint8_t archive, uint32_t group) const;

    // Reads the item's container as it goes on the wire: the file up to the end its container
    // header gives (bytes behind it are never served). A file whose header is not a valid
    // container, or that is shorter than its header says, is served whole, with a note.
    // False when the file cannot be read.
    bool Load(uint8_t archive, uint32_t group, Bytes& out, std::string& note) const;

private:
    std::string m_root;
};

}  // namespace mrv::contentserver
