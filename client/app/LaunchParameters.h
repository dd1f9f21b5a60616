// The numbered launch parameters (1 to 57) with the launcher id and the several-instances
// switch, read from key/value pairs of an argument list: the command line, or the pairs of a
// fetched launch configuration behind a dummy program name.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/config/ProductTables.h"
#include "core/system/Args.h"

namespace mrv {

// The value of the first pair (1, 2), (3, 4), ... whose key equals key; empty when none.
std::string FindArgument(const Args& args, const char* key);

class LaunchParameters {
public:
    static constexpr uint32_t kCount = 57;

    enum class Type : uint8_t { Bool, Int, String, Game, Environment, Language };

    LaunchParameters();

    // Replaces every numbered value (an absent key resets its slot); the launcher id and the
    // several-instances flag change only when their keys are given. Returns IsValid().
    bool Parse(const Args& args);

    // Parameter n's type; Type::Int for numbers outside 1..57.
    static Type TypeOf(uint32_t n);

    // Values by number; a number outside 1..57 or of another type reads false, 0 or empty.
    bool Bool(uint32_t n) const;
    int32_t Int(uint32_t n) const;
    const std::string& String(uint32_t n) const;

    // Parameters 5, 6 and 25: entries of the product tables, null before the first parse and
    // for a game or environment index outside its table.
    const GameInfo* Game() const { return m_game; }
    const LanguageInfo* Language() const { return m_language; }
    const ServerEnvironment* Environment() const { return m_environment; }
    // A language change replaces the language the parameters selected.
    void SetLanguage(const LanguageInfo* language) { m_language = language; }
    // Replaces a text parameter (a login reply replaces 22); false for another type.
    bool SetString(uint32_t n, const std::string& text);
    // The environment's number, -1 without one.
    // Readable on any thread (the key handlers run on the OS main thread).
    int32_t EnvironmentValue() const {
        const ServerEnvironment* environment =
            std::atomic_ref<const ServerEnvironment*>(m_environment).load(std::memory_order_acquire);
        return environment ? environment->value : -1;
    }

    uint64_t LauncherId() const { return m_launcherId; }
    bool SeveralInstances() const { return m_severalInstances; }
    bool IsSecure() const { return m_secure; }
    bool IsValid() const { return m_valid; }

private:
    struct Slot {
        uint32_t number = 0;
        bool flag = false;
        int32_t integer = 0;
        std::string text;
    };
    const Slot* Find(uint32_t n) const;

    std::array<Slot, kCount> m_slots;
    const GameInfo* m_game = nullptr;
    const LanguageInfo* m_language = nullptr;
    // Written through atomic_ref (EnvironmentValue reads it on other threads).
    alignas(std::atomic_ref<const ServerEnvironment*>::required_alignment) mutable const ServerEnvironment*
        m_environment = nullptr;
    uint64_t m_launcherId = 0;
    bool m_severalInstances = false;
    bool m_secure = false;
    bool m_valid = false;
};

}  // namespace mrv
