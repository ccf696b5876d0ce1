/*
 * Runs the start and stop steps of iod_mem and checks what they leave in the globals, the log and
 * on standard error. The fixture supplies a registry and an empty log file but opens nothing,
 * since opening is what Start is tested for. One test takes the normal path; the other spoils the
 * registry file first and follows the failure through to Stop.
 */
#include <fstream>
#include <iterator>
#include <string>

#include "Global/Paths.h"
#include "RegistryFixture.h"

namespace {

class StartStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Global::LogName = (FRegistry.Dir() / "test.LOG").string();
        std::ofstream(Global::LogName).flush();  // the log exists once Global has started
    }
    void TearDown() override { Global::LogName.clear(); }

    static std::string Log() {
        std::ifstream in(Global::LogName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TTempRegistry FRegistry;
};

TEST_F(StartStopTest, StartOpensLogsAndResolvesTheBases) {
    iod_mem::Start();
    EXPECT_EQ(iod_mem::AIBase, KVTShGetIdentVarName("AI_00"));
    EXPECT_EQ(iod_mem::DIBase, KVTShGetIdentVarName("DI_000"));
    EXPECT_EQ(iod_mem::DOBase, KVTShGetIdentVarName("DO_000"));
    EXPECT_GE(iod_mem::AIBase, 0);
    EXPECT_NE(iod_mem::DIBase, iod_mem::DOBase);
    iod_mem::Stop();
    const std::string log = Log();
    // Each line: the 15-character time prefix, the text, CR LF.
    ASSERT_EQ(log.size(), 2 * 15 + std::string("KVTShOpen 0\r\nKVTShClose 0\r\n").size()) << log;
    // The first line is 15 + 13 = 28 characters long, so the second one's text begins at 28 + 15 =
    // 43.
    EXPECT_EQ(log.substr(15, 13), "KVTShOpen 0\r\n");
    EXPECT_EQ(log.substr(28 + 15), "KVTShClose 0\r\n");
    int32_t buffer = 0;
    EXPECT_EQ(KVTShReadVar(0, &buffer), KVTSH_E_NOT_OPEN) << "Stop closes the registry";
}

TEST_F(StartStopTest, AnUnusableRegistryShowsInTheLogAndOnStandardError) {
    // Replaces the content before Start, so that the open fails on the format.
    std::ofstream(FRegistry.Path()) << "not a registry";
    testing::internal::CaptureStderr();
    iod_mem::Start();
    // Ends the capture before Stop runs, leaving only what Start printed to compare.
    const std::string stderrText = testing::internal::GetCapturedStderr();
    // With a negative base the reads below must give 0.
    EXPECT_LT(iod_mem::DIBase, 0);
    EXPECT_EQ(iod_mem::ReadDI(5), 0);
    EXPECT_EQ(iod_mem::ReadAI(5), 0);
    iod_mem::Stop();  // closes unconditionally, also after the failed open
    const std::string log = Log();
    // The code, then why: the file and the cause, also on standard error.
    const std::string why =
        "KVTShOpen error: " + FRegistry.Path() + ": " + KVTShStrError(KVTSH_E_FORMAT);
    const std::string code = "KVTShOpen " + std::to_string(KVTSH_E_FORMAT) + "\r\n";
    const size_t codeAt = log.find(code);
    ASSERT_NE(codeAt, std::string::npos) << log;
    // Skips the next line's 15-character time prefix; the 2 extra characters are its CR LF.
    EXPECT_EQ(log.substr(codeAt + code.size() + 15, why.size() + 2), why + "\r\n") << log;
    EXPECT_EQ(stderrText, "omniKVTlink: " + why + "\n");
    EXPECT_NE(log.find("KVTShClose " + std::to_string(KVTSH_E_NOT_OPEN) + "\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
