#include "iod_u/TPel.h"

namespace iod_u {

// Filled by the live-link work.
void TPel::ExitClick(QObject*) {}

}  // namespace iod_u
