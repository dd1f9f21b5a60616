// The four value kinds and their wire forms.
#include "client/values/ValueKind.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// One slot per kind, null until CreateValueKinds fills it.
const ValueKind* g_intKind = nullptr;
const ValueKind* g_longKind = nullptr;
const ValueKind* g_stringKind = nullptr;
const ValueKind* g_recordKind = nullptr;

}  // namespace

bool IntValueKind::ReadValue(Variant& out, PacketT& buffer) const
{
    // The room is checked before anything is read, so a short buffer leaves out untouched. The
    // skip past the end then fails without moving the position.
    if (buffer.Remaining() < 4) {
        (void)buffer.Skip(4);
        return false;
    }
    out.SetInt(buffer.ReadI32());
    return true;
}

// Needs no room check of its own: the single write reports whether it fitted.
bool IntValueKind::WriteValue(const Variant& value, PacketT& buffer) const { return buffer.WriteI32(value.AsInt()); }

bool LongValueKind::ReadValue(Variant& out, PacketT& buffer) const
{
    if (buffer.Remaining() < 8) {
        (void)buffer.Skip(8);
        return false;
    }
    out.SetInt64(buffer.ReadI64());
    return true;
}

bool LongValueKind::WriteValue(const Variant& value, PacketT& buffer) const
{
    return buffer.WriteI64(value.AsInt64());
}

bool StringValueKind::ReadValue(Variant& out, PacketT& buffer) const
{
    const size_t remaining = buffer.Remaining();
    const uint8_t* start = remaining != 0 ? buffer.Data() + buffer.position : nullptr;
    // The search stops at the end of the buffer and is not made at all when nothing remains.
    const void* zero = remaining != 0 ? std::memchr(start, 0, remaining) : nullptr;
    if (zero == nullptr) {
        (void)buffer.Skip(remaining + 1);  // fails without moving
        return false;
    }
    // The length leaves out the closing 0. For "abc" and a 0 it is 3, and the position later moves
    // by 4.
    const size_t length = size_t(static_cast<const uint8_t*>(zero) - start);
    std::string text;
    if (length != 0) {
        DecodeCp1252ToUtf8(start, length, text);
    }
    out.AssignStringView(text);
    buffer.position += length + 1;
    return true;
}

bool StringValueKind::WriteValue(const Variant& value, PacketT& buffer) const
{
    const std::string_view text = value.AsString();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Count first so that a buffer without room takes nothing.
    size_t count = 0;
    // The decoder moves the index on by a whole character, so this counts characters, not bytes: a
    // two-byte "é" counts once.
    for (size_t at = 0; at < text.size(); ++count) {
        (void)DecodeUtf8Char(bytes, at, text.size());
    }
    // The two extra bytes are the 0 before and the 0 after the text, so "é" needs 1 + 2 = 3.
    // Skipping one byte more than remains is bound to fail.
    if (buffer.Remaining() < count + 2) {
        (void)buffer.Skip(buffer.Remaining() + 1);
        return false;
    }
    // ReadValue does not step over this leading 0: started on it, it would read an empty string.
    bool ok = buffer.WriteU8(0);
    for (size_t at = 0; at < text.size();) {
        const uint32_t c = DecodeUtf8Char(bytes, at, text.size());
        // The write stands before the && so that it runs even after an earlier one has failed.
        ok = buffer.WriteU8(c == 0 ? 0 : UnicodeToCp1252(uint16_t(c))) && ok;
    }
    return buffer.WriteU8(0) && ok;
}

bool RecordValueKind::ReadValue(Variant& out, PacketT& buffer) const
{
    // 13 is one tag byte plus three integers of 4 bytes.
    if (buffer.Remaining() < 13) {
        (void)buffer.Skip(13);
        return false;
    }
    // Filled completely, in wire order, before out is changed.
    RecordValue r;
    r.tag = buffer.ReadU8();
    r.first = buffer.ReadI32();
    r.second = buffer.ReadI32();
    r.third = buffer.ReadI32();
    out.AssignRecord(r);
    return true;
}

bool RecordValueKind::WriteValue(const Variant& value, PacketT& buffer) const
{
    if (buffer.Remaining() < 13) {
        (void)buffer.Skip(13);
        return false;
    }
    const RecordValue r = value.AsRecord();
    // Only the tag's low byte is written: -1 goes out as 255.
    buffer.WriteU8(uint8_t(r.tag));
    buffer.WriteI32(r.first);
    buffer.WriteI32(r.second);
    // The last result can stand for all four writes because the room was checked above.
    return buffer.WriteI32(r.third);
}

void CreateValueKinds()
{
    // A filled slot is kept, because tokens are compared by address and a new object would no
    // longer match those already handed out.
    if (g_intKind == nullptr) g_intKind = new IntValueKind;
    if (g_longKind == nullptr) g_longKind = new LongValueKind;
    if (g_stringKind == nullptr) g_stringKind = new StringValueKind;
    if (g_recordKind == nullptr) g_recordKind = new RecordValueKind;
}

void DestroyValueKinds()
{
    // Walks the slots' addresses so that each can be nulled, which makes a second call harmless.
    // Script value types keep these pointers without owning them, so their kinds dangle from here
    // on.
    for (const ValueKind** slot : {&g_intKind, &g_longKind, &g_stringKind, &g_recordKind}) {
        delete *slot;
        *slot = nullptr;
    }
}

const ValueKind* GetIntValueKind() { return g_intKind; }
const ValueKind* GetLongValueKind() { return g_longKind; }
const ValueKind* GetStringValueKind() { return g_stringKind; }
const ValueKind* GetRecordValueKind() { return g_recordKind; }

}  // namespace mrv
