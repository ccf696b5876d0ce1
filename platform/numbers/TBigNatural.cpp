#include "platform/numbers/TBigNatural.h"

#include <algorithm>
#include <bit>

namespace platform {

void TBigNatural::Assign(uint64_t value) {
    FLength = 0;
    while (value != 0) {
        FLimbs[FLength++] = static_cast<uint32_t>(value);
        value >>= 32;
    }
}

TBigNatural& TBigNatural::operator=(const TBigNatural& other) {
    if (this != &other) {
        std::copy_n(other.FLimbs, other.FLength, FLimbs);
        FLength = other.FLength;
    }
    return *this;
}

std::size_t TBigNatural::BitLength() const {
    if (FLength == 0) {
        return 0;
    }
    return (FLength - 1) * 32 +
           (32 - static_cast<std::size_t>(std::countl_zero(FLimbs[FLength - 1])));
}

void TBigNatural::MultiplySmall(uint32_t factor) {
    uint64_t carry = 0;
    for (std::size_t i = 0; i < FLength; ++i) {
        const uint64_t product = static_cast<uint64_t>(FLimbs[i]) * factor + carry;
        FLimbs[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0 && FLength < Capacity) {
        FLimbs[FLength++] = static_cast<uint32_t>(carry);
    }
    Trim();
}

void TBigNatural::AddSmall(uint32_t addend) {
    uint64_t carry = addend;
    for (std::size_t i = 0; i < FLength && carry != 0; ++i) {
        const uint64_t sum = static_cast<uint64_t>(FLimbs[i]) + carry;
        FLimbs[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    if (carry != 0 && FLength < Capacity) {
        FLimbs[FLength++] = static_cast<uint32_t>(carry);
    }
}

void TBigNatural::MultiplyPow10(int exponent) {
    constexpr uint32_t Pow10[] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};
    while (exponent >= 9) {
        MultiplySmall(Pow10[9]);
        exponent -= 9;
    }
    if (exponent > 0) {
        MultiplySmall(Pow10[exponent]);
    }
}

void TBigNatural::ShiftLeft(std::size_t bits) {
    if (FLength == 0 || bits == 0) {
        return;
    }
    const std::size_t limbShift = bits / 32;
    const unsigned bitShift = static_cast<unsigned>(bits % 32);
    const std::size_t newLength = FLength + limbShift + 1;
    if (newLength > Capacity) {
        Assign(0);
        return;
    }
    FLimbs[newLength - 1] = 0;
    for (std::size_t i = FLength; i-- > 0;) {
        const uint64_t wide = static_cast<uint64_t>(FLimbs[i]) << bitShift;
        FLimbs[i + limbShift + 1] |= static_cast<uint32_t>(wide >> 32);
        FLimbs[i + limbShift] = static_cast<uint32_t>(wide);
    }
    for (std::size_t i = 0; i < limbShift; ++i) {
        FLimbs[i] = 0;
    }
    FLength = newLength;
    Trim();
}

void TBigNatural::ShiftRightOne() {
    for (std::size_t i = 0; i < FLength; ++i) {
        const uint32_t high = i + 1 < FLength ? FLimbs[i + 1] : 0;
        FLimbs[i] = (FLimbs[i] >> 1) | (high << 31);
    }
    Trim();
}

void TBigNatural::Subtract(const TBigNatural& other) {
    int64_t borrow = 0;
    for (std::size_t i = 0; i < FLength; ++i) {
        int64_t difference = static_cast<int64_t>(FLimbs[i]) - borrow -
                             (i < other.FLength ? static_cast<int64_t>(other.FLimbs[i]) : 0);
        borrow = 0;
        if (difference < 0) {
            difference += int64_t{1} << 32;
            borrow = 1;
        }
        FLimbs[i] = static_cast<uint32_t>(difference);
    }
    Trim();
}

void TBigNatural::Trim() {
    while (FLength > 0 && FLimbs[FLength - 1] == 0) {
        --FLength;
    }
}

int Compare(const TBigNatural& a, const TBigNatural& b) {
    if (a.FLength != b.FLength) {
        return a.FLength < b.FLength ? -1 : 1;
    }
    for (std::size_t i = a.FLength; i-- > 0;) {
        if (a.FLimbs[i] != b.FLimbs[i]) {
            return a.FLimbs[i] < b.FLimbs[i] ? -1 : 1;
        }
    }
    return 0;
}

int CompareDoubled(const TBigNatural& a, const TBigNatural& b) {
    // Walk from the top limb of 2a, which may be one limb longer than a.
    const std::size_t length = (a.FLength > b.FLength ? a.FLength : b.FLength) + 1;
    for (std::size_t i = length; i-- > 0;) {
        const uint32_t low = i < a.FLength ? a.FLimbs[i] : 0;
        const uint32_t below = (i >= 1 && i - 1 < a.FLength) ? a.FLimbs[i - 1] : 0;
        const uint32_t doubled = (low << 1) | (below >> 31);
        const uint32_t other = i < b.FLength ? b.FLimbs[i] : 0;
        if (doubled != other) {
            return doubled < other ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace platform
