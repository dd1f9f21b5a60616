// Tagged conditions of content records: a tag byte selects one of three condition classes,
// whose fields follow; the option menu evaluates them, and each writes itself back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

// What a condition may look at, supplied by its caller.
struct ConditionSubject {
    int32_t kind = 0;
    int32_t level = 0;
};
struct ConditionEntry {
    int32_t first = 0;
    int32_t fourth = 0;
};
struct ConditionContext {
    uint8_t flags[256] = {};  // non-zero = set
    uint8_t mode = 0;         // bit 3 counts kinds 0 and 3 as 2 and 5
};

class TaggedCondition {
public:
    virtual ~TaggedCondition() = default;

    virtual bool Evaluate(const ConditionSubject* subject, std::span<const ConditionEntry> entries, size_t entryLimit,
                          const ConditionContext& context) const = 0;
    // Appends the fields, without the tag byte; false when the packet has no room.
    virtual bool Write(PacketT& packet) const = 0;
    virtual size_t GetWriteSize() const = 0;
    virtual uint8_t GetTag() const = 0;

    // Reads the tag byte and the class it names. Another tag byte consumes only itself and
    // gives null; fields cut by the end of the packet give null with the packet failed.
    static std::unique_ptr<TaggedCondition> Read(PacketT& packet);
};

// Tag 2: true when every listed flag is set.
class FlagListCondition final : public TaggedCondition {
public:
    // Reads a count byte and that many flag ids (no tag byte); check packet.Failed().
    explicit FlagListCondition(PacketT& packet);

    bool Evaluate(const ConditionSubject* subject, std::span<const ConditionEntry> entries, size_t entryLimit,
                  const ConditionContext& context) const override;
    bool Write(PacketT& packet) const override;
    size_t GetWriteSize() const override { return flags.Count() + 1; }
    uint8_t GetTag() const override { return 2; }

    Array<int32_t> flags;
};

// Tag 1: true when one of the first entryLimit entries has both values.
class EntryPairCondition final : public TaggedCondition {
public:
    explicit EntryPairCondition(PacketT& packet);

    bool Evaluate(const ConditionSubject* subject, std::span<const ConditionEntry> entries, size_t entryLimit,
                  const ConditionContext& context) const override;
    bool Write(PacketT& packet) const override;
    size_t GetWriteSize() const override { return 2; }
    uint8_t GetTag() const override { return 1; }

    int32_t first = 0;
    int32_t second = 0;
};

// Tag 0: a subject kind (-1 = no subject), a minimum level and flags.
class KindLevelCondition final : public TaggedCondition {
public:
    explicit KindLevelCondition(PacketT& packet);

    bool Evaluate(const ConditionSubject* subject, std::span<const ConditionEntry> entries, size_t entryLimit,
                  const ConditionContext& context) const override;
    bool Write(PacketT& packet) const override;
    size_t GetWriteSize() const override { return flags.Count() + 3; }
    uint8_t GetTag() const override { return 0; }

    int32_t kind = 0;
    int32_t minLevel = 0;
    Array<int32_t> flags;
};

}  // namespace mrv
