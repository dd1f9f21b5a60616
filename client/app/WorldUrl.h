// The web address of a world: "http[s]://<label><suffix>.<game key><domain suffix>/l=<language>
// /a=<parameter 7>[/p=<parameter 10>]/", the label's suffix chosen by the environment.
#pragma once

#include <string>

namespace mrv {

class LaunchParameters;

struct WorldUrl {
    // The product's web domain after the game key, from the build settings.
    static const char* DomainSuffix();
    static std::string Build(const LaunchParameters& parameters, const std::string& hostLabel, bool secure);
};

}  // namespace mrv
