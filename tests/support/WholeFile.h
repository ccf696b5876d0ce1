#pragma once

#include <string>

// A whole file's bytes; "" when it cannot be read.
std::string ReadAll(const std::string& fileName);
// Replaces a file's bytes (created when missing).
void WriteAll(const std::string& fileName, const std::string& content);
