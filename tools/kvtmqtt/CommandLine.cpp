#include "CommandLine.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <random>

#include "CommandTopic.h"
#include "FileCheck.h"
#include "Global/Switches.h"
#include "RandomBytes.h"
#include "TBrokerOptions.h"
#include "TMqttLog.h"
#include "TPayload.h"
#include "tools/common/CommandLine.h"
#include "tools/common/HostName.h"

namespace kvtmqtt {

namespace {

constexpr const char* HelpFooter = R"(Publishing (without --mirror):
  PREFIX/NAME      the value of every variable matching --publish, as decimal text; on
                   change, and all of them at every connect to the broker
  PREFIX/status    "online" while kvtmqtt runs; "offline" when it ends or its connection
                   dies (the broker sends its last will), so subscribers know the data is stale;
                   always retained
  PREFIX/$driver   "present", "gone" or "none": the registry's driver. While it is gone
                   KVTConnectStatus and KVTConnectIndikator are published as 0 and /set is
                   refused. Retained.
  PREFIX/$instance the publisher that holds the prefix: "ID on HOST pid PID", retained and
                   repeated every second. A publisher that hears another live one at its
                   start gives way (exit code 6); another's "offline" is answered "online".
  PREFIX/$clock    "ID MS": the holder's clock since boot in milliseconds, every 250 ms, QoS 0,
                   never retained; for the deadlines of commands.
  PREFIX/NAME/set  a decimal payload writes NAME when it matches --writable and the value
                   is in the variable's range (bytes 0..255, analog -32768..32767); outputs
                   (DO_*, KVTSetOutputRelay) also need the writes switched on in --tuning
                   when that is given. Anything else is refused with one log line naming
                   the topic and the reason, and so is a command sent retained, which is
                   also cleared from the broker. Repeats of one reason
                   are counted: one line, then "... N more times in the last minute".
                   PREFIX/$user/LOGIN/NAME/set is the same command from the broker login
                   LOGIN (the broker's ACL lets only LOGIN write there); the log names it.
                   Such an MQTT 5 command with a response topic below its own
                   PREFIX/$user/LOGIN/$reply/ gets one answer there (QoS 1, not retained, its
                   correlation data copied): {"var":"DO_003","ok":true} or
                   {"var":..,"ok":false,"reason":"..."}. A plain /set is never answered.
                   With the MQTT 5 user property deadline="ID MS" (this run's ID and a time
                   of its $clock) a command is carried out only before that time; without
                   one, whenever it arrives.
  PREFIX/$writes   every /set carried out or refused, QoS 1, not retained:
                   {"var":"DO_005","value":1,"login":"operator1","ok":true} (+"reason")
  --no-retain      values are not retained, except status, $driver, $instance and the link
                   variables KVTConnectStatus and KVTConnectIndikator

Mirroring (--mirror REMOTE_PREFIX): the local registry becomes a copy of the machine that
publishes REMOTE_PREFIX. KVTConnectStatus is 1 only while the broker is reached,
REMOTE_PREFIX/status is "online", the remote driver is not gone, the remote KVTConnectStatus
is 1 and the remote KVTConnectIndikator changed within --stale-after (after each connect it
must be seen to change first: retained values alone are not life). A value written locally (a
click on the panel) is sent as REMOTE_PREFIX/$user/USERNAME/NAME/set (MQTT 5, answer below
REMOTE_PREFIX/$user/USERNAME/$reply/, 16 random bytes of correlation each; without --username
as plain REMOTE_PREFIX/NAME/set, unanswered); a write the remote side refuses is undone at
once, and one neither published back nor accepted within a second, or made while the link is
down, is undone too.
Each command carries a deadline in the remote publisher's clock (REMOTE_PREFIX/$clock) that
falls no later than that undo, so the plant never carries it out later; a write made before a
reading of that clock arrived is not sent and is undone at once. A mirror that stood still
(stopped, hung, suspended) for more than a second takes the copy down first thing after, and
undoes, without sending them, the writes made meanwhile.
Received values are never sent back.

While the broker is away nothing is queued: each connect publishes the current state.
Log lines go to standard error. SIGINT, SIGTERM and SIGHUP end it the orderly way.

Exit codes:
  0  ended by a signal
  2  usage (bad option, prefix, password file or tuning file)
  3  registry unusable or lost (removed, replaced, cut short while in use)
  4  --mirror: another driver already keeps the registry
  5  the MQTT client could not be set up (TLS files, options)
  6  another live publisher holds the prefix (its id, host and pid are logged)

Examples:
  kvtmqtt --prefix plant/line1 --writable 'DO_*' --writable KVTSetOutputRelay
  kvtmqtt --publish 'AI_*' --deadband 20 --min-interval 200
  kvtmqtt --registry /dev/shm/line1-copy --mirror plant/line1
  kvtmqtt --host broker.example --tls-ca ca.crt --username panel --password-file /etc/kvtmqtt/pw
  mosquitto_sub -v -t 'plant/line1/#'
  mosquitto_pub -t plant/line1/DO_003/set -m 1)";

// Tells this run from any other, on this machine or a cloned one.
std::string RandomId() {
    // Two 32-bit draws, each padded to 8 hex digits, give 16 characters, and the array's 17th
    // holds the terminator. The padding keeps the length fixed even when a draw is small: 0x2a
    // becomes 0000002a.
    std::random_device source;
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%08x%08x", source(), source());
    return text.data();
}

}  // namespace

tools::TParsed<TMqttOptions> ParseCommandLine(int argc, const char* const* argv) {
    TMqttOptions options;
    std::string tuningFile;
    bool noRetain = false;
    int minIntervalMs = 0;
    options.Publish.Prefix = "omnikvtlink/" + tools::HostName();

    CLI::App app{
        "kvtmqtt - the shared-variable registry on an MQTT broker: published for other\n"
        "machines, commanded through /set topics, or mirrored from another machine."};
    tools::AddDriverBasics(app, "kvtmqtt", HelpFooter, options.Registry);
    TBrokerOptions broker(app, options.Connection);
    broker.AddAddress("Broker host name or address (default localhost)");
    app.add_option("--prefix", options.Publish.Prefix,
                   "Topic prefix of this registry (default omnikvtlink/ + the host name)")
        ->option_text("PREFIX");
    auto* publishGlobs =
        app.add_option("--publish", options.Publish.Publish,
                       "Publish the variables matching GLOB (repeatable; default all)")
            ->option_text("GLOB");
    auto* writable = app.add_option("--writable", options.Publish.Writable,
                                    "Accept PREFIX/NAME/set for NAME matching GLOB "
                                    "(repeatable; default none)")
                         ->option_text("GLOB");
    auto* tuning = app.add_option("--tuning", tuningFile,
                                  "Tuning file whose write switches also decide /set of outputs")
                       ->check(CLI::ExistingFile)
                       ->option_text("FILE");
    app.add_option("--qos", options.Qos,
                   "QoS of published values and commands (0, 1 or 2; default 1)")
        ->check(CLI::Range(0, 2))
        ->option_text("N");
    app.add_flag("--no-retain", noRetain, "Publish values not retained");
    auto* deadband = app.add_option("--deadband", options.Publish.Deadband,
                                    "Analog changes smaller than COUNTS wait until the value "
                                    "has held for a second")
                         ->check(CLI::Range(0, 65535))
                         ->option_text("COUNTS");
    auto* minInterval =
        app.add_option("--min-interval", minIntervalMs,
                       "Publish each topic at most once per MS; the last value follows")
            ->check(CLI::Range(0, 3600000))
            ->option_text("MS");
    auto* panel = app.add_option("--panel", options.PanelFile,
                                 "Publish the rack and analog texts of the panel whose program "
                                 "INI is FILE; its tuning file then decides /set of outputs")
                      ->check(CLI::ExistingFile)
                      ->excludes(tuning)
                      ->option_text("FILE");
    app.add_option("--mirror", options.Mirror,
                   "Keep the local registry a copy of the registry published at REMOTE_PREFIX")
        ->option_text("REMOTE_PREFIX")
        ->excludes(publishGlobs)
        ->excludes(writable)
        ->excludes(tuning)
        ->excludes(deadband)
        ->excludes(minInterval)
        ->excludes(panel);
    app.add_option("--stale-after", options.StaleAfterMs,
                   "--mirror: the copy's link goes down when the remote link indicator has not "
                   "changed for MS (500 to 3600000; default 3000)")
        ->check(CLI::Range(500, 3600000))
        ->option_text("MS");
    app.add_option("--client-id", options.Connection.ClientId,
                   "MQTT client identifier (default: random)")
        ->option_text("ID");
    app.add_option("--keepalive", options.Connection.KeepAlive,
                   "Seconds between keep-alive messages; the broker declares the connection "
                   "dead after 1.5 times that (5 to 3600; default 10)")
        ->check(CLI::Range(5, 3600))
        ->option_text("SECONDS");
    broker.AddLogin(true);

    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    const bool mirroring = !options.Mirror.empty();
    const std::string& checkedPrefix = mirroring ? options.Mirror : options.Publish.Prefix;
    if (!ValidPrefix(checkedPrefix)) {
        return tools::UsageError("kvtmqtt", "\"" + Printable(checkedPrefix) +
                                                "\" is no topic prefix (levels without '+', '#' "
                                                "or empty ones)");
    }
    if (mirroring && !options.Connection.Username.empty() &&
        !ValidLoginLevel(options.Connection.Username)) {
        return tools::UsageError("kvtmqtt", "--mirror: the user name \"" +
                                                Printable(options.Connection.Username) +
                                                "\" cannot name a topic level ('/', '+', '#')");
    }
    if (auto exit = broker.Complete("kvtmqtt")) {
        return *exit;
    }
    options.Publish.Qos = options.Qos;
    options.Publish.Retain = !noRetain;
    options.Publish.MinInterval = std::chrono::milliseconds(minIntervalMs);
    if (!tuningFile.empty()) {
        // An unreadable file would read as "writes off" without a word.
        if (const std::string why = WhyUnreadable(tuningFile); !why.empty()) {
            return tools::UsageError("kvtmqtt",
                                     "cannot use the tuning file " + tuningFile + ": " + why);
        }
        options.Publish.OutputWritesAllowed = Global::ReadWriteSwitches(tuningFile).WritesAllowed();
    }
    options.Publish.Instance = RandomId();
    options.Publish.InstanceText = "on " + tools::HostName() + " pid " + std::to_string(getpid());
    // 128 bits: nobody guesses where this run's answers go.
    options.MirrorReplyToken = RandomHex(16);
    if (!mirroring) {
        options.Connection.Will = TWill{options.Publish.Prefix + "/status", "offline"};
    }

    return options;
}

}  // namespace kvtmqtt
