#pragma once

#include <cstdint>

namespace kvtsim {

// Everything that shapes the simulated plant. Defaults give a lively but readable rack.
struct TPlantConfig {
    uint64_t Seed = 1;           // random toggles, noise and spikes
    int Rate = 50;               // steps per second
    int InputModules = 16;       // binary input modules driven (16 channels each)
    int OutputModules = 16;      // binary output modules (only counted, never written)
    int AnalogModules = 32;      // analog input modules driven (8 channels each)
    double BlinkHz = 1.0;        // full blinks per second of KVTConnectIndikator; 0 keeps it on
    double LinkUpSeconds = 0.0;  // with LinkDownSeconds > 0: the link drops periodically
    double LinkDownSeconds = 0.0;
    double ToggleRate = 0.5;  // mean toggles per second of a randomly toggling input
    int Noise = 40;           // peak analog noise in converter counts
    double SpikeRate = 0.2;   // mean spikes per second of each analog channel
};

}  // namespace kvtsim
