/*
 * Pins down the helpers that judge outside text and files before the bridge uses them. ParseValue
 * turns a payload into a status and a value, and Reason words that status for the log together
 * with the payload and the range. Printable makes foreign text fit for one log line, and NameOf
 * takes a variable's name out of a topic. The tests for password and tuning files work on real
 * files in a temporary directory, because the answers depend on file type and mode as the system
 * reports them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "FileCheck.h"
#include "TMqttLog.h"
#include "TPasswordFile.h"
#include "TPayload.h"
#include "tests/support/TTempDir.h"

#include <fstream>
#include <utility>

using namespace kvtmqtt;

// The rows show the order of the checks: length, then form, then range. Ten nines are still read
// as a number and found out of range, eleven digits are no longer taken for a number, and
// seventeen characters are too long whatever they say. Value is 0 for each status other than Ok,
// so a caller has to look at Status first.
TEST(Payload, ParsesDecimalsInRangeAndRefusesTheRest) {
    struct TCase {
        std::string Payload;
        int32_t Min, Max;
        TPayloadStatus Status;
        int32_t Value;
    };
    const TCase cases[] = {
        {"0", 0, 255, TPayloadStatus::Ok, 0},
        {"255", 0, 255, TPayloadStatus::Ok, 255},
        {"007", 0, 255, TPayloadStatus::Ok, 7},
        {"-32768", -32768, 32767, TPayloadStatus::Ok, -32768},
        {"32767", -32768, 32767, TPayloadStatus::Ok, 32767},
        {"256", 0, 255, TPayloadStatus::OutOfRange, 0},
        {"-1", 0, 255, TPayloadStatus::OutOfRange, 0},
        {"-32769", -32768, 32767, TPayloadStatus::OutOfRange, 0},
        {"9999999999", -32768, 32767, TPayloadStatus::OutOfRange, 0},  // beyond 32 bits too
        {"", 0, 255, TPayloadStatus::NotANumber, 0},
        {"-", 0, 255, TPayloadStatus::NotANumber, 0},
        {"1.0", 0, 255, TPayloadStatus::NotANumber, 0},
        {" 1", 0, 255, TPayloadStatus::NotANumber, 0},
        {"1\n", 0, 255, TPayloadStatus::NotANumber, 0},
        {"+1", 0, 255, TPayloadStatus::NotANumber, 0},
        {"0x10", 0, 255, TPayloadStatus::NotANumber, 0},
        {"on", 0, 255, TPayloadStatus::NotANumber, 0},
        {"12345678901", -32768, 32767, TPayloadStatus::NotANumber, 0},  // 11 digits
        {std::string("1\0", 2), 0, 255, TPayloadStatus::NotANumber, 0},
        {std::string(17, '1'), 0, 255, TPayloadStatus::TooLong, 0},
        {std::string(1 << 20, '1'), 0, 255, TPayloadStatus::TooLong, 0},
    };
    for (const TCase& c : cases) {
        const TPayloadValue parsed = ParseValue(c.Payload, c.Min, c.Max);
        // Printable escapes a line break in the payload, so the message of a failing row stays on
        // one line.
        EXPECT_EQ(parsed.Status, c.Status) << "<" << Printable(c.Payload) << ">";
        EXPECT_EQ(parsed.Value, c.Value) << "<" << Printable(c.Payload) << ">";
    }
    // A megabyte of letters is reported as too long, not as "not a number": the length is judged
    // before the characters. The text gives only the size, 1 << 20 = 1048576, and leaves the
    // payload out.
    EXPECT_EQ(Reason(ParseValue(std::string(1 << 20, 'x'), 0, 1), std::string(1 << 20, 'x'), 0, 1),
              "payload too long (1048576 bytes)");
    EXPECT_EQ(Reason(ParseValue("300", 0, 255), "300", 0, 255), "value 300 out of range 0..255");
}

// A prefix may have several levels but no empty one, and no wildcard. NameOf removes the prefix, a
// slash and the suffix, and accepts what is left only if it is a single level: p/q/DO_001/set
// leaves DO_001, while p/q/a/b/set leaves a/b and gives "". An empty result means that the topic
// is none of ours.
TEST(Payload, TopicsAndPrefixes) {
    EXPECT_TRUE(ValidPrefix("omnikvtlink/line1"));
    EXPECT_TRUE(ValidPrefix("a"));
    for (const char* bad : {"", "a/", "/a", "a//b", "a/+/b", "a/#", "plant+"}) {
        EXPECT_FALSE(ValidPrefix(bad)) << bad;
    }
    // With its length given, the string keeps the NUL in the middle; as a plain literal it would
    // be just "a", which is valid.
    EXPECT_FALSE(ValidPrefix(std::string("a\0b", 3)));
    EXPECT_EQ(NameOf("p/q/DO_001/set", "p/q", "/set"), "DO_001");
    EXPECT_EQ(NameOf("p/q/DO_001", "p/q", ""), "DO_001");
    EXPECT_EQ(NameOf("p/q/a/b/set", "p/q", "/set"), "");
    EXPECT_EQ(NameOf("p/q//set", "p/q", "/set"), "");
    EXPECT_EQ(NameOf("p/qDO_001/set", "p/q", "/set"), "");
    EXPECT_EQ(NameOf("p/q/status", "p/q", "/set"), "");
}

TEST(Payload, LogTextIsOneSafeLine) {
    EXPECT_EQ(Printable("p/DO_1/set"), "p/DO_1/set");
    // The backslash is escaped as well; otherwise a sender could write \x0A as plain text and it
    // would look like an escaped line break.
    EXPECT_EQ(Printable("a\nkvtmqtt: forged\\"), "a\\x0Akvtmqtt: forged\\x5C");
    EXPECT_EQ(Printable(std::string(200, 'a'), 10), "aaaaaaaaaa...");
}

// The file has to hold one line that is not empty. Its line end, "\n" or "\r\n", is dropped, but a
// blank before it belongs to the password. A second line is refused, not ignored.
TEST(PasswordFile, FirstLineOnlyAndNothingOdd) {
    TTempDir dir;
    // The mode is set because a usual umask leaves a new file readable by others, and then each
    // row would be refused for its mode and not for its content. The stream is a temporary, so the
    // text is written and closed before chmod.
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), 0600);
        return path;
    };
    EXPECT_EQ(ReadPasswordFile(write("a", "s3cret\n")), "s3cret");
    EXPECT_EQ(ReadPasswordFile(write("b", "s3cret")), "s3cret");
    EXPECT_EQ(ReadPasswordFile(write("c", "with blank \r\n")), "with blank ");
    EXPECT_EQ(ReadPasswordFile(write("d", "")), std::nullopt);
    EXPECT_EQ(ReadPasswordFile(write("e", "\nsecond")), std::nullopt);
    EXPECT_EQ(ReadPasswordFile(write("f", "one\ntwo\n")), std::nullopt);
    EXPECT_EQ(ReadPasswordFile(write("g", std::string(2000, 'x'))), std::nullopt);
    EXPECT_EQ(ReadPasswordFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(ReadPasswordFile(dir.Path()), std::nullopt);  // a directory
}

// As ssh refuses a key others may read, so a password file others may read or write is refused,
// naming its mode; the group may read it (a service's group).
TEST(PasswordFile, RefusedWhenOthersMayReadOrWriteIt) {
    TTempDir dir;
    const std::string path = dir / "pw";
    std::ofstream(path) << "s3cret\n";
    // The last digit decides: 4 lets others read and 2 lets them write, and either one alone is
    // enough to refuse the file.
    const std::pair<mode_t, bool> modes[] = {
        {0600, true}, {0640, true}, {0604, false}, {0644, false}, {0602, false}};
    for (const auto& [mode, accepted] : modes) {
        // The trace prints the mode in decimal: 0604 appears as 388.
        SCOPED_TRACE(mode);
        // chmod sets exactly these bits, whereas a mode given when a file is created is cut down
        // by the umask.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        std::string why;
        EXPECT_EQ(ReadPasswordFile(path, &why).has_value(), accepted);
        if (!accepted) {
            char text[8];
            std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
            EXPECT_NE(why.find(std::string("mode ") + text), std::string::npos) << why;
        }
    }
}

// A tuning file that cannot be read must not pass for "writes off": the start names the reason.
TEST(FileCheck, OnlyAReadableRegularFileIsUsable) {
    TTempDir dir;
    const std::string file = dir / "tuning.ini", fifo = dir / "fifo", locked = dir / "locked";
    std::ofstream(file) << "[Simulator]\nActive=0\n";
    std::ofstream(locked) << "x\n";
    // Nobody writes to this FIFO, so a plain open for reading would block; the check has to tell
    // the type of the file without waiting for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Locked only after its content has been written.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // An empty text means that the file can be used; anything else is the reason to show the user.
    EXPECT_EQ(WhyUnreadable(file), "");
    EXPECT_EQ(WhyUnreadable(dir.Path()), "it is a directory");
    EXPECT_EQ(WhyUnreadable(fifo), "it is a FIFO");
    EXPECT_EQ(WhyUnreadable(dir / "missing"), "No such file or directory");
    if (::geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(WhyUnreadable(locked), "Permission denied");
    }
}
