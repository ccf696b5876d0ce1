// The kvt tool end to end, against a registry of the test's own.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "KVTSh.h"
#include "tests/support/BinDir.h"
#include "tests/support/TTempRegistry.h"

namespace {

using ::testing::HasSubstr;

std::string KvtPath() {
    return BinDir() + "/kvt";
}

// kvt running with its standard output and error in one pipe.
class TKvt {
  public:
    // asUser: run as that user (the tests run as root), 0 as this process's own.
    explicit TKvt(const std::vector<std::string>& args, uid_t asUser = 0) {
        int out[2];
        if (::pipe(out) != 0) {
            // Both FPid and FOut are still -1 here, so the destructor has nothing to kill or
            // close.
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups. 126 marks a failed switch and 127 a failed exec; no test here expects
            // either, so they cannot be mistaken for an answer from kvt.
            if (asUser != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0)) {
                ::_exit(126);
            }
            // The pointers refer to path and args, which both live until execv replaces the
            // process. The list must end with a null pointer.
            std::vector<char*> argv;
            std::string path = KvtPath();
            argv.push_back(path.data());
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has just closed its copy of the write end. Were it still open, the read in
        // ReadUntil would never report the end of the output.
        FOut = out[0];
    }
    // Ends a kvt that is still running, as when an ASSERT leaves a test with its watch open. Wait
    // sets FPid to -1 after reaping, so a finished process is not signalled here.
    ~TKvt() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0) {
            ::close(FOut);
        }
    }

    // Reads output until it contains text or the time is up; returns everything read so far.
    // Waits for text after what the previous call found: the starting values print "DO_013 0"
    // too, and a change must not be taken as seen before it was printed.
    const std::string& ReadUntil(const std::string& text, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t found = std::string::npos;
        // Searches the collected output and not just the latest chunk, so text split across two
        // reads is found, and text that is already there needs no read.
        while ((found = FOutput.find(text, FFound)) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{FOut, POLLIN, 0};
            // Polls for 50 ms at a time so that the deadline is checked even while kvt prints
            // nothing.
            if (::poll(&p, 1, 50) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(FOut, chunk, sizeof chunk);
                // 0 means that kvt has closed its end of the pipe; nothing more can come.
                if (n <= 0) {
                    break;
                }
                FOutput.append(chunk, static_cast<size_t>(n));
            }
        }
        // On a timeout the position stays where it was and no failure is recorded; the caller's
        // later checks have to notice the missing text.
        if (found != std::string::npos) {
            FFound = found + text.size();
        }
        return FOutput;
    }

    int Wait() {
        // Draining the pipe before waitpid also keeps kvt from blocking on a full pipe and never
        // ending.
        ReadUntil("\x01 never printed", 30000);  // to the end of the output
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        // A kvt killed by a signal gives -1, which no exit code can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Signal(int signal) { ::kill(FPid, signal); }
    const std::string& Output() const { return FOutput; }

  private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FOutput;
    size_t FFound = 0;  // where the previous ReadUntil's text ended
};

struct TResult {
    int code;
    std::string output;
};

// Runs kvt to its end, for commands that finish by themselves. A watch needs TKvt directly,
// because it runs until it is signalled or loses its registry.
TResult Kvt(const std::vector<std::string>& args, uid_t asUser = 0) {
    TKvt kvt(args, asUser);
    const int code = kvt.Wait();
    return {code, kvt.Output()};
}

int32_t Value(const char* name) {
    // Outside the range of a byte and of a 16-bit analog value, so a failed read cannot pass for
    // an expected one.
    int32_t value = -99999;
    EXPECT_EQ(KVTShOpen(nullptr), 0);
    EXPECT_EQ(KVTShReadVarName(name, &value), 0) << name;
    KVTShClose();
    return value;
}

// The steps build on each other: no file at first, then a registry made by create, then foreign
// text in its place. Exit code 3 stands for an unusable registry in the first and the last state.
TEST(Kvt, WithoutARegistryOnlyCreateMakesOne) {
    TTempRegistry registry;
    // Only the first element spells out its type; it fixes the type of the list, and the bare
    // braces after it convert to that.
    for (auto args : {std::vector<std::string>{"list"},
                      {"get", "DI_000"},
                      {"set", "DO_000=1"},
                      {"info"},
                      {"watch", "*"},
                      {"remove"}}) {
        const TResult r = Kvt(args);
        EXPECT_EQ(r.code, 3) << args[0] << ": " << r.output;
        EXPECT_THAT(r.output, HasSubstr(registry.Path())) << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(registry.Path()));
    // With --force a file that is already gone counts as success, where the plain remove above
    // gave 3.
    EXPECT_EQ(Kvt({"remove", "--force"}).code, 0);

    TResult r = Kvt({"create"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "created " + registry.Path() + "\n");
    r = Kvt({"create"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "exists " + registry.Path() + "\n");

    // Opening the stream truncates the registry that create has just made, which leaves a file kvt
    // must not take for its own.
    std::ofstream(registry.Path()) << "something else entirely";
    for (auto args : {std::vector<std::string>{"list"}, {"create"}, {"info"}, {"remove"}}) {
        r = Kvt(args);
        EXPECT_EQ(r.code, 3) << args[0] << ": " << r.output;
    }
    EXPECT_TRUE(std::filesystem::exists(registry.Path())) << "a foreign file is left alone";
    EXPECT_EQ(Kvt({"remove", "--force"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(registry.Path()));
}

// The rows share one registry and run in order, so a refused row must leave the value that was
// there before. Code 1 means a readable number out of range or an unknown name, and code 2 means
// text that is no assignment or no number.
TEST(Kvt, SetChecksEveryValueAndWritesAllOrNothing) {
    TTempRegistry registry;
    ASSERT_EQ(Kvt({"create"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* name;  // read back afterwards
        int32_t value;
    };
    // Hexadecimal gives an analog variable its 16-bit pattern, so 0xFFFF reads back as -1 and
    // 0x8000 as -32768, while decimal 32768 is out of range. Twenty nines exceed 64 bits and must
    // still count as too large, not as malformed. In the last two rows the valid DO_003=1 comes
    // first and still must not be written, because a later assignment fails.
    const Case cases[] = {
        {{"DO_001=1"}, 0, "DO_001", 1},
        {{"DI_255=0x80"}, 0, "DI_255", 128},
        {{"DI_254=255"}, 0, "DI_254", 255},
        {{"AI_00=0xFFFF"}, 0, "AI_00", -1},
        {{"AI_01=-32768", "AI_02=32767"}, 0, "AI_01", -32768},
        {{"AI_03=0x8000"}, 0, "AI_03", -32768},
        {{"AI_04=32768"}, 1, "AI_04", 0},
        {{"AI_04=-32769"}, 1, "AI_04", 0},
        {{"AI_04=0x10000"}, 1, "AI_04", 0},
        {{"DO_002=256"}, 1, "DO_002", 0},
        {{"DO_002=-1"}, 1, "DO_002", 0},
        {{"DO_002=0x100"}, 1, "DO_002", 0},
        {{"DO_002=99999999999999999999"}, 1, "DO_002", 0},
        {{"DO_002=abc"}, 2, "DO_002", 0},
        {{"DO_002=0x"}, 2, "DO_002", 0},
        {{"DO_002=1.0"}, 2, "DO_002", 0},
        {{"DO_002=+1"}, 2, "DO_002", 0},
        {{"DO_002="}, 2, "DO_002", 0},
        {{"DO_002"}, 2, "DO_002", 0},
        {{"=1"}, 2, "DO_002", 0},
        {{"DO_003=1", "NoSuchVariable=1"}, 1, "DO_003", 0},
        {{"DO_003=1", "DO_004=300"}, 1, "DO_003", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TResult r = Kvt(args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.output;
        EXPECT_EQ(Value(c.name), c.value) << c.args[0];
    }
    // The unknown name stands in the middle to show that the names after it are still read,
    // although the exit code becomes 1.
    const TResult r = Kvt({"get", "AI_00", "DI_255", "Nope", "DO_001"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.output, HasSubstr("AI_00=-1\nDI_255=128\n"));
    EXPECT_THAT(r.output, HasSubstr("unknown variable Nope"));
    EXPECT_THAT(r.output, HasSubstr("DO_001=1\n"));
}

TEST(Kvt, ListShowsNameIdentifierKindAndValue) {
    TTempRegistry registry;
    ASSERT_EQ(Kvt({"create"}).code, 0);
    ASSERT_EQ(Kvt({"set", "DI_007=1", "AI_12=-300"}).code, 0);

    TResult r = Kvt({"list", "DI_*"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 256);
    // The DI block follows the 256 analog variables, so DI_007 has identifier 256 + 7 = 263.
    EXPECT_THAT(r.output, ::testing::ContainsRegex("DI_007 +263 +byte +1\n"));
    r = Kvt({"list", "AI_1?"});
    // The question mark stands for exactly one character: AI_10 to AI_19 match, AI_1 followed by
    // two digits does not.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 10);
    EXPECT_THAT(r.output, ::testing::ContainsRegex("AI_12 +12 +analog +-300\n"));
    r = Kvt({"list"});
    // Three blocks of 256 and the 4 KVT variables make 772 lines, with identifiers from 0 to 771.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 772);
    EXPECT_THAT(r.output, ::testing::ContainsRegex("KVTGetOutputRelay +771 +byte +0\n"));
    EXPECT_EQ(Kvt({"list", "XYZ*"}).code, 1);
}

// The first create makes the registry as well, so its own variables get the next free identifiers,
// 772 and 773, and info then counts 774. Repeating a name with the same kind succeeds, with
// another kind it gives 1, and a malformed name or kind gives 2.
TEST(Kvt, CreateAddsVariablesAndInfoShowsTheLayout) {
    TTempRegistry registry;
    TResult r = Kvt({"create", "Press.Force:analog", "Press.Run"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("created Press.Force 772 analog\n"));
    EXPECT_THAT(r.output, HasSubstr("created Press.Run 773 byte\n"));
    EXPECT_EQ(Kvt({"create", "Press.Run:byte"}).code, 0) << "same kind: already there";
    EXPECT_EQ(Kvt({"create", "Press.Run:analog"}).code, 1);
    EXPECT_EQ(Kvt({"create", "Bad=Name"}).code, 2);
    EXPECT_EQ(Kvt({"create", "Name:float"}).code, 2);
    ASSERT_EQ(Kvt({"set", "Press.Force=-7"}).code, 0);
    EXPECT_EQ(Value("Press.Force"), -7);

    r = Kvt({"info"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.output, HasSubstr("path        " + registry.Path() + "\n"));
    EXPECT_THAT(r.output, HasSubstr("variables   774 of 4096\n"));
    // Asked of the file system, so the test does not depend on a fixed layout size.
    const std::string size = std::to_string(std::filesystem::file_size(registry.Path()));
    EXPECT_THAT(r.output, HasSubstr("file size   " + size + " bytes\n"));
    // Neighbouring variables of one numbered family are shown as a single run with its count.
    for (const char* run : {"0-255  AI_00 .. AI_255 +analog +256", "256-511  DI_000 .. DI_255",
                            "512-767  DO_000 .. DO_255 +byte +256",
                            "771  KVTGetOutputRelay +byte +1", "772  Press.Force +analog"}) {
        EXPECT_THAT(r.output, ::testing::ContainsRegex(run));
    }
}

// Both stop signals go through the same sequence and must end the watch with exit code 0. Each
// change is awaited before the next is made, which fixes the order of the lines compared at the
// end.
TEST(Kvt, WatchPrintsEachChangeUntilStopped) {
    TTempRegistry registry;
    ASSERT_EQ(Kvt({"create"}).code, 0);
    for (int signal : {SIGINT, SIGTERM}) {
        TKvt watch({"watch", "DO_01?", "KVTConnectStatus", "--interval", "2"});
        // Waits until the starting values are out, so that the first set below is seen as a change
        // and not as a starting value.
        watch.ReadUntil("KVTConnectStatus 0\n");
        // DO_020 lies outside the pattern DO_01?, so a line for it would upset the count of 16.
        ASSERT_EQ(Kvt({"set", "DO_013=1", "DO_020=1"}).code, 0);
        watch.ReadUntil("DO_013 1\n");
        ASSERT_EQ(Kvt({"set", "KVTConnectStatus=1"}).code, 0);
        watch.ReadUntil("KVTConnectStatus 1\n");
        ASSERT_EQ(Kvt({"set", "DO_013=0"}).code, 0);
        watch.ReadUntil("DO_013 0\n", 5000);
        // A change undone at once, faster than any sampling could see.
        ASSERT_EQ(KVTShOpen(nullptr), 0);
        // Written from this process, since starting kvt twice would put far more time between the
        // two writes. Both values must still be printed.
        const int32_t on = 1, off = 0;
        EXPECT_EQ(KVTShWriteVarName("DO_014", &on), 0);
        EXPECT_EQ(KVTShWriteVarName("DO_014", &off), 0);
        ASSERT_EQ(KVTShClose(), 0);
        watch.ReadUntil("DO_014 0\n", 5000);
        watch.Signal(signal);
        EXPECT_EQ(watch.Wait(), 0);

        std::istringstream lines(watch.Output());
        std::vector<std::string> changes;
        // The whole line has to match, so an error message mixed into the output fails the test.
        // The group drops the time and keeps the name and value.
        const std::regex format(R"(\d\d:\d\d:\d\d\.\d\d\d (\S+ -?\d+))");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, format)) << line;
            changes.push_back(m[1]);
        }
        // The starting values are the ten from DO_010 to DO_019 and KVTConnectStatus, so the
        // changes begin at index 11.
        ASSERT_EQ(changes.size(), 16u) << watch.Output();  // 11 starting values, 5 changes
        EXPECT_EQ(changes[11], "DO_013 1");
        EXPECT_EQ(changes[12], "KVTConnectStatus 1");
        EXPECT_EQ(changes[13], "DO_013 0");
        EXPECT_EQ(changes[14], "DO_014 1");
        EXPECT_EQ(changes[15], "DO_014 0");
        // The second round expects to start from 0 again; DO_013 and DO_014 are already back
        // there.
        ASSERT_EQ(Kvt({"set", "KVTConnectStatus=0"}).code, 0);
    }
}

TEST(Kvt, NamesTheFileAndTheSystemErrorWhenAccessIsRefused) {
    constexpr uid_t NobodyUid = 65534;
    TTempRegistry registry;
    ASSERT_EQ(Kvt({"create"}).code, 0);
    ASSERT_EQ(Kvt({"set", "AI_07=42"}).code, 0);
    // The other user must be able to pass through the directory, so that a refusal comes from the
    // mode of the file itself.
    ASSERT_EQ(::chmod(registry.Dir().c_str(), 0755), 0);
    const struct {
        const char* Name;
        mode_t Mode;
        uid_t User;
        std::vector<std::string> Args;
        int Code;
        std::vector<std::string> Said;
    } cases[] = {
        {"a reader reads", 0644, NobodyUid, {"get", "AI_07"}, 0, {"AI_07=42"}},
        {"a reader cannot write",
         0644,
         NobodyUid,
         {"set", "AI_07=1"},
         3,
         {"nothing written", registry.Path(), "read-only", "EACCES"}},
        {"no access at all", 0600, NobodyUid, {"get", "AI_07"}, 3, {registry.Path(), "EACCES"}},
        {"every user may write it", 0666, 0, {"list"}, 3, {registry.Path(), "refused", "0666"}},
    };
    // The row with mode 0666 runs as the test's own user: there the registry is refused because
    // everybody could write to it, not for lack of access.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chmod(registry.Path().c_str(), c.Mode), 0);
        const TResult r = Kvt(c.Args, c.User);
        EXPECT_EQ(r.code, c.Code) << r.output;
        for (const std::string& part : c.Said) {
            EXPECT_THAT(r.output, HasSubstr(part));
        }
    }
    // Takes away the 0666 of the last row, with which the registry would be refused again.
    ASSERT_EQ(::chmod(registry.Path().c_str(), 0660), 0);
    EXPECT_EQ(Value("AI_07"), 42) << "nothing the reader tried may have landed";
}

TEST(Kvt, WatchEndsWhenTheRegistryFileIsLostInsteadOfReportingItsZeros) {
    TTempRegistry registry;
    ASSERT_EQ(Kvt({"create"}).code, 0);
    ASSERT_EQ(Kvt({"set", "AI_07=42"}).code, 0);
    TKvt watch({"watch", "AI_07", "--interval", "2"});
    // The watch must have the registry open before the file is removed; otherwise it would fail at
    // its start and prove nothing about the loss.
    watch.ReadUntil("AI_07 42\n");
    ASSERT_EQ(Kvt({"remove"}).code, 0);
    // No signal is sent: the watch has to notice the loss and end by itself with code 3.
    EXPECT_EQ(watch.Wait(), 3) << watch.Output();
    EXPECT_THAT(watch.Output(), HasSubstr("removed, replaced or cut short"));
    EXPECT_THAT(watch.Output(), ::testing::Not(HasSubstr("AI_07 0\n")));
}

TEST(Kvt, HelpDocumentsEverySubcommandAndBadUsageExitsWithTwo) {
    TResult r = Kvt({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word :
         {"list", "get", "set", "watch", "create", "remove", "info", "KVTSH_REGISTRY", "0x"}) {
        EXPECT_THAT(r.output, HasSubstr(word));
    }
    EXPECT_THAT(r.output, ::testing::ContainsRegex("3 +registry unusable"));
    // Covers a missing subcommand, an unknown one, missing operands, an interval of 0 and a second
    // pattern for list, which takes one at most.
    for (auto args : {std::vector<std::string>{},
                      {"frobnicate"},
                      {"get"},
                      {"set"},
                      {"watch", "*", "--interval", "0"},
                      {"list", "a", "b"}}) {
        // The first list is empty, and args[0] must not be evaluated for it.
        EXPECT_EQ(Kvt(args).code, 2) << (args.empty() ? "(none)" : args[0]);
    }
}

}  // namespace
