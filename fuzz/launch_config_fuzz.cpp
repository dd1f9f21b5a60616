// The launch configuration parser over arbitrary bodies. Parsing clears what came before, so
// a second parse of the same body after another one must give the same tables.
#include <cstdint>
#include <string>

#include "core/config/LaunchConfig.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::LaunchConfig config;
    config.Parse(data, size);
    const mrv::LaunchConfig::Table keys = config.Keys();
    const mrv::LaunchConfig::Table params = config.Params();
    const mrv::LaunchConfig::Table messages = config.Messages();

    for (const auto& [key, value] : keys) {
        MRV_FUZZ_CHECK(key.find_first_of("\r\n") == std::string::npos);
        MRV_FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
        MRV_FUZZ_CHECK(config.GetString(key.c_str(), "") == value || key.find('\0') != std::string::npos);
        (void)config.GetInt(key.c_str(), 0);
    }
    for (const auto& [key, value] : messages) {
        MRV_FUZZ_CHECK(key.find_first_of("\r\n") == std::string::npos);
        MRV_FUZZ_CHECK(value.find('\r') == std::string::npos);
    }
    if (keys.count("\x01missing") == 0) {
        MRV_FUZZ_CHECK(config.GetInt("\x01missing", -7) == -7);
        MRV_FUZZ_CHECK(config.GetString("\x01missing", "d") == "d");
    }

    config.Parse(std::string("other=1\nmsg=a=b\nparam=1=2\n"));
    config.Parse(data, size);
    MRV_FUZZ_CHECK(config.Keys() == keys);
    MRV_FUZZ_CHECK(config.Params() == params);
    MRV_FUZZ_CHECK(config.Messages() == messages);
    return 0;
}
