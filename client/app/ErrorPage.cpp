/*
 * Joins root and page name, adding a slash only when the root does not already end in one.
 */
#include "client/app/ErrorPage.h"

namespace mrv {

std::string ErrorPageUrl(const std::string& base, const std::string& defaultHost, const std::string& code) {
    const std::string& root = base.empty() ? defaultHost : base;
    std::string url = root;
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url + "error_game_" + code + ".ws";
}

}  // namespace mrv
