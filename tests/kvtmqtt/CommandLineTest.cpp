// kvtmqtt's command line: argument lists against the options they give, or the exit code and
// message they end with.
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/CommandLineCases.h"
#include "tests/support/TTempDir.h"

namespace kvtmqtt {
namespace {

// Flattens the options into one line, so a row below can check the printed fields with a single
// text. The rows spell that text out, so a changed label, order or space here must be matched in
// each row that expects options.
std::string Describe(const TMqttOptions& o) {
    const TConnectionOptions& c = o.Connection;
    const TPublishOptions& p = o.Publish;
    std::ostringstream text;
    // The will is optional: it is read only when set and prints as nothing otherwise, as in the
    // mirror row. Both qos values are shown because one --qos sets the two, so 2 gives qos=2/2.
    text << "host=" << c.Host << ":" << c.Port << " keepalive=" << c.KeepAlive
         << " id=" << c.ClientId << " user=" << c.Username << " password=" << c.Password
         << " tls=" << c.TlsCa << " will=" << (c.Will ? c.Will->Topic + ":" + c.Will->Payload : "")
         << " prefix=" << p.Prefix << " publish=" << Join(p.Publish)
         << " writable=" << Join(p.Writable) << " qos=" << p.Qos << "/" << o.Qos
         << " retain=" << p.Retain << " deadband=" << p.Deadband
         << " interval=" << p.MinInterval.count() << " mirror=" << o.Mirror
         << " registry=" << o.Registry;
    return text.str();
}

TEST(KvtmqttCommandLine, GivesOptionsOrAnExitCodeAndMessage) {
    TTempDir temp;
    const std::string passwordFile = temp.Path() + "/pw";
    std::ofstream(passwordFile) << "secret\n";
    // A password file others may read is refused; this one is the owner's alone.
    std::filesystem::permissions(
        passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string sharedFile = temp.Path() + "/shared-pw";
    std::ofstream(sharedFile) << "secret\n";
    std::filesystem::permissions(sharedFile, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::others_read);
    const std::string ca = temp.Path() + "/ca.crt";
    std::ofstream(ca) << "not checked while parsing\n";
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string prefix = std::string("omnikvtlink/") + host;

    CheckCommandLine<TMqttOptions>(
        "kvtmqtt", ParseCommandLine, Describe,
        {
            {{},
             -1,
             "host=localhost:1883 keepalive=10 id= user= password= tls= will=" + prefix +
                 "/status:offline prefix=" + prefix +
                 " publish=*, writable= qos=1/1 retain=1 deadband=0 interval=0 mirror= "
                 "registry="},
            {{"--prefix",       "p/l",         "--host",      "b",           "--port",
              "1884",           "--publish",   "AI_*",        "--writable",  "DO_*",
              "--qos",          "2",           "--no-retain", "--deadband",  "20",
              "--min-interval", "200",         "--username",  "u",           "--password-file",
              passwordFile,     "--keepalive", "30",          "--client-id", "c",
              "--registry",     "/r"},
             -1,
             "host=b:1884 keepalive=30 id=c user=u password=secret tls= will=p/l/status:offline "
             "prefix=p/l publish=AI_*, writable=DO_*, qos=2/2 retain=0 deadband=20 "
             "interval=200 mirror= registry=/r"},
            {{"--prefix", "p", "--tls-ca", ca},
             -1,
             "host=localhost:8883 keepalive=10 id= user= password= tls=" + ca +
                 " will=p/status:offline prefix=p publish=*, writable= qos=1/1 retain=1 "
                 "deadband=0 interval=0 mirror= registry="},
            {{"--prefix", "p", "--tls-ca", ca, "--port", "1883"},
             -1,
             "host=localhost:1883 keepalive=10 id= user= password= tls=" + ca +
                 " will=p/status:offline prefix=p publish=*, writable= qos=1/1 retain=1 "
                 "deadband=0 interval=0 mirror= registry="},
            {{"--prefix", "p", "--mirror", "plant/l1", "--qos", "0"},
             -1,
             "host=localhost:1883 keepalive=10 id= user= password= tls= will= prefix=p "
             "publish=*, writable= qos=0/0 retain=1 deadband=0 interval=0 mirror=plant/l1 "
             "registry="},
            {{"--prefix", "a/+/b"},
             2,
             "kvtmqtt: \"a/+/b\" is no topic prefix (levels without '+', '#' or empty ones)\n"},
            {{"--mirror", "a//b"}, 2, "\"a//b\" is no topic prefix"},
            // The mirror's commands travel below PREFIX/$user/USERNAME/: one level.
            {{"--mirror", "x", "--username", "a/b"},
             2,
             "kvtmqtt: --mirror: the user name \"a/b\" cannot name a topic level ('/', '+', "
             "'#')\n"},
            {{"--password-file", temp.Path() + "/none"},
             2,
             "kvtmqtt: cannot use a password from " + temp.Path() +
                 "/none: No such file or directory\n"},
            {{"--password-file", sharedFile},
             2,
             "kvtmqtt: cannot use a password from " + sharedFile +
                 ": its mode 0604 lets others at it; chmod o-rw it\n"},
            {{"--mirror", "x", "--publish", "AI_*"}, 2, "--publish"},
            {{"--qos", "3"}, 2, "--qos"},
            {{"--keepalive", "4"}, 2, "--keepalive"},
            // With the key given, the CA is the one need left: which of two missing needs the
            // parser names first depends on where its options lie in memory.
            {{"--tls-cert", ca, "--tls-key", ca}, 2, "--tls-ca"},
            {{"--help"}, 0, "Exit codes:\n  0  ended by a signal"},
            {{"--version"}, 0, std::string("kvtmqtt ") + OMNI_PROJECT_VERSION + "\n"},
        });
}

}  // namespace
}  // namespace kvtmqtt
