/*
 * Places a plain panel over one full-height column of the rack.
 */
#include "iod_u/TBlank.h"

#include "iod_u/RackPlan.h"

namespace iod_u {

TBlank::TBlank(QWidget* parent) : platform::TPanel(parent) {}

void TBlank::Place(int column) {
    setGeometry(column * ColumnPitch, 0, ColumnWidth, RackHeight);
}

}  // namespace iod_u
