/*
 * Pins down how TIniFile reads and writes INI text, byte for byte. Tables of cases feed the
 * parameterised tests: each writes a small file into its own temporary directory, makes one call
 * and compares the result. Reading covers strings, integers and whole sections; writing compares
 * the complete file afterwards, so that an unwanted change anywhere in it shows. The remaining
 * tests cover missing files, size limits, refused writes, permissions and symbolic links.
 */
#include "Global/ini/TIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

// One file text and one lookup in it. Name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct TReadCase {
    const char* Name;
    std::string Text;
    const char* Section;
    const char* Key;
    std::string Expected;  // the text read with default "<default>"
};

class IniReadStringTest : public ::testing::TestWithParam<TReadCase> {};

// The default is a text that no case stores, so an empty value can be told from a missing one.
TEST_P(IniReadStringTest, DeliversTheValueAsTheProfileFunctionsDo) {
    TTempDir dir;
    WriteAll(dir / "f.ini", GetParam().Text);
    const Global::TIniFile ini(dir / "f.ini");
    EXPECT_EQ(ini.ReadString(GetParam().Section, GetParam().Key, "<default>"), GetParam().Expected);
}

// Rules worth knowing before changing the parser: names ignore case, and the first matching
// section and the first matching key win. A second [a] is not merged into [A], so M=3 there stays
// unseen. One matching pair of quotes is removed and the blanks inside it are kept, while
// unmatched quotes stay. CR, LF and CRLF each end a line, even mixed in one file. A value of 2000
// bytes is cut to 1023.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadStringTest,
    ::testing::Values(
        TReadCase{"Plain", "[General]\r\nStatus=1\r\n", "General", "Status", "1"},
        TReadCase{"NamesIgnoreCase", "[gENERAL]\r\nSTATUS=1\r\n", "General", "status", "1"},
        TReadCase{"BlanksAroundKeyAndValue", "[S]\r\n \tKey \t=  two words \t\r\n", "S", "Key",
                  "two words"},
        TReadCase{"EmptyValueIsNotTheDefault", "[S]\r\nKey=\r\n", "S", "Key", ""},
        TReadCase{"MissingKey", "[S]\r\nOther=1\r\n", "S", "Key", "<default>"},
        TReadCase{"MissingSection", "[T]\r\nKey=1\r\n", "S", "Key", "<default>"},
        TReadCase{"EmptyFile", "", "S", "Key", "<default>"},
        TReadCase{"DoubleQuotesRemoved", "[S]\r\nKey=\" a b \"\r\n", "S", "Key", " a b "},
        TReadCase{"SingleQuotesRemoved", "[S]\r\nKey='x'\r\n", "S", "Key", "x"},
        TReadCase{"EmptyQuotes", "[S]\r\nKey=\"\"\r\n", "S", "Key", ""},
        TReadCase{"UnmatchedQuotesKept", "[S]\r\nKey=\"x'\r\n", "S", "Key", "\"x'"},
        TReadCase{"LoneQuoteKept", "[S]\r\nKey=\"\r\n", "S", "Key", "\""},
        TReadCase{"ValueHoldsEquals", "[S]\r\nKey=a=b\r\n", "S", "Key", "a=b"},
        TReadCase{"CommentIsNoKey", "[S]\r\n  ;Key=1\r\n", "S", "Key", "<default>"},
        TReadCase{"SemicolonInsideKeyIsKept", "[S]\r\nK;ey=1\r\n", "S", "K;ey", "1"},
        TReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nKey\r\nKey=2\r\n", "S", "Key", "2"},
        TReadCase{"BlanksInsideBrackets", "[  General  ]\r\nStatus=1\r\n", "General", "Status",
                  "1"},
        TReadCase{"HeaderEndsAtLastBracket", "[A]B]\r\nK=1\r\n", "A]B", "K", "1"},
        TReadCase{"TextAfterHeaderIgnored", "[A] trailing\r\nK=1\r\n", "A", "K", "1"},
        TReadCase{"OpenBracketWithoutCloseIsNoHeader", "[A]\r\n[B\r\nK=1\r\n", "A", "K", "1"},
        TReadCase{"FirstOfTwoSections", "[A]\r\nK=1\r\n[a]\r\nK=2\r\nM=3\r\n", "A", "K", "1"},
        TReadCase{"SecondSectionIgnored", "[A]\r\nK=1\r\n[a]\r\nM=3\r\n", "A", "M", "<default>"},
        TReadCase{"FirstOfTwoKeys", "[A]\r\nk=1\r\nK=2\r\n", "A", "K", "1"},
        TReadCase{"KeysBeforeFirstHeaderBelongNowhere", "K=1\r\n[A]\r\n", "A", "K", "<default>"},
        TReadCase{"NextSectionEndsTheSection", "[A]\r\n[B]\r\nK=2\r\n", "A", "K", "<default>"},
        TReadCase{"LineFeedEnds", "[A]\nK=1\nM=2\n", "A", "M", "2"},
        TReadCase{"CarriageReturnEnds", "[A]\rK=1\rM=2", "A", "M", "2"},
        TReadCase{"MixedEnds", "[A]\r\nK=1\rM=2\nN=3", "A", "N", "3"},
        TReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[A]\r\nK=1\r\n", "A", "K", "1"},
        TReadCase{"LongValueCut", "[A]\r\nK=" + std::string(2000, 'x') + "\r\n", "A", "K",
                  std::string(1023, 'x')}),
    [](const auto& info) { return std::string(info.param.Name); });

// Value is put into the file as it stands, so its blanks and quotes go through the string rules
// before the conversion.
struct TIntegerCase {
    const char* Value;
    int32_t Expected;  // with default -99
};

class IniReadIntegerTest : public ::testing::TestWithParam<TIntegerCase> {};

// A text converts as a whole or not at all: "12a" gives -99, not 12.
TEST_P(IniReadIntegerTest, ConvertsTheWholeTextOrGivesTheDefault) {
    TTempDir dir;
    WriteAll(dir / "f.ini", std::string("[Hardware]\r\nZEB-1=") + GetParam().Value + "\r\n");
    const Global::TIniFile ini(dir / "f.ini");
    EXPECT_EQ(ini.ReadInteger("Hardware", "ZEB-1", -99), GetParam().Expected)
        << "value \"" << GetParam().Value << "\"";
}

// Hexadecimal is taken as a 32-bit pattern, decimal as a signed number. So $FFFFFFFF is -1, while
// 2147483648, one above the largest int32_t, gives the default. 0x100000000 needs 33 bits and
// gives the default too. A sign may stand before the $, so -$10 is -16, and a prefix without
// digits is not valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadIntegerTest,
    ::testing::Values(TIntegerCase{"12", 12}, TIntegerCase{"-7", -7}, TIntegerCase{"+7", 7},
                      TIntegerCase{"007", 7}, TIntegerCase{" 5 ", 5}, TIntegerCase{"0x2", 2},
                      TIntegerCase{"0X1f", 31}, TIntegerCase{"$FF", 255}, TIntegerCase{"-$10", -16},
                      TIntegerCase{"$FFFFFFFF", -1}, TIntegerCase{"2147483647", 2147483647},
                      TIntegerCase{"-2147483648", INT32_MIN}, TIntegerCase{"'3'", 3},
                      // not valid: the default
                      TIntegerCase{"", -99}, TIntegerCase{"two", -99}, TIntegerCase{"12a", -99},
                      TIntegerCase{"1.5", -99}, TIntegerCase{"1 2", -99}, TIntegerCase{"0x", -99},
                      TIntegerCase{"$", -99}, TIntegerCase{"-", -99}, TIntegerCase{"--1", -99},
                      TIntegerCase{"2147483648", -99}, TIntegerCase{"-2147483649", -99},
                      TIntegerCase{"0x100000000", -99}, TIntegerCase{"0xG", -99}));

// Reading never raises here: a missing file, and even a directory in the file's place, act like an
// empty file.
TEST(IniReadIntegerTest, MissingFileKeyOrSectionGiveTheDefault) {
    TTempDir dir;
    const Global::TIniFile missing(dir / "none.ini");
    EXPECT_EQ(missing.ReadInteger("Hardware", "ZEB-1", 4), 4);
    EXPECT_EQ(missing.ReadString("Hardware", "ZEB-1", "d"), "d");
    EXPECT_TRUE(missing.ReadSection("Hardware").empty());
    const Global::TIniFile directory(dir.Path());
    EXPECT_EQ(directory.ReadInteger("Hardware", "ZEB-1", 4), 4);
}

// Of the ten lines three remain. Empty has no value, PUMP repeats Pump, one line is a comment, one
// has no equals sign, and the second section of the same name is ignored. The entries come back as
// Key=Value, with the blanks and quotes around the value removed.
TEST(IniReadSection, ListsFirstOccurrencesInFileOrderWithoutEmptyValues) {
    TTempDir dir;
    WriteAll(dir / "base.ini",
             "[BinaryInput_Signals]\r\n"
             "Pump=-3\r\n"
             "Empty=\r\n"
             "Valve = '4'\r\n"
             "PUMP=5\r\n"
             "; Fan=6\r\n"
             "no equals\r\n"
             "Fan=7\r\n"
             "[binaryinput_signals]\r\n"
             "Other=8\r\n");
    const Global::TIniFile ini(dir / "base.ini");
    EXPECT_EQ(ini.ReadSection("BinaryInput_Signals"),
              (std::vector<std::string>{"Pump=-3", "Valve=4", "Fan=7"}));
}

// The empty A= counts as the first occurrence and hides a=2, so the key is not listed at all.
// Dropping empty values before looking for duplicates would wrongly list a=2.
TEST(IniReadSection, AKeyWhoseFirstOccurrenceIsEmptyIsLeftOut) {
    TTempDir dir;
    WriteAll(dir / "f.ini", "[S]\nA=\na=2\nB=1\n");
    EXPECT_EQ(Global::TIniFile(dir / "f.ini").ReadSection("S"), (std::vector<std::string>{"B=1"}));
}

// Each name takes 9 bytes and a separator, 10 in all. 8192 / 10 leaves room for 819 whole names,
// the last with index 818; a name that does not fit is dropped, not cut.
TEST(IniReadSection, KeyNamesAreLimitedTo8192Bytes) {
    TTempDir dir;
    std::string text = "[S]\r\n";
    // Counting from 100000 keeps every name at the same length, which the sum below relies on.
    for (int i = 0; i < 1000; ++i) {
        text += "Key" + std::to_string(100000 + i) + "=1\r\n";  // 9 bytes + separator
    }
    WriteAll(dir / "f.ini", text);
    const std::vector<std::string> lines = Global::TIniFile(dir / "f.ini").ReadSection("S");
    ASSERT_EQ(lines.size(), 819u);
    EXPECT_EQ(lines.back(), "Key100818=1");
}

// The file before and after one write. An empty Before means that there is no file at all, not an
// empty one.
struct TWriteCase {
    const char* Name;
    std::string Before;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
};

class IniWriteTest : public ::testing::TestWithParam<TWriteCase> {};

// The object that wrote reads the value back at the end, so it must not answer from what it knew
// before the write.
TEST_P(IniWriteTest, ChangesOnlyTheOneKey) {
    TTempDir dir;
    const std::string file = dir / "f.ini";
    if (!GetParam().Before.empty()) {
        WriteAll(file, GetParam().Before);
    }
    Global::TIniFile ini(file);
    ini.WriteString(GetParam().Section, GetParam().Key, GetParam().Value);
    EXPECT_EQ(ReadAll(file), GetParam().After);
    EXPECT_EQ(ini.ReadString(GetParam().Section, GetParam().Key, "<default>"), GetParam().Value);
}

// Only the value's own bytes are replaced: blanks around it, line ends, comments and text that
// cannot be parsed stay. Lines that are added end in CRLF, even in a file that uses LF. A last
// line without an end gets one first, or the new text would run into it: "[A]\nK=1" becomes
// "[A]\nK=1\r\n[B]\r\nX=1\r\n". A new key goes after the section's last key line, before any blank
// lines and comments that follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        TWriteCase{"CreatesTheFile", "", "General", "Status", "1", "[General]\r\nStatus=1\r\n"},
        TWriteCase{"AfterTheStatusWaitSpace", " ", "General", "Status", "1",
                   " \r\n[General]\r\nStatus=1\r\n"},
        TWriteCase{"ReplacesTheValueOnly", "; keep\r\n[general]\r\n  STATUS = 1  \r\nX=y\r\n",
                   "General", "Status", "2", "; keep\r\n[general]\r\n  STATUS = 2  \r\nX=y\r\n"},
        TWriteCase{"ReplacesAnEmptyValue", "[A]\r\nK=\r\n", "A", "K", "5", "[A]\r\nK=5\r\n"},
        TWriteCase{"ReplacesAQuotedValue", "[A]\nK=\"x y\"\n", "A", "K", "z", "[A]\nK=z\n"},
        TWriteCase{"AppendsAfterTheLastKeyLine", "[A]\r\nK=1\r\n\r\n; note\r\n[B]\r\nX=1\r\n", "A",
                   "M", "2", "[A]\r\nK=1\r\nM=2\r\n\r\n; note\r\n[B]\r\nX=1\r\n"},
        TWriteCase{"AppendsAfterAnEmptySectionsHeader", "[A]\r\n[B]\r\n", "a", "K", "1",
                   "[A]\r\nK=1\r\n[B]\r\n"},
        TWriteCase{"TerminatesTheLastKeyLineFirst", "[A]\r\nK=1", "A", "M", "2",
                   "[A]\r\nK=1\r\nM=2\r\n"},
        TWriteCase{"TerminatesTheLastLineBeforeANewSection", "[A]\nK=1", "B", "X", "1",
                   "[A]\nK=1\r\n[B]\r\nX=1\r\n"},
        TWriteCase{"KeepsTextItCannotParse", "garbage\n[A]\nK=1\n[broken\nx\n", "A", "K", "2",
                   "garbage\n[A]\nK=2\n[broken\nx\n"},
        TWriteCase{"WritesToTheFirstOfTwoSections", "[A]\nK=1\n[a]\nK=2\n", "A", "K", "3",
                   "[A]\nK=3\n[a]\nK=2\n"},
        TWriteCase{"WritesToTheFirstOfTwoKeys", "[A]\rK=1\rK=2\r", "A", "K", "3",
                   "[A]\rK=3\rK=2\r"},
        TWriteCase{"KeepsAByteOrderMark", "\xEF\xBB\xBF[A]\r\nK=1\r\n", "A", "K", "2",
                   "\xEF\xBB\xBF[A]\r\nK=2\r\n"},
        TWriteCase{"IgnoresKeysBeforeTheFirstHeader", "K=1\r\n", "A", "K", "2",
                   "K=1\r\n[A]\r\nK=2\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IniWriteTest, IntegersAreWrittenAsDecimalText) {
    TTempDir dir;
    Global::TIniFile ini(dir / "s.ini");
    ini.WriteInteger("AnalogInput_Offsets", "Offset3", -250);
    EXPECT_EQ(ReadAll(dir / "s.ini"), "[AnalogInput_Offsets]\r\nOffset3=-250\r\n");
    EXPECT_EQ(ini.ReadInteger("AnalogInput_Offsets", "Offset3", 0), -250);
}

// Each case must raise the same message with the file name, whether the file or the text is at
// fault.
TEST(IniWriteTest, FailureRaisesTheErrorAndKeepsTheOldFile) {
    TTempDir dir;
    const std::string file = dir / "f.ini";
    WriteAll(file, "[A]\r\nK=1\r\n");
    struct TCase {
        std::string FileName, Section, Key, Value;
    };
    // The first three fail because of the file. The others name a good file, but their section,
    // key or value could not be read back as given: a line break, an equals sign in the key, an
    // empty key or one that starts a comment.
    const std::vector<TCase> cases = {
        {dir / "missing/f.ini", "A", "K", "2"},  // directory does not exist
        {dir.Path(), "A", "K", "2"},             // a directory, not a file
        {"", "A", "K", "2"},                     // no file name
        {file, "A", "K", "2\r\nInjected=1"},     // would write a second line
        {file, "A\n", "K", "2"},
        {file, "A", "K=1", "2"},
        {file, "A", "", "2"},
        {file, "A", ";K", "2"},
    };
    for (const TCase& c : cases) {
        Global::TIniFile ini(c.FileName);
        try {
            ini.WriteString(c.Section, c.Key, c.Value);
            ADD_FAILURE() << "no error for " << c.FileName << " " << c.Key << "=" << c.Value;
        } catch (const platform::EIniFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.FileName);
        }
    }
    // Five of the cases aimed at this file, and it must still hold its first text.
    EXPECT_EQ(ReadAll(file), "[A]\r\nK=1\r\n");
    std::vector<std::string> names;
    // The listing also shows that the missing directory was not created along the way.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"f.ini"}) << "no temporary file may be left";
}

// Replacing a file by renaming a new one over it would by itself turn the link into a plain file
// and could change the mode. The write has to reach the link's target and carry its mode over.
TEST(IniWriteTest, KeepsPermissionsAndSymbolicLinks) {
    TTempDir dir;
    WriteAll(dir / "real.ini", "[A]\r\nK=1\r\n");
    // Set explicitly, since the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod((dir / "real.ini").c_str(), 0640), 0);
    // The relative target is resolved from the link's own directory, not from the current one.
    ASSERT_EQ(symlink("real.ini", (dir / "link.ini").c_str()), 0);

    Global::TIniFile(dir / "link.ini").WriteString("A", "K", "2");

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadAll(dir / "real.ini"), "[A]\r\nK=2\r\n");
    struct stat info {};
    ASSERT_EQ(stat((dir / "real.ini").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
