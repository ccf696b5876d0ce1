# Sound output for Beep (ALSA).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(platform_core PRIVATE PkgConfig::ALSA)
