# Precompiled Qt headers for the widget units (OMNI_PRECOMPILE_HEADERS, on in the demo's build).
# Reading the Qt Widgets headers is most of the cost of each of their ~35 translation units, so
# a cold optimised build takes about a quarter less CPU with them read once. The test builds leave
# it off: there every unit must compile with only the headers it includes itself.
set(omni_pch_headers
  <algorithm> <atomic> <chrono> <cstdint> <functional> <memory> <mutex> <optional> <string>
  <string_view> <vector>
  <QApplication> <QColor> <QCoreApplication> <QFont> <QFontMetrics> <QImage> <QMouseEvent>
  <QObject> <QPainter> <QPixmap> <QString> <QThread> <QTimer> <QVariant> <QWidget>)
target_precompile_headers(platform_widgets PRIVATE ${omni_pch_headers})
# Same compiler flags, so one header file serves all three.
target_precompile_headers(iod_spoj REUSE_FROM platform_widgets)
target_precompile_headers(iod_u REUSE_FROM platform_widgets)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ccache caches a unit that uses a precompiled header only when it sees it in the preprocessed
  # text (and CCACHE_SLOPPINESS=pch_defines,time_macros, which scripts/demo sets).
  foreach(target platform_widgets iod_spoj iod_u)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endforeach()
  # GCC 12 inlines std::string differently with the header precompiled and then reports its own
  # library code as overflowing (GCC bug 105329, as -Wrestrict in the root CMakeLists.txt).
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(omni_warnings INTERFACE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
endif()
