#include "HistoryText.h"

#include <cstdio>

#include "TimeText.h"

namespace kvt {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A field in quotes when it holds a separator, a quote or a line end.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

}  // namespace

std::string HistoryCsv(const store::THistoryAnswer& answer) {
    std::string out = "time,variable,min,max,mean,last,count,gap,gap_end\n";
    for (const store::TSeries& series : answer.FSeries) {
        std::string name = Field(series.FVariable);
        size_t gap = 0;
        auto gapRow = [&](const store::TGap& g) {
            out += UtcText(g.FFromMs) + "," + name + ",,,,,0," + Field(g.FReason) + "," +
                   (g.FToMs ? UtcText(g.FToMs) : "") + "\n";
        };
        // Rows in time order: a gap's row where it began, among the buckets.
        for (const store::TBucket& b : series.FBuckets) {
            while (gap < answer.FGaps.size() && answer.FGaps[gap].FFromMs < b.FStartMs) {
                gapRow(answer.FGaps[gap++]);
            }
            out += UtcText(b.FStartMs) + "," + name + "," + Number(b.FMin) + "," + Number(b.FMax) +
                   "," + Number(b.FMean) + "," + Number(b.FLast) + "," + std::to_string(b.FCount) +
                   ",,\n";
        }
        while (gap < answer.FGaps.size()) {
            gapRow(answer.FGaps[gap++]);
        }
    }
    return out;
}

}  // namespace kvt
