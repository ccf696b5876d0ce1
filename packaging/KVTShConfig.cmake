# find_package(KVTSh): the registry library libKVTSh as the imported target KVTSh::KVTSh, which
# brings the include directory of KVTSh.h with it.
include(${CMAKE_CURRENT_LIST_DIR}/KVTShTargets.cmake)
