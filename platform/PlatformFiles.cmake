# platform_files: errors, whole-file reads and atomic replacement, path expansion. Plain C++ (no
# Qt), so the INI layer and the fuzz build link it without the rest of platform; included from
# here by both.
add_library(platform_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Errors.cpp ${CMAKE_CURRENT_LIST_DIR}/Errors.h
  ${CMAKE_CURRENT_LIST_DIR}/FileSystem.cpp ${CMAKE_CURRENT_LIST_DIR}/FileSystem.h
  ${CMAKE_CURRENT_LIST_DIR}/PathExpand.cpp ${CMAKE_CURRENT_LIST_DIR}/PathExpand.h)
get_filename_component(platform_files_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
target_include_directories(platform_files PUBLIC ${platform_files_root})
target_link_libraries(platform_files PRIVATE omni_warnings)
