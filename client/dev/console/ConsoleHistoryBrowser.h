// The console's history of entered lines (oldest first) with the browse position and the line
// that was being typed when browsing began.
#pragma once

#include <string>
#include <vector>

#include "client/dev/console/ConsoleLineEditor.h"

namespace mrv {

struct ConsoleHistoryBrowser {
    std::vector<std::string> history;
    // -1 while not browsing.
    int browseIndex = -1;
    // Swapped with the input line while browsing; never edited.
    ConsoleLineEditor savedLine;
};

}  // namespace mrv
