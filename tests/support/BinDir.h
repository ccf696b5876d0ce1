#pragma once

#include <string>

// Where the built programs are: OMNI_BIN_DIR (omni_add_test sets it), else beside the running test
// program, which the build puts in the same directory.
std::string BinDir();
