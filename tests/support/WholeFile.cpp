/*
 * Copies bytes through binary streams, so line ends survive unchanged; neither function reports a
 * failed open or write.
 */
#include "tests/support/WholeFile.h"

#include <fstream>
#include <sstream>

std::string ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& fileName, const std::string& content) {
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << content;
}
