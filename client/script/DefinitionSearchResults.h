// The results of the definition searches that outlive a script run: the object name search
// and the database row search. The script system owns them for its whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mrv {

class ObjType;

struct ObjectSearchResults {
    static constexpr size_t kMaxEntries = 250;
    // References keep the listed definitions alive.
    std::vector<std::shared_ptr<ObjType>> entries;
    uint32_t cursor = 0;

    void Release()
    {
        entries.clear();
        cursor = 0;
    }
};

struct DbSearchResult {
    std::vector<int32_t> rows;
    uint32_t cursor = 0;
    int32_t tableId = -1;
};

struct DefinitionSearchResults {
    ObjectSearchResults objects;
    DbSearchResult rows;
};

}  // namespace mrv
