#pragma once

#include <cstdint>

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

uint8_t ReadDI(uint8_t channel);
uint8_t ReadDO(uint8_t channel);
void SetDO(uint8_t channel);
void ResetDO(uint8_t channel);
int32_t ReadAI(uint8_t channel);
uint8_t GetConnectStatus();
uint8_t GetConnectIndikator();
uint8_t GetOutputRelay();
void SetOutputRelay(bool state);  // the relay handshake; it waits through platform::Sleep

}  // namespace iod_mem
