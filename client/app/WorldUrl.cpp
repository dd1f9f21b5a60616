// World web addresses.
#include "client/app/WorldUrl.h"

#include "client/app/LaunchParameters.h"

#ifndef MRV_WEB_DOMAIN_SUFFIX
// Used only when the build does not define the macro itself.
#define MRV_WEB_DOMAIN_SUFFIX ".test"
#endif

namespace mrv {

const char* WorldUrl::DomainSuffix() { return MRV_WEB_DOMAIN_SUFFIX; }

std::string WorldUrl::Build(const LaunchParameters& parameters, const std::string& hostLabel, bool secure) {
    std::string label = hostLabel;
    switch (parameters.EnvironmentValue()) {
        case 1:
            label += "-wtrc";
            break;
        case 2:
            label += "-wtqa";
            break;
        case 3:
            label += "-wtwip";
            break;
        case 4:
            // Replaces the caller's label, where the other cases append to it.
            label = "local";
            break;
        case 5:
            label += "-wti";
            break;
        default:
            break;
    }
    const std::string& tail = parameters.String(10);
    std::string url = secure ? "https://" : "http://";
    url += label;
    url += '.';
    url += parameters.Game() ? parameters.Game()->key : "";
    url += DomainSuffix();
    url += "/l=" + std::to_string(parameters.Language() ? uint32_t(parameters.Language()->id) : 0u);
    // Printed unsigned, so -1 comes out as 4294967295.
    url += "/a=" + std::to_string(uint32_t(parameters.Int(7)));
    if (!tail.empty()) {
        url += "/p=" + tail;
    }
    url += '/';
    return url;
}

}  // namespace mrv
