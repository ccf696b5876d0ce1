#pragma once

// The main form as designed: what the form is before its creation handler runs.
namespace resources::Form1Design {

inline constexpr const char* Caption = "omniKVTlink";
inline constexpr int Left = 200;
inline constexpr int Top = 121;
inline constexpr int ClientWidth = 232;
inline constexpr int ClientHeight = 147;
inline constexpr const char* FontName = "Arial";
inline constexpr int FontHeight = 16;  // pixels: designed at 96 pixels per inch

inline constexpr int Timer1Interval = 100;  // ms, enabled from the start

inline constexpr int Label2Left = 208;
inline constexpr int Label2Top = 128;
inline constexpr int Label2Width = 96;
inline constexpr int Label2Height = 45;
inline constexpr const char* Label2Caption = " 234";
inline constexpr const char* Label2FontName = "Fixedsys";
inline constexpr int Label2FontHeight = 43;  // pixels

}  // namespace resources::Form1Design
