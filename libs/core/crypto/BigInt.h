// BigInt: a non-negative big integer that owns one libtommath number, read from and written to
// hexadecimal and decimal text and big-endian bytes, with the modular power RSA needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mrv {

// Holds the library's number (its type is an unnamed struct, so it cannot be declared here).
struct BigIntValue;

class BigInt {
public:
    // Zero.
    BigInt();
    ~BigInt();
    BigInt(const BigInt& other);
    BigInt& operator=(const BigInt& other);
    BigInt(BigInt&& other) noexcept;
    BigInt& operator=(BigInt&& other) noexcept;

    // Replaces the value with the text's. Only digits of the base are accepted (hexadecimal
    // in either case), no sign, no spaces, at least one digit; on a refusal the value is kept.
    bool SetHex(std::string_view text);
    bool SetDecimal(std::string_view text);
    // The unsigned big-endian number in the bytes; no bytes give zero.
    void SetBytes(const uint8_t* data, size_t size);

    // Lower-case hexadecimal / decimal digits without leading zeros; zero is "0".
    std::string ToHex() const;
    std::string ToDecimal() const;
    // Big-endian bytes without leading zero bytes; zero gives no bytes.
    std::vector<uint8_t> ToBytes() const;

    // Position of the highest set bit plus one; 0 for zero.
    uint32_t BitCount() const;
    bool IsZero() const;
    // -1, 0 or 1.
    int Compare(const BigInt& other) const;
    bool operator==(const BigInt& other) const { return Compare(other) == 0; }

    // out = base ^ exponent mod modulus. False, with out zero, for a zero modulus.
    static bool ExpMod(BigInt& out, const BigInt& base, const BigInt& exponent, const BigInt& modulus);

private:
    bool SetText(std::string_view text, int radix);
    std::string ToText(int radix) const;

    BigIntValue* m_value;
};

}  // namespace mrv
