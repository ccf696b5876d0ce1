// The exact conversions between binary and decimal, checked against glibc's printf and strtold,
// which convert exactly (round to nearest, ties to even) for every long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/numbers/DecimalToExtended.h"
#include "platform/numbers/TDecimalForm.h"

namespace platform {
namespace {

std::string Digits(const TDecimalForm& form) {
    std::string text;
    for (int i = 0; i < form.Count; ++i) {
        text += static_cast<char>('0' + form.Digits[i]);
    }
    return text;
}

void ExpectSameAsPrintf(Extended value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", value);  // "-d.ddddddddddddddddde+XX"
    std::string text = buffer;
    const bool negative = text[0] == '-';
    if (negative) {
        text.erase(0, 1);
    }
    const std::string digits = text.substr(0, 1) + text.substr(2, 17);
    const int exponent = std::atoi(text.c_str() + 20) + 1;
    const TDecimalForm form = TDecimalForm::FromExtended(value);
    ASSERT_EQ(Digits(form), digits) << buffer;
    ASSERT_EQ(form.Exponent, exponent) << buffer;
    ASSERT_EQ(form.Negative, negative) << buffer;
}

TEST(DecimalConversionTest, EighteenDigitsAsPrintfOverTheWholeRange) {
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<int> anyExponent(-16445, 16383);
    std::uniform_int_distribution<int> realExponent(-140, 140);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t significand = random() | (uint64_t{1} << 63);
        const int exponent = (i % 50 == 0) ? anyExponent(random) : realExponent(random);
        Extended value = std::ldexp(static_cast<Extended>(significand), exponent - 63);
        if (value == 0 || std::isinf(value)) {
            continue;
        }
        ExpectSameAsPrintf((i & 1) != 0 ? -value : value);
    }
    // Integers and their neighbourhood, where the k estimate and the carries live.
    for (const Extended value :
         {1.0L, 10.0L, 1e17L, 1e18L, 999999999999999999.0L, 9999999999999999995.0L,
          999999999999999999.5L, 0.1L, 1e-7L, 5e-324L, 1.2e-4950L, 1.1e4932L,
          std::nextafter(1e18L, 0.0L), std::nextafter(10.0L, 0.0L), std::nextafter(1.0L, 0.0L)}) {
        ExpectSameAsPrintf(value);
    }
}

// Values between about 1e-16 and 1.8e19 take 128-bit integers instead of the wide numbers: both
// paths must give the same digits, at the range's edges and beyond them too, and the halfway
// cases of the 18th digit must go to even there as printf has them.
TEST(DecimalConversionTest, FastPathDigitsAsTheWidePath) {
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<int> exponent(-125, 3);  // 2^-125 .. 2^66 and the edges
    for (int i = 0; i < 200000; ++i) {
        const uint64_t significand = random() | (uint64_t{1} << 63);
        const Extended value =
            std::ldexp(static_cast<Extended>(significand), exponent(random) - 63);
        const TDecimalForm fast = TDecimalForm::FromExtended((i & 1) != 0 ? -value : value);
        const TDecimalForm wide = TDecimalForm::FromExtended((i & 1) != 0 ? -value : value, true);
        ASSERT_EQ(Digits(fast), Digits(wide)) << static_cast<double>(value);
        ASSERT_EQ(fast.Exponent, wide.Exponent) << static_cast<double>(value);
        ASSERT_EQ(fast.Negative, wide.Negative) << static_cast<double>(value);
    }
    // 19-digit integers ending in 5 are exact ties of the 18th digit; halved up to 60 times
    // they stay exact and carry the tie into every binary exponent of the fast range.
    std::uniform_int_distribution<uint64_t> tie(100000000000000000ULL, 922337203685477579ULL);
    for (int i = 0; i < 2000; ++i) {
        const Extended value = static_cast<Extended>(tie(random) * 10 + 5);
        ExpectSameAsPrintf(std::ldexp(value, -(i % 61)));
    }
    for (const Extended value : {1e-16L, 1.1e-16L, 1e19L, 1.8e19L, 9.999999999999999999e18L,
                                 std::ldexp(1.0L, -53), std::ldexp(1.0L, -54), 1e-15L}) {
        ExpectSameAsPrintf(value);
    }
}

TEST(DecimalConversionTest, DecimalToExtendedAsStrtold) {
    std::mt19937_64 random(4711);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(1, 45);
    std::uniform_int_distribution<int> exponent(-80, 60);
    for (int i = 0; i < 20000; ++i) {
        std::string digits(static_cast<std::size_t>(length(random)), '0');
        for (char& c : digits) {
            c = static_cast<char>('0' + digit(random));
        }
        const int e = exponent(random);
        const std::string text = digits + "e" + std::to_string(e);
        const auto value = DecimalToExtended(digits, e);
        ASSERT_TRUE(value) << text;
        ASSERT_EQ(*value, std::strtold(text.c_str(), nullptr)) << text;
    }
}

TEST(DecimalConversionTest, DecimalToExtendedHalfwayCasesGoToEven) {
    struct Case {
        const char* digits;
        int exponent;
        Extended expected;
    };
    const Extended ulpAtOne = std::ldexp(1.0L, -63);
    const Case cases[] = {
        {"18446744073709551617", 0, 18446744073709551616.0L},  // 2^64 + 1: tie, down to even
        {"18446744073709551619", 0, 18446744073709551620.0L},  // 2^64 + 3: tie, up to even
        // 1 + 2^-64: tie, down to 1
        {"10000000000000000000542101086242752217003726400434970855712890625", -64, 1.0L},
        // 1 + 3 * 2^-64: tie, up to 1 + 2^-62
        {"10000000000000000001626303258728256651011179201304912567138671875", -64,
         1.0L + 2 * ulpAtOne},
        // just above the tie at 1 + 2^-64
        {"100000000000000000005421010862427522170037264004349708557128906251", -65,
         1.0L + ulpAtOne},
    };
    for (const Case& c : cases) {
        const auto value = DecimalToExtended(c.digits, c.exponent);
        ASSERT_TRUE(value) << c.digits;
        EXPECT_EQ(*value, c.expected) << c.digits;
        const std::string text = std::string(c.digits) + "e" + std::to_string(c.exponent);
        EXPECT_EQ(*value, std::strtold(text.c_str(), nullptr)) << c.digits;
    }
    EXPECT_FALSE(DecimalToExtended(std::string(401, '1'), 0));
    EXPECT_FALSE(DecimalToExtended("1", 401));
    EXPECT_FALSE(DecimalToExtended("1x", 0));
}

}  // namespace
}  // namespace platform
