// kvtalarm's command line: argument lists against the options they give, or the exit code and
// message they end with.
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/CommandLineCases.h"
#include "tests/support/TTempDir.h"

namespace kvtalarm {
namespace {

std::string Describe(const TAlarmOptions& o) {
    const kvtmqtt::TConnectionOptions& c = o.Connection;
    std::ostringstream text;
    text << "rules=" << o.RulesFile << " panel=" << o.PanelFile << " db=" << o.Database
         << " plant=" << o.Plant << " prefix=" << o.Prefix << " days=" << o.JournalDays
         << " check=" << o.Check << " host=" << c.Host << ":" << c.Port << " user=" << c.Username
         << " password=" << c.Password
         << " will=" << (c.Will ? c.Will->Topic + ":" + c.Will->Payload : "");
    return text.str();
}

TEST(KvtalarmCommandLine, GivesOptionsOrAnExitCodeAndMessage) {
    TTempDir temp;
    const std::string passwordFile = temp / "pw";
    std::ofstream(passwordFile) << "secret\n";
    std::filesystem::permissions(
        passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string sharedFile = temp / "shared-pw";
    std::ofstream(sharedFile) << "secret\n";
    std::filesystem::permissions(
        sharedFile, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string prefix = std::string("omnikvtlink/") + host;

    CheckCommandLine<TAlarmOptions>(
        "kvtalarm", ParseCommandLine, Describe,
        {
            {{"--rules", "a.ini"},
             -1,
             "rules=a.ini panel= db=/var/lib/omnikvtlink/history.db plant=" + std::string(host) +
                 " prefix=" + prefix + " days=0 check=0 host=localhost:1883 user= password= will=" +
                 prefix + "/$alarms:{\"online\":false}"},
            {{"--rules", "a.ini", "--prefix", "p/l", "--database", "/tmp/x.db", "--plant", "l1",
              "--journal-days", "30", "--check", "--host", "b", "--port", "1884", "--username",
              "alarm", "--password-file", passwordFile},
             -1,
             "rules=a.ini panel= db=/tmp/x.db plant=l1 prefix=p/l days=30 check=1 host=b:1884 "
             "user=alarm password=secret will=p/l/$alarms:{\"online\":false}"},
            {{}, 2, "--rules is required"},
            {{"--rules", "a.ini", "--prefix", "p/+"}, 2, "is no topic prefix"},
            {{"--rules", "a.ini", "--password-file", sharedFile},
             2,
             "cannot use a password from " + sharedFile},
            {{"--rules", "a.ini", "--journal-days", "-1"}, 2, "--journal-days"},
            {{"--rules", "a.ini", "--panel", temp / "missing.INI"}, 2, "--panel"},
            {{"--help"}, 0, "Exit codes:"},
        });
}

}  // namespace
}  // namespace kvtalarm
