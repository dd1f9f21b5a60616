// The number, date and coordinate formatting instructions, the two-text packet, the calendar
// and day-number instructions and the login record's getters. Day numbers count whole days
// from 27 February 2002 (day 0); dates are formatted in local time.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "client/login/LoginRecords.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/ServerClock.h"
#include "client/script/instructions/TextReading.h"
#include "core/text/DateText.h"

namespace mrv {
namespace {

// Turns script numbers into dates, text and packed values, and reads the clocks and the login
// record for scripts. Handlers pop their arguments last-pushed first, compute, and mostly finish
// through PushInt or PushText, which report a fault left by the earlier pops; those that push
// several values or send a packet test for the fault themselves. Day zero is held in seconds, days
// and minutes, and the three must agree: 11745 * 86400 = 1014768000 and 11745 * 1440 = 16912800.
// The login getters look the record up on each run and give 0 or empty text without one.
constexpr int64_t kDayZeroSeconds = 1014768000;  // 27 February 2002 00:00 UTC
constexpr int64_t kDayZeroDays = 11745;
constexpr int64_t kDayZeroMinutes = 16912800;
constexpr int32_t kTextPacket = 125;
// Applies to each text on its own and counts characters as CountTextChars sees them.
constexpr size_t kMaxPacketTextChars = 500;

// Lets a handler pop and compute without testing every pop: a result built from a failed pop is
// dropped here and the script fails instead.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& PushText(ScriptState& state, const std::string& text)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(text);
    return ScriptStatus::Continue;
}

int64_t NowSeconds(ScriptClient& client) { return client.UnixTimeMs() / 1000; }

}  // namespace

// ---- numbers, dates and the text packet ----

ScriptStatus& OpPackCoordinate(ScriptClient&, ScriptState& state)
{
    // The arguments were pushed as a, b, c, d. Unsigned arithmetic makes an overflow wrap in a
    // defined way.
    const uint32_t d = uint32_t(state.PopInt());
    const uint32_t c = uint32_t(state.PopInt());
    const uint32_t b = uint32_t(state.PopInt());
    const uint32_t a = uint32_t(state.PopInt());
    // The parts are added without masks, so one that is too large carries into its neighbour. For
    // a = 5, b = 3, c = 1, d = 2 the sum is 5 + 49152 + 268435456 + 2 = 268484615. A c of 8 or
    // more reaches the sign bit.
    return PushInt(state, int32_t(a + (b << 14) + (c << 28) + d));
}

ScriptStatus& OpPushZero(ScriptClient&, ScriptState& state) { return PushInt(state, 0); }

ScriptStatus& OpRandomScale(ScriptClient& client, ScriptState& state)
{
    const int32_t above = state.PopInt();
    const int32_t below = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Either bound above 700 skips the random draw and gives the neutral 256, the same result as
    // two zero bounds.
    if (below > 700 || above > 700) return PushInt(state, 256);
    const float r = float(client.RandomValue());
    // Two large negative bounds could overflow a signed sum, so the addition is done unsigned and
    // converted back.
    const float span = float(int32_t(uint32_t(below) + uint32_t(above)));
    // A step of 100 in the bounds is a factor of two around 2^8. With below = 100 and r = 0, t is
    // -1 + 8 = 7, and the result is 128.
    const float t = (span * 4.656613e-10f * r - float(below)) * 0.01f + 8.0f;
    // A very negative bound makes the factor exceed the int range: it saturates.
    const double factor = std::exp2(double(t)) + 0.5;
    // Converting a double beyond the int range is undefined, hence the test before the cast. The
    // power is positive, so no lower test is needed.
    return PushInt(state, factor < 2147483647.0 ? int32_t(factor) : INT32_MAX);
}

ScriptStatus& OpFormatDay(ScriptClient& client, ScriptState& state)
{
    const int32_t days = state.PopInt();
    // Widened to 64 bits before multiplying, since an int overflows after 24855 days. Day 1 gives
    // 86400 + 1014768000 = 1014854400 seconds.
    return PushText(state, FormatDate(time_t(int64_t(days) * 86400 + kDayZeroSeconds), client.Language()));
}

ScriptStatus& OpFormatMinute(ScriptClient& client, ScriptState& state)
{
    const int32_t minutes = state.PopInt();
    // Minutes count from the Unix epoch, not from day zero, and so match the values of
    // OpUnixMinutes and OpDayStartMinute.
    return PushText(state, FormatDateTime(time_t(int64_t(minutes) * 60), client.Language()));
}

ScriptStatus& OpLongToBase36(ScriptClient&, ScriptState& state)
{
    const int64_t value = state.PopInt64();
    // -1 is set apart as "no value" and gives empty text, so it does not appear as "-1".
    if (value == -1) return PushText(state, std::string());
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit in int64_t.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // Room to spare: a magnitude of 2^63 takes 13 digits, and the sign makes 14.
    char digits[24];
    size_t at = sizeof digits;
    // Digits are written from the end of the buffer backwards. For 71 the first pass writes 'Z'
    // (35) and the second '1', giving "1Z". The body runs before the test so that 0 yields "0" and
    // not empty text.
    do {
        const uint32_t d = uint32_t(magnitude % 36);
        digits[--at] = char(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= 36;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    return PushText(state, std::string(digits + at, sizeof digits - at));
}

// Packet 125: the length, 0, the second text, 0, 0, the first text, 0 and (n + 128) mod 256;
// both texts in code page 1252. The length field counts the bytes written.
ScriptStatus& OpSendTwoTexts(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    // Copied into its own string before the next pop, because the text is read through what
    // PopString returns.
    const std::string second(state.PopString().AsString());
    const std::string first(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // A text over the limit drops the packet without failing the script, just as a missing
    // connection does; the arguments are already off the stacks.
    if (CountTextChars(first) > kMaxPacketTextChars || CountTextChars(second) > kMaxPacketTextChars)
        return ScriptStatus::Continue;
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(kTextPacket)];
    std::shared_ptr<OutgoingPacket> packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->BeginLength();
    packet->WriteU8(0);
    packet->WriteText(second);
    packet->WriteU8(0);
    packet->WriteText(first);
    packet->WriteU8(uint8_t((n + 128) & 0xFF));
    // BeginLength and EndLength must enclose all the writes that the length is to cover, and the
    // packet is queued only after the length is closed.
    packet->EndLength();
    connection->QueuePacket(packet);
    return ScriptStatus::Continue;
}

// ---- calendar and day numbers ----

ScriptStatus& OpUnixMinutes(ScriptClient& client, ScriptState& state)
{
    return PushInt(state, int32_t(NowSeconds(client) / 60));
}

ScriptStatus& OpCurrentDay(ScriptClient& client, ScriptState& state)
{
    // Follows the server's clock, unlike OpUnixMinutes, which uses the client's. The divisions cut
    // to whole UTC days before day zero is subtracted.
    return PushInt(state, int32_t(ServerTimeMs(client) / 1000 / 86400 - kDayZeroDays));
}

// The inverse of OpDateOfDay and in the same stack order: day deepest, then month, with the year
// on top.
ScriptStatus& OpDayOfDate(ScriptClient&, ScriptState& state)
{
    const int32_t year = state.PopInt();
    const int32_t month = state.PopInt();
    const int32_t day = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // A year the calendar's year field cannot hold is taken at the field's limit.
    const int32_t fieldYear = int32_t(std::max<int64_t>(int64_t(year), int64_t(INT32_MIN) + 1900));
    // Noon leaves room for zone and daylight-saving shifts, and the -1 leaves it to mktime to work
    // out whether daylight saving applies.
    struct tm local = MakeCalendarTime(0, 0, 12, day, month, fieldYear, 0, 0, -1);
    int64_t t = int64_t(mktime(&local));
    const time_t asTime = time_t(t);
    struct tm utc {};
    // mktime reads the date as local time, so far from UTC the noon can land on another UTC day:
    // at UTC+13 it is 23:00 of the day before. When the days of the month differ, t is moved by
    // whole days.
    if (gmtime_r(&asTime, &utc) != nullptr && utc.tm_mday != local.tm_mday) t += 86400 * CompareDaySteps(local, utc);
    // Integer division rounds towards zero, so dates before 1970 need one day less. Noon UTC on 31
    // December 1969 is -43200 seconds, which divides to 0 and is corrected to -1.
    return PushInt(state, int32_t(t / 86400 - kDayZeroDays - (year < 1970 ? 1 : 0)));
}

ScriptStatus& OpCurrentYear(ScriptClient& client, ScriptState& state)
{
    const time_t now = time_t(ServerTimeMs(client) / 1000);
    struct tm local {};
    // tm_year counts from 1900. A time that cannot be converted gives 0.
    return PushInt(state, localtime_r(&now, &local) != nullptr ? local.tm_year + 1900 : 0);
}

ScriptStatus& OpIsLeapYear(ScriptClient&, ScriptState& state)
{
    const int32_t year = state.PopInt();
    return PushInt(state, IsLeapYear(year) ? 1 : 0);
}

ScriptStatus& OpDateOfDay(ScriptClient&, ScriptState& state)
{
    const int32_t dayNumber = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    int32_t year = 0, month = 0, day = 0;
    // Day 0 becomes 11745 * 86400 seconds, which is 27 February 2002. A day that has no date gives
    // three zeros, so the script still finds three values.
    if (!GetUtcDate(time_t((int64_t(dayNumber) + kDayZeroDays) * 86400), year, month, day)) year = month = day = 0;
    state.PushInt(day);
    state.PushInt(month);
    state.PushInt(year);
    // The pushes above bypass PushInt, so one test at the end covers all three.
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpDayStartMinute(ScriptClient&, ScriptState& state)
{
    const int32_t day = state.PopInt();
    // Day 1 gives 1440 + 16912800 = 16914240, a minute count that OpFormatMinute accepts. Unsigned
    // arithmetic wraps for extreme days.
    return PushInt(state, int32_t(uint32_t(day) * 1440u + uint32_t(kDayZeroMinutes)));
}

// ---- the login record ----

namespace {

// Pushes the record's field, or 0 without a record.
template <typename Field>
ScriptStatus& PushRecordInt(ScriptClient& client, ScriptState& state, Field field)
{
    // The field function runs only when there is a record, so the lambdas below can dereference it
    // freely. A script cannot tell a missing record from a field that is 0.
    const LoginReplyRecord* record = client.LoginRecord();
    return PushInt(state, record != nullptr ? int32_t(field(*record)) : 0);
}

}  // namespace

ScriptStatus& OpLoginStatusFlag(ScriptClient& client, ScriptState& state)
{
    // Gives 1 only when the first flag is set and the second is clear; every other combination
    // gives 0.
    return PushRecordInt(client, state,
                         [](const LoginReplyRecord& r) { return r.m_phraseChatOnly && !r.m_typedChatAllowed ? 1 : 0; });
}

ScriptStatus& OpLoginTimes(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    // Three values are pushed with or without a record, so the stack depth does not depend on the
    // login state.
    int32_t values[3] = {0, 0, 0};
    if (record != nullptr) {
        values[0] = int32_t(uint32_t(record->lobbyTimeValue / 60000u));
        // The countdown ends at (the millisecond value - the stored offset) on the monotonic
        // clock; once passed, no time remains.
        const int64_t remaining = int64_t(record->lobbyTimeValue) - client.MonotonicMs() - record->serverTimeOffset;
        // Whole minutes, rounded down: 150000 ms left gives 2, and anything under 60000 ms already
        // reads as 0, the same as an elapsed countdown.
        values[1] = remaining > 0 ? int32_t(uint32_t(uint64_t(remaining) / 60000u)) : 0;
        values[2] = record->lobbyBit1 ? 1 : 0;
    }
    // Pushed in array order, so the flag ends on top and the first minute count lies deepest.
    for (int32_t v : values) state.PushInt(v);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

ScriptStatus& OpLoginValueA16(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue2; });
}

ScriptStatus& OpLoginValueB16(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue3; });
}

ScriptStatus& OpLoginValueC16(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue6; });
}

ScriptStatus& OpLoginAddress(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* record = client.LoginRecord();
    // An address with all bits set counts as absent and gives the same empty text as a missing
    // record.
    if (record == nullptr || record->ipAddress == 0xFFFFFFFFu) return PushText(state, std::string());
    const uint32_t a = record->ipAddress;
    char text[20];
    // The lowest byte is printed first: 0x04030201 prints its bytes in the order 1, 2, 3, 4. The
    // longest text is 15 characters plus the terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF, a >> 24);
    return PushText(state, std::string(text));
}

ScriptStatus& OpLoginByteValue(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue5; });
}

ScriptStatus& OpLoginValueD16(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue4; });
}

ScriptStatus& OpLoginValueE16(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue9; });
}

ScriptStatus& OpLoginFlag46(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.replyFlag4 ? 1 : 0; });
}

ScriptStatus& OpLoginValue24(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.signed24; });
}

ScriptStatus& OpLoginTrailingByte(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue12; });
}

ScriptStatus& OpLoginTrailingValue(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.lobbyValue13; });
}

ScriptStatus& OpLoginValueA32(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.m_trackedValueA; });
}

ScriptStatus& OpLoginValueB32(ScriptClient& client, ScriptState& state)
{
    return PushRecordInt(client, state, [](const LoginReplyRecord& r) { return r.m_trackedValueB; });
}

}  // namespace mrv
