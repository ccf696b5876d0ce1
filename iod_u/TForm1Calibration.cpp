#include "iod_u/TForm1.h"

namespace iod_u {

// Filled by the analog work.
void TForm1::AnalDisplDblClick(QObject*) {}

// Filled by the analog work.
void TForm1::CloseAnalButtonClick(QObject*) {}

}  // namespace iod_u
