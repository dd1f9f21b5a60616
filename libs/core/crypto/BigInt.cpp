// BigInt over libtommath. A failed allocation inside the library is fatal, like every other.
#include "core/crypto/BigInt.h"

#include <tommath.h>

#include <utility>

#include "core/assert/Assert.h"

namespace mrv {

// The wrapper gives the header a named type to point at, and each BigInt owns exactly one through
// m_value.
struct BigIntValue {
    mp_int n;
};

namespace {

// Turns a library error code into a failed check, so a false from the public methods never stands
// for a library failure.
void Check(mp_err err)
{
    MRV_CHECK_MSG(err == MP_OKAY, "big integer operation failed (%d)", int(err));
}

// mp_init has to run before any other call on the number, because mp_copy and the readers expect
// an initialised destination. The number starts as zero and belongs to the caller.
BigIntValue* NewNumber()
{
    BigIntValue* value = new BigIntValue;
    Check(mp_init(&value->n));
    return value;
}

bool IsDigit(char c, int radix)
{
    if (c >= '0' && c <= '9') {
        return true;
    }
    return radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

BigInt::BigInt() : m_value(NewNumber()) {}

BigInt::~BigInt()
{
    // mp_clear frees the digits the library allocated; delete alone would release only the
    // wrapper.
    if (m_value != nullptr) {
        mp_clear(&m_value->n);
        delete m_value;
    }
}

BigInt::BigInt(const BigInt& other) : m_value(NewNumber()) { Check(mp_copy(&other.m_value->n, &m_value->n)); }

BigInt& BigInt::operator=(const BigInt& other)
{
    if (this != &other) {
        Check(mp_copy(&other.m_value->n, &m_value->n));
    }
    return *this;
}

// A moved-from number is zero again, never empty.
BigInt::BigInt(BigInt&& other) noexcept : m_value(std::exchange(other.m_value, NewNumber())) {}

BigInt& BigInt::operator=(BigInt&& other) noexcept
{
    // Unlike the move constructor this allocates nothing: the two numbers trade places, and the
    // one that ends up in other is set to zero.
    std::swap(m_value, other.m_value);
    mp_zero(&other.m_value->n);
    return *this;
}

bool BigInt::SetText(std::string_view text, int radix)
{
    if (text.empty()) {
        return false;
    }
    // mp_read_radix would take a leading minus sign, so checking the characters first keeps the
    // number non-negative. In base 10, "1f" is refused at the f. A zero byte inside the view is
    // refused too, so the C string below cannot end early.
    for (char c : text) {
        if (!IsDigit(c, radix)) {
            return false;
        }
    }
    const std::string terminated(text);
    BigInt parsed;
    Check(mp_read_radix(&parsed.m_value->n, terminated.c_str(), radix));
    // The old number moves into parsed, whose destructor frees it.
    std::swap(m_value, parsed.m_value);
    return true;
}

bool BigInt::SetHex(std::string_view text) { return SetText(text, 16); }
bool BigInt::SetDecimal(std::string_view text) { return SetText(text, 10); }

void BigInt::SetBytes(const uint8_t* data, size_t size)
{
    // data is not touched for a zero size, so it may be null then.
    if (size == 0) {
        mp_zero(&m_value->n);
        return;
    }
    Check(mp_from_ubin(&m_value->n, data, size));
}

std::string BigInt::ToText(int radix) const
{
    int size = 0;
    Check(mp_radix_size(&m_value->n, radix, &size));
    // size includes the terminating zero. For 255 in base 16 it is 3: the library writes "FF" and
    // a zero, written is 3, and the text shrinks to two characters and becomes "ff".
    std::string text(size_t(size), '\0');
    size_t written = 0;
    Check(mp_to_radix(&m_value->n, text.data(), text.size(), &written, radix));
    // written counts the terminating zero.
    text.resize(written > 0 ? written - 1 : 0);
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

std::string BigInt::ToHex() const { return ToText(16); }
std::string BigInt::ToDecimal() const { return ToText(10); }

std::vector<uint8_t> BigInt::ToBytes() const
{
    if (mp_iszero(&m_value->n) == MP_YES) {
        return {};
    }
    std::vector<uint8_t> out(mp_ubin_size(&m_value->n));
    size_t written = 0;
    Check(mp_to_ubin(&m_value->n, out.data(), out.size(), &written));
    out.resize(written);
    return out;
}

uint32_t BigInt::BitCount() const { return static_cast<uint32_t>(mp_count_bits(&m_value->n)); }

bool BigInt::IsZero() const { return mp_iszero(&m_value->n) == MP_YES; }

int BigInt::Compare(const BigInt& other) const
{
    const mp_ord order = mp_cmp(&m_value->n, &other.m_value->n);
    return order == MP_LT ? -1 : order == MP_GT ? 1 : 0;
}

bool BigInt::ExpMod(BigInt& out, const BigInt& base, const BigInt& exponent, const BigInt& modulus)
{
    // A zero modulus is the one case that returns false; library errors end in Check instead.
    if (modulus.IsZero()) {
        mp_zero(&out.m_value->n);
        return false;
    }
    // A fresh result, so out may alias an argument.
    BigInt result;
    Check(mp_exptmod(&base.m_value->n, &exponent.m_value->n, &modulus.m_value->n, &result.m_value->n));
    std::swap(out.m_value, result.m_value);
    return true;
}

}  // namespace mrv
