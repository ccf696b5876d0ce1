#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A natural number of fixed capacity for exact decimal <-> binary conversions. It lives on the
// stack and never allocates. The capacity covers every finite long double scaled to 19 decimal
// digits (about 16,520 bits); callers stay inside it by construction, and an operation that
// would still exceed it drops what does not fit instead of writing out of bounds.
class TBigNatural {
  public:
    static constexpr std::size_t Capacity = 528;  // 32-bit limbs

    TBigNatural() = default;
    explicit TBigNatural(uint64_t value) { Assign(value); }
    // Copies only the limbs in use.
    TBigNatural(const TBigNatural& other) { *this = other; }
    TBigNatural& operator=(const TBigNatural& other);

    void Assign(uint64_t value);
    bool IsZero() const { return FLength == 0; }
    std::size_t BitLength() const;

    void MultiplySmall(uint32_t factor);
    void AddSmall(uint32_t addend);
    void MultiplyPow10(int exponent);  // exponent >= 0
    void ShiftLeft(std::size_t bits);
    void ShiftRightOne();
    void Subtract(const TBigNatural& other);  // requires *this >= other

    friend int Compare(const TBigNatural& a, const TBigNatural& b);
    // 2a compared with b, without forming 2a.
    friend int CompareDoubled(const TBigNatural& a, const TBigNatural& b);

  private:
    void Trim();

    uint32_t
        FLimbs[Capacity];     // only the first FLength limbs are meaningful; not cleared for speed
    std::size_t FLength = 0;  // limbs in use; the top one is non-zero
};

}  // namespace platform
