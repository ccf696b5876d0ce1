#pragma once

#include <string_view>
#include <vector>

#include "iod_u/RackPlan.h"

namespace iod_u {

// The titles as the rack shows them (the binary input title has its space).
inline constexpr std::string_view LogoTitle = "omniKVTlink";
// With a blank before the dash on purpose, as the panel has always titled its input modules; the
// base file's key and the output title ("ZAR-1") have none.
inline constexpr std::string_view InputTitle = "ZEB -1";
inline constexpr std::string_view OutputTitle = "ZAR-1";
inline constexpr std::string_view AnalogTitle = "ZAL-1";

enum class TColumnKind { Logo, Link, Blank, BinaryInput, BinaryOutput, AnalogInput };

struct TRackColumn {
    int Column = 0;
    TColumnKind Kind = TColumnKind::Blank;
    int Module = 0;  // modules only: the index among the modules of its kind
    int Span = 1;    // columns taken
};

// The rack left to right: logo (two columns), link, a blank, the modules in the plan's order,
// blanks up to the last column.
std::vector<TRackColumn> RackColumns(const TRackPlan& plan);

// The link module's title from the router file's medium: only a lower-case first "e" (network,
// "TEK -1") or "s" (serial, "PEL -1") names one; anything else gives no title.
std::string_view LinkTitle(std::string_view medium);

}  // namespace iod_u
