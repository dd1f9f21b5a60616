// The static value tables the client identifies itself by (server environments, languages,
// games) and the content value tables. Entries are compared by address: a pointer to an entry
// is the value, the stored int is read only where a number is needed.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

struct ServerEnvironment {
    int32_t value;  // the index, or -1 for an index with no environment

    static constexpr uint32_t kCount = 11;
    // Entry at index; null outside the table (the index comes from the launch configuration).
    static const ServerEnvironment* Get(uint32_t index);

    static const ServerEnvironment* const Live;        // 0
    static const ServerEnvironment* const Rc;          // 1, world suffix "-wtrc"
    static const ServerEnvironment* const Qa;          // 2, world suffix "-wtqa"
    static const ServerEnvironment* const Wip;         // 3, world suffix "-wtwip"
    static const ServerEnvironment* const Local;       // 4
    static const ServerEnvironment* const Internal;    // 5, world suffix "-wti"
    static const ServerEnvironment* const Ten;         // 10
};

struct LanguageRecord {
    int32_t id;
    const char* code;                      // "en", "de", ...
    const ServerEnvironment* environment;
    const char* country;                   // "GB", "DE", ...
};
// The name the client-application face uses for the same record.
using LanguageInfo = LanguageRecord;

class LanguageTable {
public:
    static constexpr uint32_t kCount = 7;
    // Any id above 6 yields the English row.
    static const LanguageRecord* Get(uint32_t id);

    static const LanguageRecord* const English;              // id 0, the default
    static const LanguageRecord* const French;               // id 2
    static const LanguageRecord* const BrazilianPortuguese;  // id 3
};

struct GameRecord {
    int32_t id;
    const char* displayName;
    const char* key;
};
using GameInfo = GameRecord;

class GameTable {
public:
    static constexpr uint32_t kCount = 5;
    // Null outside the table.
    static const GameRecord* Get(uint32_t id);

    static const GameRecord* const Thornvale;    // id 0
    static const GameRecord* const Gearwrights;  // id 3
};

// Result of every content query, compared by address.
struct ArchiveStatus {
    int32_t value;

    static const ArchiveStatus* const Missing;  // 0
    static const ArchiveStatus* const Pending;  // 1
    static const ArchiveStatus* const Ready;    // 2
};

// Value tables selected by bytes of the content index headers; null outside the table.
struct ContentEnumFive {
    int32_t value;
    static constexpr uint32_t kCount = 5;
    static const ContentEnumFive* Get(uint32_t index);
};

struct ContentEnumFour {
    int32_t value;
    static constexpr uint32_t kCount = 4;
    static const ContentEnumFour* Get(uint32_t index);
};

// Names the entries the running client uses.
class ClientEnvironment {
public:
    ClientEnvironment(const char* name, const ServerEnvironment* environment, const GameRecord* game,
                      const LanguageRecord* language, const char* text1, const char* text2, const char* text3);

    std::string m_name;
    const ServerEnvironment* m_environment;
    const GameRecord* m_game;
    const LanguageRecord* m_language;  // replaced when the player changes language
    std::string m_text1;
    std::string m_text2;
    std::string m_text3;
    uint32_t m_value1;  // 4096
    uint32_t m_value2;  // 0
};

}  // namespace mrv
