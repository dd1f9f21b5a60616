// The product tables as constant data: their addresses are fixed at load time, before any
// static initialiser could ask for them.
#include "core/config/ProductTables.h"

namespace mrv {

namespace {

// Lookups and the named pointers below select rows by position, so a row must not move. Rows 7 to
// 9 share the value -1 but remain distinct entries, since identity is the address.
constinit const ServerEnvironment kEnvironments[ServerEnvironment::kCount] = {
    {0}, {1}, {2}, {3}, {4}, {5}, {6}, {-1}, {-1}, {-1}, {10},
};

// Each id must equal its row position, because Get indexes with it directly and does not search.
constinit const LanguageRecord kLanguages[LanguageTable::kCount] = {
    {0, "en", &kEnvironments[0], "GB"},    {1, "de", &kEnvironments[0], "DE"}, {2, "fr", &kEnvironments[0], "FR"},
    {3, "pt", &kEnvironments[0], "BR"},    {4, "nl", &kEnvironments[3], "NL"}, {5, "es", &kEnvironments[3], "ES"},
    {6, "es-mx", &kEnvironments[3], "MX"},
};

constinit const GameRecord kGames[GameTable::kCount] = {
    {0, "Thornvale", "thornvale"},     {1, "Duskmere", "duskmere"},   {2, "Hollow Tide", "hollowtide"},
    {3, "Gearwrights", "gearwrights"}, {4, "Draftwork", "draftwork"},
};

constinit const ArchiveStatus kStatuses[3] = {{0}, {1}, {2}};
constinit const ContentEnumFive kEnumFive[ContentEnumFive::kCount] = {{0}, {1}, {2}, {3}, {4}};
constinit const ContentEnumFour kEnumFour[ContentEnumFour::kCount] = {{0}, {1}, {2}, {3}};

}  // namespace

// The named pointers are set from addresses of constant tables, so they need no run-time
// initialisation and can be used by static initialisers elsewhere.
const ServerEnvironment* const ServerEnvironment::Live = &kEnvironments[0];
const ServerEnvironment* const ServerEnvironment::Rc = &kEnvironments[1];
const ServerEnvironment* const ServerEnvironment::Qa = &kEnvironments[2];
const ServerEnvironment* const ServerEnvironment::Wip = &kEnvironments[3];
const ServerEnvironment* const ServerEnvironment::Local = &kEnvironments[4];
const ServerEnvironment* const ServerEnvironment::Internal = &kEnvironments[5];
const ServerEnvironment* const ServerEnvironment::Ten = &kEnvironments[10];

const ServerEnvironment* ServerEnvironment::Get(uint32_t index)
{
    // The index is unsigned, so a -1 converted by the caller becomes 4294967295 and yields null.
    // Index 8 passes the check and returns a real entry whose value is -1, so a non-null result
    // alone does not mean a usable environment.
    return index < kCount ? &kEnvironments[index] : nullptr;
}

const LanguageRecord* const LanguageTable::English = &kLanguages[0];
const LanguageRecord* const LanguageTable::French = &kLanguages[2];
const LanguageRecord* const LanguageTable::BrazilianPortuguese = &kLanguages[3];

// Unlike the other lookups here, this one never returns null: id 7 gives the same address as
// English, so a caller can't tell a fallback from a real request for id 0.
const LanguageRecord* LanguageTable::Get(uint32_t id) { return id < kCount ? &kLanguages[id] : &kLanguages[0]; }

const GameRecord* const GameTable::Thornvale = &kGames[0];
const GameRecord* const GameTable::Gearwrights = &kGames[3];

const GameRecord* GameTable::Get(uint32_t id) { return id < kCount ? &kGames[id] : nullptr; }

const ArchiveStatus* const ArchiveStatus::Missing = &kStatuses[0];
const ArchiveStatus* const ArchiveStatus::Pending = &kStatuses[1];
const ArchiveStatus* const ArchiveStatus::Ready = &kStatuses[2];

const ContentEnumFive* ContentEnumFive::Get(uint32_t index) { return index < kCount ? &kEnumFive[index] : nullptr; }
const ContentEnumFour* ContentEnumFour::Get(uint32_t index) { return index < kCount ? &kEnumFour[index] : nullptr; }

// Null texts become empty strings, as std::string must not be built from a null pointer. The three
// record pointers are stored as given, null included, and are not owned; table entries suit them
// because they live as long as the program.
ClientEnvironment::ClientEnvironment(const char* name, const ServerEnvironment* environment, const GameRecord* game,
                                     const LanguageRecord* language, const char* text1, const char* text2,
                                     const char* text3)
    : m_name(name ? name : ""),
      m_environment(environment),
      m_game(game),
      m_language(language),
      m_text1(text1 ? text1 : ""),
      m_text2(text2 ? text2 : ""),
      m_text3(text3 ? text3 : ""),
      m_value1(4096),
      m_value2(0)
{
}

}  // namespace mrv
