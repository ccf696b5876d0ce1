#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "KVTSh.h"

namespace iod_mem {

// Identifier bases of the channel-0 variables, resolved once by the start step.
extern int32_t AIBase;
extern int32_t DIBase;
extern int32_t DOBase;

// Module counts from the base file (set by the main form).
extern uint8_t InputModuleCount;
extern uint8_t OutputModuleCount;
extern uint8_t AnalogModuleCount;

void Start();  // open the registry, log "KVTShOpen " + result, resolve the bases
void Stop();   // close the registry, log "KVTShClose " + result

bool WritesAllowed();  // Global::WriteSignalEnable && Global::ExitButtonEnable

// The channel reads run sixteen times a pass: inline, so each is the one library call.
// A fresh, cleared buffer for every read: a read that stores nothing then reads as 0 (off).
inline uint8_t ReadDI(uint8_t channel) {
    unsigned char buffer[4] = {};
    KVTShReadVar(DIBase + channel, buffer);
    return buffer[0];
}
inline uint8_t ReadDO(uint8_t channel) {
    unsigned char buffer[4] = {};
    KVTShReadVar(DOBase + channel, buffer);
    return buffer[0];
}
void SetDO(uint8_t channel);
void ResetDO(uint8_t channel);
inline int32_t ReadAI(uint8_t channel) {
    unsigned char buffer[4] = {};
    KVTShReadVar(AIBase + channel, buffer);
    return static_cast<int16_t>(static_cast<uint16_t>(buffer[0] | buffer[1] << 8));
}
// KVTConnectStatus; 0 also while RegistryDown(), so every reader sees the link down alike.
uint8_t GetConnectStatus();
// The same for the workers that judge whether a pass is needed: they wake together at every
// tick, and the registry's driver state (a library lock and a system call) is then asked once
// for all of them. The answer they share is at most 2 ms old, or, for the workers that come
// while one of them is asking, the one before, at most 40 ms old. Any thread.
uint8_t GetConnectStatusShared();
uint8_t GetConnectIndikator();
uint8_t GetOutputRelay();
void SetOutputRelay(bool state);  // the relay handshake; it waits through platform::Sleep

// The registry's driver and file (RegistryWatch.cpp).
// True while the registry's values are nobody's: the driver that kept them is gone, the file was
// removed, replaced or cut short, or a file re-attached to holds other channel identifiers.
// Any thread.
bool RegistryDown();
// RegistryDown() as asked shortly before by any thread (see GetConnectStatusShared).
bool RegistryDownShared();
// Called by the connection monitor's pass on the GUI thread: once the registry file is lost,
// tries at most once a second to attach to the file then at the registry path; logs the loss,
// the re-attachment and each new reason it fails.
void WatchRegistry(std::chrono::steady_clock::time_point now);
// A KVTSH_DRIVER_* state, or a negative error when no usable registry is open.
int32_t DriverState();
// Why the last open of the registry failed with result: the file and the cause; after an open
// that succeeded read-only, why writing is refused; else empty.
std::string OpenErrorText(int32_t result);

}  // namespace iod_mem
