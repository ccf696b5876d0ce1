#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kvtopcua {

// Whether a loosened setting is on: by default only on a loopback listen address.
enum class TSwitch { Auto, On, Off };

// What kvtopcua's command line asks for.
struct TOpcuaOptions {
    std::string Registry;  // empty: KVTSH_REGISTRY
    std::string PanelIni;  // the panel's program INI
    std::string Prefix;    // names the plant object
    std::string Listen = "127.0.0.1";
    uint16_t Port = 4840;
    std::vector<std::string> Writable;  // name globs a write may reach (with the panel's switches)
    std::string UsersFile;              // empty: no user logins
    std::string StateDir;               // certificates: pki/own, pki/trusted, pki/rejected
    TSwitch Anonymous = TSwitch::Auto;
    TSwitch SecurityNone = TSwitch::Auto;
    uint16_t MaxSessions = 50;
    uint32_t MaxMonitoredItems = 20000;
    std::chrono::milliseconds StaleAfter{3000};
    bool Verbose = false;
    bool HashPassword = false;  // read a password on standard input and print its hash
};

// Whether the address only reaches this machine (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& address);
// The switch as it applies to this listen address.
bool SwitchedOn(TSwitch value, const std::string& listen);

}  // namespace kvtopcua
