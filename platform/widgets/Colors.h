#pragma once

#include <QColor>

namespace platform {

// The toolkit's colour names with their RGB values. A control's colour reads back exactly as set.
inline const QColor clBlack{0, 0, 0};
inline const QColor clGray{128, 128, 128};
inline const QColor clRed{255, 0, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clLime{0, 255, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clWindow{255, 255, 255};
// The system colours of the panels, bevels and buttons (the classic light-gray scheme).
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor cl3DDkShadow{105, 105, 105};
inline const QColor cl3DLight{227, 227, 227};
inline const QColor clBtnText{0, 0, 0};

}  // namespace platform
