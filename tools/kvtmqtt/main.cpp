// kvtmqtt: the registry on an MQTT broker, published for other machines or mirrored from one.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Global/Switches.h"
#include "KVTSh.h"
#include "TChangeSource.h"
#include "TLog.h"
#include "TMirror.h"
#include "TMqttClient.h"
#include "TPasswordFile.h"
#include "TPayload.h"
#include "TPublisher.h"
#include "tools/common/StopFlag.h"

namespace {

// The exit codes, as --help lists them; scripts and service managers rely on them.
constexpr int ExitUsage = 2;
// Returned when the registry cannot be opened, when the driver lease fails for a reason other than
// being busy, and when the running loop finds the file stale.
constexpr int ExitRegistry = 3;
constexpr int ExitDriverBusy = 4;
constexpr int ExitMqtt = 5;

// Several numbers here repeat values set in code: the ranges come from TRegistryView::Range, the
// mirror's one-second confirmation from the TMirrorOptions built in main, and the exit codes from
// the constants above. Change them together.
constexpr const char* HelpFooter = R"(Publishing (without --mirror):
  PREFIX/NAME      the value of every variable matching --publish, as decimal text; on
                   change, and all of them at every connect to the broker
  PREFIX/status    "online" while kvtmqtt runs; "offline" when it ends or its connection
                   dies (the broker sends its last will), so subscribers know the data is stale
  PREFIX/NAME/set  a decimal payload writes NAME when it matches --writable and the value
                   is in the variable's range (bytes 0..255, analog -32768..32767); outputs
                   (DO_*, KVTSetOutputRelay) also need the writes switched on in --tuning
                   when that is given. Anything else is refused with one log line naming
                   the topic and the reason, and so is a command left retained on the
                   broker when it is delivered again at a connect.

Mirroring (--mirror REMOTE_PREFIX): the local registry becomes a copy of the machine that
publishes REMOTE_PREFIX. KVTConnectStatus is 1 only while the broker is reached,
REMOTE_PREFIX/status is "online" and the remote KVTConnectStatus is 1. A value written
locally (a click on the panel) is sent as REMOTE_PREFIX/NAME/set and the copy then shows what
the remote side publishes; a write it does not confirm within a second, or made while the
link is down, is undone. Received values are never sent back.

While the broker is away nothing is queued: each connect publishes the current state.
Log lines go to standard error. SIGINT, SIGTERM and SIGHUP end it the orderly way.

Exit codes:
  0  ended by a signal
  2  usage (bad option, prefix or password file)
  3  registry unusable or lost (removed, replaced, cut short while in use)
  4  --mirror: another driver already keeps the registry
  5  the MQTT client could not be set up (TLS files, options)

Examples:
  kvtmqtt --prefix plant/line1 --writable 'DO_*' --writable KVTSetOutputRelay
  kvtmqtt --publish 'AI_*' --deadband 20 --min-interval 200
  kvtmqtt --registry /dev/shm/line1-copy --mirror plant/line1
  kvtmqtt --host broker.example --tls-ca ca.crt --username panel --password-file /etc/kvtmqtt/pw
  mosquitto_sub -v -t 'plant/line1/#'
  mosquitto_pub -t plant/line1/DO_003/set -m 1)";

void InstallSignalHandlers() {
    tools::InstallStopSignals();
    signal(SIGPIPE, SIG_IGN);  // a broker that goes away is an error return, not a signal
}

// The buffer starts zeroed and gethostname is told it is one byte shorter, so the last byte stays
// zero and even a cut-off name is terminated.
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

}  // namespace

// Runs in stages: parse and check the options, open the registry, take the driver lease when
// mirroring, build one bridge, then loop until a stop signal or a lost registry. Failures before
// the registry is open return directly; later ones must pass KVTShClose first.
int main(int argc, char** argv) {
    kvtmqtt::TConnectionOptions connection;
    kvtmqtt::TPublishOptions publish;
    std::string registryPath, tuningFile, passwordFile, mirror, panelFile;
    int qos = 1;
    bool noRetain = false;
    int minIntervalMs = 0;
    // Set before parsing so that --prefix simply overwrites it. A default built from an odd host
    // name still has to pass ValidPrefix below.
    publish.Prefix = "omnikvtlink/" + HostName();

    CLI::App app{
        "kvtmqtt - the shared-variable registry on an MQTT broker: published for other\n"
        "machines, commanded through /set topics, or mirrored from another machine."};
    app.name("kvtmqtt");
    app.set_version_flag("--version", std::string("kvtmqtt ") + OMNI_VERSION);
    app.footer(HelpFooter);
    app.add_option("--registry", registryPath, "Registry file to use instead of KVTSH_REGISTRY")
        ->option_text("FILE");
    app.add_option("--host", connection.Host, "Broker host name or address (default localhost)")
        ->option_text("HOST");
    // The option pointer is kept because the number alone cannot tell a port the user gave from
    // the default; see the count() test after parsing.
    auto* port =
        app.add_option("--port", connection.Port, "Broker port (default 1883, 8883 with --tls-ca)")
            ->check(CLI::Range(1, 65535))
            ->option_text("PORT");
    app.add_option("--prefix", publish.Prefix,
                   "Topic prefix of this registry (default omnikvtlink/ + the host name)")
        ->option_text("PREFIX");
    auto* publishGlobs =
        app.add_option("--publish", publish.Publish,
                       "Publish the variables matching GLOB (repeatable; default all)")
            ->option_text("GLOB");
    auto* writable = app.add_option("--writable", publish.Writable,
                                    "Accept PREFIX/NAME/set for NAME matching GLOB "
                                    "(repeatable; default none)")
                         ->option_text("GLOB");
    auto* tuning = app.add_option("--tuning", tuningFile,
                                  "Tuning file whose write switches also decide /set of outputs")
                       ->check(CLI::ExistingFile)
                       ->option_text("FILE");
    app.add_option("--qos", qos, "QoS of published values and commands (0, 1 or 2; default 1)")
        ->check(CLI::Range(0, 2))
        ->option_text("N");
    app.add_flag("--no-retain", noRetain, "Publish values not retained");
    // With --deadband 20 and 1000 last sent, 1015 is held back until it has settled, while 1020 is
    // no longer inside the band and counts as a normal change. The default 0 turns the band off.
    auto* deadband = app.add_option("--deadband", publish.Deadband,
                                    "Analog changes smaller than COUNTS wait until the value "
                                    "has held for a second")
                         ->check(CLI::Range(0, 65535))
                         ->option_text("COUNTS");
    // With 200, a value sent at 0 ms and changed at 50 ms goes out at 200 ms, carrying whatever
    // the variable holds by then.
    auto* minInterval =
        app.add_option("--min-interval", minIntervalMs,
                       "Publish each topic at most once per MS; the last value follows")
            ->check(CLI::Range(0, 3600000))
            ->option_text("MS");
    auto* panel = app.add_option("--panel", panelFile,
                                 "Publish the rack and analog texts of the panel whose program "
                                 "INI is FILE; its tuning file then decides /set of outputs")
                      ->check(CLI::ExistingFile)
                      ->excludes(tuning)
                      ->option_text("FILE");
    // The excluded options configure the publisher alone, so combining them with a mirror is a
    // usage error rather than a setting silently dropped. --prefix and --no-retain are not
    // excluded; they just have no effect on a mirror.
    app.add_option("--mirror", mirror,
                   "Keep the local registry a copy of the registry published at REMOTE_PREFIX")
        ->option_text("REMOTE_PREFIX")
        ->excludes(publishGlobs)
        ->excludes(writable)
        ->excludes(tuning)
        ->excludes(deadband)
        ->excludes(minInterval)
        ->excludes(panel);
    app.add_option("--client-id", connection.ClientId, "MQTT client identifier (default: random)")
        ->option_text("ID");
    app.add_option("--keepalive", connection.KeepAlive,
                   "Seconds between keep-alive messages; the broker declares the connection "
                   "dead after 1.5 times that (5 to 3600; default 10)")
        ->check(CLI::Range(5, 3600))
        ->option_text("SECONDS");
    app.add_option("--username", connection.Username, "User name at the broker")
        ->option_text("NAME");
    app.add_option("--password-file", passwordFile,
                   "File whose first line is the password (never give it on the command line)")
        ->option_text("FILE");
    auto* tlsCa = app.add_option("--tls-ca", connection.TlsCa,
                                 "CA certificate file: connect with TLS and check the broker")
                      ->check(CLI::ExistingFile)
                      ->option_text("FILE");
    auto* tlsCert = app.add_option("--tls-cert", connection.TlsCert,
                                   "Client certificate file (needs --tls-ca and --tls-key)")
                        ->check(CLI::ExistingFile)
                        ->needs(tlsCa)
                        ->option_text("FILE");
    auto* tlsKey =
        app.add_option("--tls-key", connection.TlsKey, "Client key file (needs --tls-cert)")
            ->check(CLI::ExistingFile)
            ->needs(tlsCert)
            ->option_text("FILE");
    // Added afterwards because tlsKey does not exist yet when tlsCert is declared. Certificate and
    // key now require each other, and through the certificate both require --tls-ca.
    tlsCert->needs(tlsKey);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests are ParseErrors too in CLI11, so they must be caught before
        // the general handler, which would turn their exit code 0 into 2.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints; CLI11's own error number is dropped in favour of the
        // documented code.
        app.exit(e);
        return ExitUsage;
    }
    const bool mirroring = !mirror.empty();
    // Checks just the prefix that will be used: REMOTE_PREFIX for a mirror, otherwise the
    // publishing prefix.
    const std::string& checkedPrefix = mirroring ? mirror : publish.Prefix;
    if (!kvtmqtt::ValidPrefix(checkedPrefix)) {
        std::cerr << "kvtmqtt: \"" << kvtmqtt::Printable(checkedPrefix)
                  << "\" is no topic prefix (levels without '+', '#' or empty ones)\n";
        return ExitUsage;
    }
    if (!passwordFile.empty()) {
        const auto password = kvtmqtt::ReadPasswordFile(passwordFile);
        if (!password) {
            std::cerr << "kvtmqtt: cannot read a password from " << passwordFile
                      << " (one line in a regular file of at most 1 KiB)\n";
            return ExitUsage;
        }
        connection.Password = *password;
    }
    // An explicit --port wins even with TLS: --port 1883 --tls-ca ca.crt stays at 1883, while
    // --tls-ca alone moves to 8883.
    if (port->count() == 0 && !connection.TlsCa.empty()) {
        connection.Port = 8883;
    }
    publish.Qos = qos;
    publish.Retain = !noRetain;
    publish.MinInterval = std::chrono::milliseconds(minIntervalMs);
    if (!tuningFile.empty()) {
        // Evaluated once at start, so a later edit of the file takes effect at the next run.
        // Without --tuning the optional stays unset, and the publisher then does not refuse
        // outputs on this ground.
        publish.OutputWritesAllowed = Global::ReadWriteSwitches(tuningFile).WritesAllowed();
    }
    // The topic must equal TPublisher::StatusTopic(), so that the will replaces the "online"
    // published there. It has to be in place before the client is built from this connection. A
    // mirror sets no will, since the remote status topic belongs to the publisher over there.
    if (!mirroring) {
        connection.Will = kvtmqtt::TWill{publish.Prefix + "/status", "offline"};
    }

    // Must come before KVTShOpen, which gets no path argument. The final 1 lets the option
    // override a value inherited from the environment.
    if (!registryPath.empty()) {
        setenv("KVTSH_REGISTRY", registryPath.c_str(), 1);
    }
    InstallSignalHandlers();
    kvtmqtt::TLog log(std::cerr);
    const int32_t opened = KVTShOpen(argv[0]);
    if (opened < 0) {
        // The detailed text is used when KVTShOpenError reports a positive length; otherwise the
        // buffer is not read and the general text for the error code is logged.
        char why[2 * KVTSH_PATH_MAX + 256];
        log.Line(std::string("cannot open the registry: ") +
                 (KVTShOpenError(why, sizeof why) > 0 ? why : KVTShStrError(opened)));
        return ExitRegistry;
    }
    if (mirroring) {
        // The mirror keeps this registry in step: it is its driver, and there is only one.
        const int32_t lease = KVTShAcquireDriver();
        // Taken before any MQTT set-up, so a second driver ends here without having contacted the
        // broker. The registry is already open at this point, hence the close before returning.
        if (lease != 0) {
            log.Line(lease == KVTSH_E_DRIVER_BUSY
                         ? "another driver already keeps this registry in step; a mirror needs "
                           "a registry of its own (--registry)"
                         : std::string("cannot become the registry's driver: ") +
                               KVTShStrError(lease));
            KVTShClose();
            return lease == KVTSH_E_DRIVER_BUSY ? ExitDriverBusy : ExitRegistry;
        }
    }
    int status = EXIT_SUCCESS;
    try {
        // Declared first in the block because the bridge and the panel topics hold references to
        // it; locals are destroyed in reverse order, so it outlives both.
        kvtmqtt::TMqttClient client(connection, log);
        // Guards the bridge, which has no locking of its own in TPublisher. The same mutex is
        // handed to client.Start and taken around OnChanged in the loop below.
        std::mutex lock;
        std::unique_ptr<kvtmqtt::TPanelTopics> panelTopics;  // outlives the publisher that calls it
        std::unique_ptr<kvtmqtt::TBridge> bridge;
        {
            // The inner scope releases the guard before the loop; held any longer, it would make
            // the loop's own lock on the same mutex hang.
            const std::lock_guard guard(lock);
            if (mirroring) {
                bridge = std::make_unique<kvtmqtt::TMirror>(
                    kvtmqtt::TMirrorOptions{mirror, qos, std::chrono::milliseconds(1000)}, client,
                    log);
            } else {
                // Kept as a TPublisher until the panel is attached, then moved into the general
                // bridge pointer. Attaching before client.Start matters: Serve tells the panel
                // about a connection only if FPanel is already set.
                auto publisher = std::make_unique<kvtmqtt::TPublisher>(publish, client, log);
                if (!panelFile.empty()) {
                    // Gets the same prefix, writable globs and QoS as the publisher, so both work
                    // under one set of rules.
                    panelTopics = std::make_unique<kvtmqtt::TPanelTopics>(
                        kvtmqtt::TPanelTopicOptions{panelFile, publish.Prefix, publish.Writable,
                                                    qos},
                        client, log);
                    publisher->AttachPanel(panelTopics.get());
                    panelTopics->StartPasses();
                }
                bridge = std::move(publisher);
            }
        }
        kvtmqtt::TChangeSource changes;
        log.Line(mirroring ? "mirroring " + mirror + " from " + connection.Host + ":" +
                                 std::to_string(connection.Port)
                           : "publishing to " + publish.Prefix + " on " + connection.Host + ":" +
                                 std::to_string(connection.Port));
        // The bridge must be complete by now, because the client may call into it from here on.
        client.Start(*bridge, lock);
        auto nextCheck = kvtmqtt::TClock::now();
        while (!tools::StopRequested) {
            // Waits without the lock, so the client is not kept off the bridge meanwhile. The 50
            // ms limit also paces the timed work: the 250 ms clock and the one-second claim run
            // from these passes even when no variable changes.
            const std::vector<int32_t> changed = changes.Wait(std::chrono::milliseconds(50));
            // Read after the wait, so that due times are compared with the present and not with a
            // moment up to 50 ms old.
            const auto now = kvtmqtt::TClock::now();
            // nextCheck starts at the current time, so the first pass checks at once and later
            // ones about once a second, not at every 50 ms pass.
            if (now >= nextCheck) {
                nextCheck = now + std::chrono::seconds(1);
                // This is the check that ends the program; TPublisher::WatchDriver merely ignores
                // negative states. The break skips OnChanged, so the bridge is not run on a stale
                // registry in this pass, but still goes through client.Stop below.
                if (KVTShDriverState() == KVTSH_E_STALE) {
                    log.Line("the registry file was removed, replaced or cut short");
                    status = ExitRegistry;
                    break;
                }
            }
            const std::lock_guard guard(lock);
            // Called with an empty list too: TPublisher::OnChanged ends in OnTick, which sends
            // pending values, claims and the clock.
            bridge->OnChanged(changed, now);
        }
        // Comes before the block ends, while the bridge, panel topics and mutex that the client
        // uses still exist.
        client.Stop();
        log.Line("ended");
    } catch (const kvtmqtt::TMqttError& e) {
        // By now unwinding has destroyed the bridge and the client, and control continues to the
        // close below.
        log.Line(e.what());
        status = ExitMqtt;
    }
    // Outside the try block on purpose: the bridge and change source are gone by now, so neither
    // can touch the registry after it is closed.
    KVTShClose();
    return status;
}
