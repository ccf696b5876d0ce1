#pragma once

#include <string>
#include <string_view>

// The invariants the fuzz targets check. Each takes the fuzzer's bytes and returns an empty text
// when they all hold, otherwise what broke. The fuzzers abort on a broken invariant; the normal
// tests replay the seed corpus and every saved crash input through the same checks.
namespace fuzz {

// Coefficient text: parse -> format -> parse gives the same value and text; the value agrees
// with glibc's exact strtold; the syntax agrees with strtold's on the common alphabet. The first
// ten bytes are also taken as a long double whose 18-digit form must match printf's.
std::string CheckCoefficientText(std::string_view data);

// Every read operation of the INI layer on arbitrary file bytes.
std::string CheckIniReader(std::string_view data);

// Arbitrary file, then one write: the written value reads back and every other key is unchanged;
// a refused write leaves the file byte for byte as it was.
std::string CheckIniWriter(std::string_view data);

// KVTShOpen on arbitrary registry file bytes: a refused file stays as it was; an accepted one
// has sound variables that can be found by name, written and read back, and then closes.
std::string CheckRegistryOpen(std::string_view data);

// One Modbus TCP client's byte stream through the server's framing and request decoder: every
// frame is the bytes received, as long as its header says, and every accepted request stays
// within the frame and the protocol's limits.
std::string CheckServerRequest(std::string_view data);

// A Modbus bridge configuration file read whole: errors name the file; an accepted map has one
// link per station, objects and channels within their ranges and the variables it would make.
std::string CheckModbusMap(std::string_view data);

// The MQTT value payload, topic prefix and topic name parsers against their own definitions.
std::string CheckMqttPayload(std::string_view data);

// A mirror fed messages, connects and local writes: what it receives is kept and never sent
// on, and the link indicator is never on while the status reads down.
std::string CheckMirrorMessages(std::string_view data);

}  // namespace fuzz
