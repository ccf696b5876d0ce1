/*
 * Turns a rack plan into the list of columns to draw, left to right, and picks the link module's
 * title.
 */
#include "iod_u/RackColumns.h"

namespace iod_u {

std::vector<TRackColumn> RackColumns(const TRackPlan& plan) {
    std::vector<TRackColumn> columns{
        {0, TColumnKind::Logo, 0, 2}, {2, TColumnKind::Link, 0, 1}, {3, TColumnKind::Blank, 0, 1}};
    // One counter runs through all three kinds, so two inputs, one output and no analogs take
    // columns 4 to 6 and blanks fill 7 to 20.
    int column = FirstModuleColumn;
    const auto modules = [&](TColumnKind kind, int count) {
        for (int m = 0; m < count; ++m) {
            columns.push_back({column++, kind, m, 1});
        }
    };
    modules(TColumnKind::BinaryInput, plan.Inputs);
    modules(TColumnKind::BinaryOutput, plan.Outputs);
    modules(TColumnKind::AnalogInput, plan.Analogs);
    for (; column < ColumnCount; ++column) {
        columns.push_back({column, TColumnKind::Blank, 0, 1});
    }
    return columns;
}

std::string_view LinkTitle(std::string_view medium) {
    const char kind = medium.empty() ? '\0' : medium.front();
    return kind == 'e' ? "TEK -1" : kind == 's' ? "PEL -1" : "";
}

}  // namespace iod_u
