/*
 * Turns a channel's ring of samples into the number and label it shows. TrimmedSum gives the sum
 * that FilterValue expects; FilterValue takes the mean from it, rounds that for Raw and scales the
 * unrounded mean for the text.
 */
#include "iod_u/AnalogFilter.h"

#include <cstring>
#include <string_view>

#include "platform/numbers/AnalogArithmetic.h"

namespace iod_u {

using platform::TNumberText;
using platform::TReal48;

namespace {

TNumberText Overflow() {
    constexpr std::string_view word = "overflow";
    TNumberText text;
    std::memcpy(text.Text, word.data(), word.size());
    text.Length = word.size();
    return text;
}

// The label shows "." whatever the user's separator, and "+" before values >= 0.
TNumberText LabelText(TReal48 scaled, char decimalSeparator) {
    const TNumberText fixed = platform::FormatFixed(scaled.ToExtended(), decimalSeparator);
    TNumberText text;
    if (scaled.ToExtended() >= 0) {
        text.Text[text.Length++] = '+';
    }
    // A plus sign takes one place, so a text that already fills the capacity then loses its last
    // character instead of running past the array.
    for (std::size_t i = 0; i < fixed.Length && text.Length < TNumberText::Capacity; ++i) {
        text.Text[text.Length++] = fixed.Text[i] == ',' ? '.' : fixed.Text[i];
    }
    return text;
}

}  // namespace

int32_t TrimmedSum(const int32_t (&ring)[RingSize]) {
    int32_t high = ring[0];
    int32_t low = ring[0];
    int32_t sum = ring[0];
    for (int slot = 1; slot < RingSize; ++slot) {
        const int32_t sample = ring[slot];
        if (sample > high) {
            high = sample;
        }
        if (sample < low) {
            low = sample;
        }
        sum += sample;
    }
    // With 64 equal samples of 5 this is 320 - 5 - 5 = 310, and 310 / 62 is 5 again.
    return sum - high - low;
}

TAnalogValue FilterValue(int32_t trimmedSum, int32_t offset, TReal48 coefficient,
                         char decimalSeparator) {
    TAnalogValue value;
    const TReal48 mean = platform::TrimmedMean(trimmedSum);
    value.Raw = platform::RoundHalfEven(mean);
    const std::optional<TReal48> scaled = platform::ScaleValue(mean, offset, coefficient);
    value.Text = scaled ? LabelText(*scaled, decimalSeparator) : Overflow();
    return value;
}

}  // namespace iod_u
