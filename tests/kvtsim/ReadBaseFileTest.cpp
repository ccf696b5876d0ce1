#include "ReadBaseFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/TTempDir.h"

using kvtsim::ReadBaseFile;

namespace {

class ReadBaseFileTest : public testing::Test {
  protected:
    std::string Write(const std::string& content) {
        const std::string name = FDir + "/base.ini";
        std::ofstream(name, std::ios::binary) << content;
        return name;
    }

    TTempDir FTemp;
    const std::string FDir{FTemp.Path()};
};

struct TCase {
    const char* Content;
    int Inputs, Outputs, Analogs;
};

}  // namespace

TEST_F(ReadBaseFileTest, ReadsModuleCountsAsThePanelDoes) {
    const TCase cases[] = {
        {"[Hardware]\r\nZEB-1=2\r\nZAR-1=1\r\nZAL-1=2\r\n", 2, 1, 2},
        {"[Hardware]\nZEB-1=0x2\nZAR-1=$A\nZAL-1=0X03\n", 2, 10, 3},
        {"[hardware]\n  zeb-1 =  3  \nZal-1=1", 3, 0, 1},
        {"[Hardware]\nZEB-1=two\nZAR-1=0x\nZAL-1=\n", 0, 0, 0},
        {"[Hardware]\nZEB-1=258\nZAR-1=-1\nZAL-1=99999999999\n", 2, 255, 0},
        {"[Hardware]\nZEB-1=4\nZEB-1=5\n[Other]\nZAR-1=7\n", 4, 0, 0},
        {"", 0, 0, 0},
    };
    for (const TCase& c : cases) {
        const auto base = ReadBaseFile(Write(c.Content));
        ASSERT_TRUE(base) << c.Content;
        EXPECT_EQ(base->Inputs, c.Inputs) << c.Content;
        EXPECT_EQ(base->Outputs, c.Outputs) << c.Content;
        EXPECT_EQ(base->Analogs, c.Analogs) << c.Content;
    }
}

TEST_F(ReadBaseFileTest, MissingFileIsReportedAndGarbageNeverCrashes) {
    EXPECT_FALSE(ReadBaseFile(FDir + "/missing.ini"));
    EXPECT_FALSE(ReadBaseFile(FDir));  // a directory is not a base file

    // Whatever the bytes, a base file gives counts.
    std::mt19937 random(7);
    const std::string alphabet = "[]=\r\n\t 0x$-+HardwZEB1AL\xff";
    for (int round = 0; round < 100; ++round) {
        std::string content(random() % 200, ' ');
        for (char& c : content) {
            c = round % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
        }
        const auto base = ReadBaseFile(Write(content));
        ASSERT_TRUE(base);  // counts a byte holds: the panel's own type says so
    }
}
