#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tools/store/TChunk.h"

using store::TChunk;

namespace {

std::vector<std::pair<int64_t, double>> RoundTrip(const std::vector<std::pair<int64_t, double>>& in,
                                                  uint8_t decimals) {
    TChunk chunk(in.front().first, decimals);
    for (auto [t, v] : in) {
        EXPECT_TRUE(chunk.Accepts(t, v)) << t << " " << v;
        chunk.Add(t, v);
    }
    std::vector<std::pair<int64_t, double>> out;
    EXPECT_TRUE(TChunk::Decode(chunk.Data(), chunk.FirstMs(),
                               [&](int64_t t, double v) { out.emplace_back(t, v); }));
    return out;
}

}  // namespace

TEST(Chunk, DecimalsAreTheFewestThatHoldTheValueExactly) {
    struct Row {
        double FValue;
        uint8_t FDecimals;
    } rows[] = {{0, 0},
                {1, 0},
                {-32768, 0},
                {12.5, 1},
                {0.1, 1},
                {-3.25, 2},
                {1.000001, 6},
                {1.0 / 3, TChunk::RawDoubles},
                {1e300, TChunk::RawDoubles},
                {std::numeric_limits<double>::quiet_NaN(), TChunk::RawDoubles}};
    for (const Row& row : rows) {
        EXPECT_EQ(TChunk::DecimalsOf(row.FValue), row.FDecimals) << row.FValue;
    }
}

TEST(Chunk, ValuesAndTimesComeBackExactly) {
    std::vector<std::pair<int64_t, double>> scaled = {
        {1767225600000, 12.5}, {1767225601000, 12.7}, {1767225601000, -3.1}, {1767225700123, 0}};
    EXPECT_EQ(RoundTrip(scaled, 1), scaled);
    std::vector<std::pair<int64_t, double>> raw = {{5, 1.0 / 3}, {7, -1e300}, {9, 2.5}};
    EXPECT_EQ(RoundTrip(raw, TChunk::RawDoubles), raw);
}

TEST(Chunk, RefusesWhatItCannotHold) {
    TChunk chunk(1000, 1);
    chunk.Add(1000, 1.5);
    EXPECT_FALSE(chunk.Accepts(999, 1.5)) << "earlier than the last sample";
    EXPECT_FALSE(chunk.Accepts(1000, 1.25)) << "more decimals than the run";
    EXPECT_FALSE(chunk.Accepts(1000 + TChunk::MaxSpanMs + 1, 1.5)) << "longer than a run";
    EXPECT_TRUE(chunk.Accepts(1000 + TChunk::MaxSpanMs, 1.5));
}

TEST(Chunk, ASecondlyChangeTakesAFewBytes) {
    TChunk chunk(0, 1);
    int n = 0;
    for (int64_t t = 0; chunk.Accepts(t, 20.0 + (n % 7) * 0.1); t += 1000, ++n) {
        chunk.Add(t, 20.0 + (n % 7) * 0.1);
    }
    EXPECT_LE(double(chunk.Data().size()) / chunk.Count(), 4.0);
}

TEST(Chunk, MalformedDataIsReportedNotRead) {
    std::vector<std::vector<uint8_t>> bad = {{}, {7}, {1, 0x80}, {1, 5}, {0xff, 1, 0, 0}};
    for (const auto& data : bad) {
        EXPECT_FALSE(TChunk::Decode(data, 0, [](int64_t, double) {}));
    }
}
