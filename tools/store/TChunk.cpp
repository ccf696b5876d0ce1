#include "TChunk.h"

#include <cmath>
#include <cstring>

namespace store {

namespace {

constexpr double Powers[TChunk::MaxDecimals + 1] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
// Beyond 2^53 a scaled value is no longer a whole number held exactly.
constexpr double ScaledLimit = 9007199254740992.0;

void PutVarint(std::vector<uint8_t>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

bool GetVarint(const std::vector<uint8_t>& in, size_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size()) {
            return false;
        }
        uint8_t byte = in[at++];
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            return true;
        }
    }
    return false;
}

uint64_t ZigZag(int64_t value) {
    return (uint64_t(value) << 1) ^ uint64_t(value >> 63);
}

int64_t UnZigZag(uint64_t value) {
    return int64_t(value >> 1) ^ -int64_t(value & 1);
}

bool Scaled(double value, uint8_t decimals, int64_t& scaled) {
    double s = value * Powers[decimals];
    if (!std::isfinite(s) || std::fabs(s) >= ScaledLimit) {
        return false;
    }
    scaled = std::llround(s);
    return double(scaled) / Powers[decimals] == value;
}

}  // namespace

uint8_t TChunk::DecimalsOf(double value) {
    int64_t scaled = 0;
    for (uint8_t decimals = 0; decimals <= MaxDecimals; ++decimals) {
        if (Scaled(value, decimals, scaled)) {
            return decimals;
        }
    }
    return RawDoubles;
}

TChunk::TChunk(int64_t firstMs, uint8_t decimals)
    : FFirstMs(firstMs), FLastMs(firstMs), FDecimals(decimals) {
    FData.push_back(decimals);
}

bool TChunk::Accepts(int64_t timeMs, double value) const {
    if (timeMs < FLastMs || timeMs - FFirstMs > MaxSpanMs || FData.size() >= MaxBytes) {
        return false;
    }
    int64_t scaled = 0;
    return FDecimals == RawDoubles || Scaled(value, FDecimals, scaled);
}

void TChunk::Add(int64_t timeMs, double value) {
    PutVarint(FData, uint64_t(timeMs - FLastMs));
    FLastMs = timeMs;
    if (FDecimals == RawDoubles) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            FData.push_back(uint8_t(bits >> (8 * i)));
        }
    } else {
        int64_t scaled = 0;
        Scaled(value, FDecimals, scaled);
        PutVarint(FData, ZigZag(scaled - FLastScaled));
        FLastScaled = scaled;
    }
    ++FCount;
}

bool TChunk::Decode(const std::vector<uint8_t>& data, int64_t firstMs,
                    const std::function<void(int64_t, double)>& sample) {
    if (data.empty() || (data[0] > MaxDecimals && data[0] != RawDoubles)) {
        return false;
    }
    uint8_t decimals = data[0];
    size_t at = 1;
    int64_t timeMs = firstMs;
    int64_t scaled = 0;
    while (at < data.size()) {
        uint64_t delta = 0;
        if (!GetVarint(data, at, delta)) {
            return false;
        }
        timeMs += int64_t(delta);
        double value = 0;
        if (decimals == RawDoubles) {
            if (data.size() - at < 8) {
                return false;
            }
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) {
                bits |= uint64_t(data[at++]) << (8 * i);
            }
            std::memcpy(&value, &bits, sizeof value);
        } else {
            uint64_t change = 0;
            if (!GetVarint(data, at, change)) {
                return false;
            }
            scaled += UnZigZag(change);
            value = double(scaled) / Powers[decimals];
        }
        sample(timeMs, value);
    }
    return true;
}

}  // namespace store
