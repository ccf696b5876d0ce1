#pragma once

namespace iod_u {

// Where things sit inside a module's column (pixels from its top left), shared by the panel's
// columns and the rack description that browsers draw from.
struct TPlace {
    int Left = 0;
    int Top = 0;
};

inline constexpr int ChannelRowTop = 60;
inline constexpr int ChannelRowPitch = 12;
inline constexpr int LampSize = 10;
inline constexpr TPlace TitlePlace{5, 20};
inline constexpr int FooterTop = 200;
inline constexpr int FooterHeight = 23;

// A binary module's row of channel `line` (0 to 15): the first eight on the left with the number
// before the lamp, the others on the right with the number after it.
constexpr int ChannelRow(int line) {
    return line % 8;
}
constexpr TPlace BinaryLampPlace(int line) {
    return {line < 8 ? 11 : 24, ChannelRowTop + ChannelRowPitch * ChannelRow(line)};
}
constexpr TPlace BinaryNumberPlace(int line) {
    return {line < 8 ? 3 : 36, ChannelRowTop + ChannelRowPitch * ChannelRow(line)};
}

// An output module's power lamps, their letters and the relay (WD) lamp.
inline constexpr TPlace Power5VPlace{11, 156};
inline constexpr TPlace Power24VPlace{24, 156};
inline constexpr TPlace Power5VLetters{2, 158};
inline constexpr TPlace Power24VLetters{35, 158};
inline constexpr TPlace WDPlace{11, 168};
inline constexpr TPlace WDLetters{2, 170};

// The link module's Run and Connect lamps and the letters of its medium.
inline constexpr TPlace RunPlace{11, 156};
inline constexpr TPlace ConnectPlace{24, 156};
inline constexpr TPlace MediumLetters{2, 156};
inline constexpr TPlace ConnectLetters{35, 156};

// An analog module's value label of channel `n` (0 to 7).
inline constexpr int AnalogLabelLeft = 8;
inline constexpr int AnalogLabelWidth = 30;
inline constexpr int AnalogLabelHeight = 10;
constexpr TPlace AnalogLabelPlace(int n) {
    return {AnalogLabelLeft, ChannelRowTop + ChannelRowPitch * n};
}

}  // namespace iod_u
