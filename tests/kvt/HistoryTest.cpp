#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HistoryText.h"
#include "TimeText.h"
#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"
#include "tools/store/TStore.h"

using kvt::ParseTime;

namespace {

constexpr int64_t T0 = 1767225600000;  // 2026-01-01T00:00:00Z

// A CSV reader after RFC 4180: quoted fields, doubled quotes, empty fields.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < csv.size(); ++i) {
        char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::exchange(field, {}));
        } else if (c == '\n') {
            row.push_back(std::exchange(field, {}));
            rows.push_back(std::exchange(row, {}));
        } else {
            field += c;
        }
    }
    return rows;
}

}  // namespace

TEST(HistoryTime, Forms) {
    setenv("TZ", "UTC", 1);
    struct Row {
        const char* FText;
        std::optional<int64_t> FMs;
    } rows[] = {
        {"now", T0},
        {"-15m", T0 - 15 * 60000},
        {"-30d", T0 - 30 * 86400000LL},
        {"-90s", T0 - 90000},
        {"2026-01-01T00:00:00Z", T0},
        {"2026-01-01T01:02Z", T0 + 3720000},
        {"2026-01-01 00:00:01.250Z", T0 + 1250},
        {"2026-01-01T00:00", T0},  // local time, here UTC
        {"@1767225600000", T0},
        {"", std::nullopt},
        {"-5x", std::nullopt},
        {"-m", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-13-01T00:00Z", std::nullopt},
        {"2026-01-01T00:00Zjunk", std::nullopt},
        {"@12ab", std::nullopt},
        {"2026-01-01T00:-1Z", std::nullopt},  // a sign is no digit
        {"2026-01-01T-1:00Z", std::nullopt},
        {"-200000s", T0 - 200000000},
        {"-100000d", T0 - 100000 * 86400000LL},
        {"-100001d", std::nullopt},
        {"-2400001h", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseTime(row.FText, T0), row.FMs) << row.FText;
    }
    EXPECT_EQ(kvt::UtcText(T0 + 1250), "2026-01-01T00:00:01.250Z");
    EXPECT_EQ(kvt::UtcText(-1), "1969-12-31T23:59:59.999Z");
}

TEST(History, KvtPrintsBucketsAndGapsAsCsv) {
    TTempDir dir;
    {
        store::TStoreOptions options;
        options.FLocation = dir / "h.db";
        options.FPlant = "p";
        auto s = store::OpenStore(options);
        for (int i = 0; i < 4; ++i) {
            s->Append({"AI_00", T0 + i * 1000, 1.5 * i});
        }
        s->BeginGap(T0 + 4000, "driver gone, restarted");
        s->Flush(T0 + 4000);
        s->EndGap(T0 + 6000);
        s->Append({"AI_00", T0 + 6000, 9});
        s->Flush(T0 + 7000);
    }
    TChild kvt({BinDir() + "/kvt", "history", "AI_00", "--from", "@1767225600000", "--to",
                "2026-01-01T00:00:08Z", "--points", "4", "--database", dir / "h.db"},
               TChild::TStreams{dir / "out.csv", dir / "err.txt", false});
    ASSERT_EQ(kvt.Wait(), 0) << ReadAll(dir / "err.txt");
    auto rows = Rows(ReadAll(dir / "out.csv"));
    std::vector<std::vector<std::string>> expected = {
        {"time", "variable", "min", "max", "mean", "last", "count", "gap", "gap_end"},
        {"2026-01-01T00:00:00.000Z", "AI_00", "0", "1.5", "0.75", "1.5", "2", "", ""},
        {"2026-01-01T00:00:02.000Z", "AI_00", "3", "4.5", "3.75", "4.5", "2", "", ""},
        {"2026-01-01T00:00:04.000Z", "AI_00", "", "", "", "", "0", "driver gone, restarted",
         "2026-01-01T00:00:06.000Z"},
        {"2026-01-01T00:00:06.000Z", "AI_00", "9", "9", "9", "9", "1", "", ""},
    };
    EXPECT_EQ(rows, expected);

    TChild refused({BinDir() + "/kvt", "history", "AI_00", "--from", "now", "--to", "-1h",
                    "--database", dir / "h.db"},
                   TChild::Log(dir / "refused.txt"));
    EXPECT_EQ(refused.Wait(), 1);
    EXPECT_NE(ReadAll(dir / "refused.txt").find("reversed"), std::string::npos);
    TChild missing({BinDir() + "/kvt", "history", "AI_00", "--from", "-1h", "--to", "now",
                    "--database", dir / "none.db"},
                   TChild::Log(dir / "missing.txt"));
    EXPECT_EQ(missing.Wait(), 3);
}
