// Fills a historian's SQLite store with a day of samples and one gap, for the page's browser test:
//   web_fill_history FILE PLANT NOW_MS VAR...
// Each variable gets a sample a minute over the 24 h before NOW_MS (a slow wave around 50), none
// while the plant was "link down" from 10 h to 8 h before; the recording ends at NOW_MS.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/store/TStore.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FILE PLANT NOW_MS VAR...\n", argv[0]);
        return 2;
    }
    constexpr int64_t Minute = 60 * 1000;
    constexpr int64_t Hour = 60 * Minute;
    const int64_t nowMs = std::strtoll(argv[3], nullptr, 10);
    const int64_t gapFrom = nowMs - 10 * Hour;
    const int64_t gapTo = nowMs - 8 * Hour;
    try {
        store::TStoreOptions options;
        options.FLocation = argv[1];
        options.FPlant = argv[2];
        std::unique_ptr<store::TStore> out = store::OpenStore(options);
        bool inGap = false;
        for (int64_t t = nowMs - 24 * Hour; t < nowMs; t += Minute) {
            if (t >= gapFrom && t < gapTo) {
                if (!inGap) {
                    out->BeginGap(gapFrom, "link down");
                    inGap = true;
                }
                continue;
            }
            if (inGap) {
                out->EndGap(gapTo);
                inGap = false;
            }
            for (int i = 4; i < argc; ++i) {
                double phase = double(t % (6 * Hour)) / double(6 * Hour) * 2 * M_PI;
                out->Append({argv[i], t, 50 + 20 * std::sin(phase + i)});
            }
        }
        out->Flush(nowMs);
    } catch (const store::EStoreError& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 3;
    }
    return 0;
}
