// Launch parameter parsing: each numbered key looked up in turn, converted by its type.
#include "client/app/LaunchParameters.h"

#include <cstdlib>

namespace mrv {

namespace {

using Type = LaunchParameters::Type;

// One row of the table below. A row's position is the slot index and differs from its number:
// number 24 sits in slot 0 and number 1 in slot 9.
struct SlotInfo {
    uint32_t number;
    Type type;
};

// Slots in their declared order.
constexpr SlotInfo kSlots[LaunchParameters::kCount] = {
    {24, Type::Bool},   {25, Type::Environment}, {4, Type::Int},     {5, Type::Game},    {26, Type::Bool},
    {27, Type::Int},    {45, Type::Int},         {46, Type::Int},    {11, Type::Int},    {1, Type::Int},
    {2, Type::Int},     {3, Type::String},       {47, Type::Int},    {48, Type::Int},    {6, Type::Language},
    {7, Type::Int},     {8, Type::Bool},         {9, Type::String},  {10, Type::String}, {12, Type::Bool},
    {13, Type::Bool},   {14, Type::Bool},        {15, Type::String}, {16, Type::String}, {17, Type::Bool},
    {18, Type::Int},    {34, Type::Int},         {19, Type::String}, {20, Type::Bool},   {21, Type::String},
    {22, Type::String}, {23, Type::Bool},        {28, Type::Int},    {29, Type::String}, {30, Type::String},
    {31, Type::Int},    {32, Type::String},      {33, Type::String}, {35, Type::String}, {36, Type::String},
    {37, Type::String}, {38, Type::Int},         {41, Type::Int},    {42, Type::Int},    {49, Type::String},
    {50, Type::Int},    {43, Type::Int},         {44, Type::Int},    {39, Type::Bool},   {40, Type::String},
    {51, Type::Int},    {52, Type::Int},         {53, Type::String}, {54, Type::String}, {55, Type::String},
    {56, Type::String}, {57, Type::Int},
};

// Slot index of each number, built from the table above.
struct NumberIndex {
    // One entry more than there are slots, so numbers 1 to 57 index it directly; entry 0 belongs
    // to no number and stays -1.
    int8_t index[LaunchParameters::kCount + 1];
    constexpr NumberIndex() : index{} {
        for (int8_t& i : index) {
            i = -1;
        }
        for (uint32_t i = 0; i < LaunchParameters::kCount; ++i) {
            // Runs at compile time, so a number above 57 in the table fails the build. Each number
            // must appear exactly once: Parse uses the slot of every number from 1 to 57 without
            // testing for -1.
            index[kSlots[i].number] = int8_t(i);
        }
    }
};
constexpr NumberIndex kIndex;

// The range test comes before the lookup, so 0 and numbers above 57 give -1 and never touch the
// array.
int SlotOf(uint32_t n) { return n >= 1 && n <= LaunchParameters::kCount ? kIndex.index[n] : -1; }

// The C library's decimal conversion, kept in 32 bits.
int32_t ToInt32(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

// String returns a reference, so a miss needs an object that outlives the call.
const std::string kEmpty;

}  // namespace

std::string FindArgument(const Args& args, const char* key) {
    const std::string wanted(key);
    // Starts behind the program name and steps by pairs, so a value that looks like a key is never
    // matched as one. A last key without a value is dropped: with {prog, 35, x, 27} the pair at 1
    // is read, but at 3 the test 4 < 4 fails. The first of several equal keys wins.
    for (size_t i = 1; i + 1 < args.Count(); i += 2) {
        if (args[i] == wanted) {
            return args[i + 1];
        }
    }
    return {};
}

LaunchParameters::LaunchParameters() {
    for (uint32_t i = 0; i < kCount; ++i) {
        m_slots[i].number = kSlots[i].number;
    }
}

LaunchParameters::Type LaunchParameters::TypeOf(uint32_t n) {
    const int slot = SlotOf(n);
    return slot < 0 ? Type::Int : kSlots[slot].type;
}

const LaunchParameters::Slot* LaunchParameters::Find(uint32_t n) const {
    const int slot = SlotOf(n);
    return slot < 0 ? nullptr : &m_slots[size_t(slot)];
}

bool LaunchParameters::Bool(uint32_t n) const {
    const Slot* slot = Find(n);
    return slot != nullptr && TypeOf(n) == Type::Bool && slot->flag;
}

int32_t LaunchParameters::Int(uint32_t n) const {
    const Slot* slot = Find(n);
    return slot != nullptr && TypeOf(n) == Type::Int ? slot->integer : 0;
}

const std::string& LaunchParameters::String(uint32_t n) const {
    const Slot* slot = Find(n);
    return slot != nullptr && TypeOf(n) == Type::String ? slot->text : kEmpty;
}

// Changes the text alone. The secure and valid flags are worked out in Parse and keep their
// values, even when parameter 35 is replaced.
bool LaunchParameters::SetString(uint32_t n, const std::string& text) {
    const int slot = SlotOf(n);
    if (slot < 0 || TypeOf(n) != Type::String) {
        return false;
    }
    m_slots[size_t(slot)].text = text;
    return true;
}

bool LaunchParameters::Parse(const Args& args) {
    // Goes by number, not by slot, because the number's decimal text is the key; a key written
    // "05" does not match 5. An absent key yields an empty value, which the conversions below turn
    // into false, 0, an empty text or table index 0.
    for (uint32_t n = 1; n <= kCount; ++n) {
        const std::string value = FindArgument(args, std::to_string(n).c_str());
        Slot& slot = m_slots[size_t(SlotOf(n))];
        switch (TypeOf(n)) {
            case Type::Bool:
                // Only the exact text "true" counts; "1" and "True" read as false.
                slot.flag = value == "true";
                break;
            case Type::Int:
                // Conversion stops at the first character that is no digit: "12ab" gives 12, and
                // text without leading digits gives 0.
                slot.integer = ToInt32(value);
                break;
            case Type::String:
                slot.text = value;
                break;
            case Type::Game:
                // An index outside the table names no game: the record is then invalid.
                m_game = GameTable::Get(uint32_t(ToInt32(value)));
                break;
            case Type::Environment:
                // The release store pairs with the acquire load in EnvironmentValue, which other
                // threads call. A negative index wraps to a large unsigned one, so "-1" asks for
                // 4294967295.
                std::atomic_ref<const ServerEnvironment*>(m_environment)
                    .store(ServerEnvironment::Get(uint32_t(ToInt32(value))), std::memory_order_release);
                break;
            case Type::Language:
                m_language = LanguageTable::Get(uint32_t(ToInt32(value)));  // 7 or more: entry 0
                break;
        }
    }
    const std::string launcher = FindArgument(args, "launcher");
    if (!launcher.empty()) {
        // Hexadecimal with an optional "0x"; a sign or other text gives 0.
        const bool signed_ = launcher.find_first_of("+-") != std::string::npos;
        // The sign test is needed because strtoull accepts a minus and wraps: "-1" would become
        // the largest 64-bit value. Both "1F" and "0x1F" give 31.
        m_launcherId = signed_ ? 0 : std::strtoull(launcher.c_str(), nullptr, 16);
    }
    const std::string instances = FindArgument(args, "xxx");
    if (!instances.empty()) {
        // Any given value other than "1" switches it off; only a missing or empty one leaves it as
        // it was.
        m_severalInstances = instances == "1";
    }
    const std::string& url = String(35);
    m_secure = url.size() >= 8 && url.find("https://") != std::string::npos;
    // Has to follow the loop, since it reads the slots and table entries set there. A missing
    // parameter 27 reads as 0 and makes the whole set invalid, as does an empty 35 or a table
    // lookup that gave null.
    m_valid = !url.empty() && Int(27) != 0 && m_game != nullptr && m_environment != nullptr && m_language != nullptr;
    return m_valid;
}

}  // namespace mrv
