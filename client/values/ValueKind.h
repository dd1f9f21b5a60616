// The four value kinds: the type tokens of Variants, each reading its value from a big-endian
// buffer and writing it back in a fixed wire form. One object of each kind exists between
// CreateValueKinds and DestroyValueKinds; tokens are compared by address.
#pragma once

#include <cstdint>

#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

class ValueKind {
public:
    virtual ~ValueKind() = default;

    // 0 integer, 1 64-bit, 2 string, 3 vector.
    virtual int32_t GetKindCode() const = 0;
    // Reads one value at the position and stores it with this kind as its token. A value cut
    // by the end of the buffer fails: out and the position stay as they were.
    virtual bool ReadValue(Variant& out, PacketT& buffer) const = 0;
    // Writes the value in this kind's wire form; false (the packet's failure flag set) when
    // the buffer has no room for all of it.
    virtual bool WriteValue(const Variant& value, PacketT& buffer) const = 0;
};

// Signed 32-bit, 4 bytes.
class IntValueKind final : public ValueKind {
public:
    int32_t GetKindCode() const override { return 0; }
    bool ReadValue(Variant& out, PacketT& buffer) const override;
    bool WriteValue(const Variant& value, PacketT& buffer) const override;
};

// Signed 64-bit, 8 bytes.
class LongValueKind final : public ValueKind {
public:
    int32_t GetKindCode() const override { return 1; }
    bool ReadValue(Variant& out, PacketT& buffer) const override;
    bool WriteValue(const Variant& value, PacketT& buffer) const override;
};

// UTF-8 text. Read: Windows-1252 bytes up to a 0 byte; written: a 0 byte, one Windows-1252
// byte per character, a 0 byte.
class StringValueKind final : public ValueKind {
public:
    int32_t GetKindCode() const override { return 2; }
    bool ReadValue(Variant& out, PacketT& buffer) const override;
    bool WriteValue(const Variant& value, PacketT& buffer) const override;
};

// A VectorValue in 13 bytes: the tag's byte, then three 32-bit integers for the floats.
class RecordValueKind final : public ValueKind {
public:
    int32_t GetKindCode() const override { return 3; }
    bool ReadValue(Variant& out, PacketT& buffer) const override;
    bool WriteValue(const Variant& value, PacketT& buffer) const override;
};

// Creates the four kinds in the order integer, 64-bit, string, vector (nothing for a slot
// that holds one); DestroyValueKinds deletes them in the same order and clears the slots.
void CreateValueKinds();
void DestroyValueKinds();

// The process-wide kinds; null outside their lifetime.
const ValueKind* GetIntValueKind();
const ValueKind* GetLongValueKind();
const ValueKind* GetStringValueKind();
const ValueKind* GetRecordValueKind();

}  // namespace mrv
