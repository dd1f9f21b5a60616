// Launch parameters from the pairs of a fetched launch configuration: the body is parsed as a
// configuration, its "param=" pairs become the argument list behind "dummy_exe", and the
// record's derived flags must agree with its values. A second parse of the same list gives
// the same record; the raw body split at line ends is parsed as a command line too.
#include <cstdint>
#include <string>

#include "client/app/LaunchParameters.h"
#include "core/config/LaunchConfig.h"
#include "fuzz/FuzzCheck.h"

namespace {

void CheckRecord(const mrv::LaunchParameters& p, bool valid) {
    MRV_FUZZ_CHECK(valid == p.IsValid());
    const std::string& url = p.String(35);
    MRV_FUZZ_CHECK(p.IsSecure() == (url.size() >= 8 && url.find("https://") != std::string::npos));
    MRV_FUZZ_CHECK(!valid || (!url.empty() && p.Int(27) != 0 && p.Game() && p.Environment()));
    MRV_FUZZ_CHECK(p.Language() != nullptr);  // out-of-table languages fall back to entry 0
    for (uint32_t n = 1; n <= mrv::LaunchParameters::kCount; ++n) {
        const auto type = mrv::LaunchParameters::TypeOf(n);
        if (type != mrv::LaunchParameters::Type::String) MRV_FUZZ_CHECK(p.String(n).empty());
        if (type != mrv::LaunchParameters::Type::Int) MRV_FUZZ_CHECK(p.Int(n) == 0);
        if (type != mrv::LaunchParameters::Type::Bool) MRV_FUZZ_CHECK(!p.Bool(n));
    }
}

bool Same(const mrv::LaunchParameters& a, const mrv::LaunchParameters& b) {
    for (uint32_t n = 1; n <= mrv::LaunchParameters::kCount; ++n) {
        if (a.Bool(n) != b.Bool(n) || a.Int(n) != b.Int(n) || a.String(n) != b.String(n)) return false;
    }
    return a.Game() == b.Game() && a.Environment() == b.Environment() && a.Language() == b.Language() &&
           a.LauncherId() == b.LauncherId() && a.SeveralInstances() == b.SeveralInstances() &&
           a.IsSecure() == b.IsSecure() && a.IsValid() == b.IsValid();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mrv::LaunchConfig config;
    config.Parse(data, size);
    mrv::Args args;
    args.Append("dummy_exe");
    for (const auto& [key, value] : config.Params()) {
        args.Append(key.c_str());
        args.Append(value.c_str());
    }
    mrv::LaunchParameters record;
    CheckRecord(record, record.Parse(args));
    mrv::LaunchParameters again = record;
    again.Parse(args);
    MRV_FUZZ_CHECK(Same(record, again));

    // The body as a command line: one element per line, the first one the program path.
    mrv::Args raw;
    std::string element;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            raw.Append(element.c_str());
            element.clear();
        } else {
            element += char(data[i]);
        }
    }
    CheckRecord(record, record.Parse(raw));
    return 0;
}
