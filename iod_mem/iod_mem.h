#pragma once

#include <cstdint>

#include "kvtsh/KVTSh.h"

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
uint8_t GetConnectStatus();
uint8_t GetConnectIndikator();
uint8_t GetOutputRelay();
void SetOutputRelay(bool state);  // the relay handshake; it waits through platform::Sleep

}  // namespace iod_mem
