#include "TStation.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "TBridgeRegistry.h"
#include "TChangeWait.h"
#include "TLimits.h"
#include "TLog.h"

namespace kvtmodbus {

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LastBackoff{2000};

bool IsException(int error) {
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

std::string Objects(TTable table, int address, int count) {
    std::string text = std::string(TableName(table)) + " " + std::to_string(address);
    if (count > 1) {
        text += "-" + std::to_string(address + count - 1);
    }
    return text;
}

}  // namespace

TStation::TStation(TStationConfig config, TLog& log, std::mutex* line)
    : FConfig(std::move(config)), FPlan(TStationPlan::Make(FConfig)), FLog(log), FLine(line) {
    for (const auto& point : FPlan.Inputs) {
        FInputIds.push_back(
            {TBridgeRegistry::Id(point.Variable), TBridgeRegistry::Kind(point.Variable)});
    }
    for (const auto& point : FPlan.Outputs) {
        FOutputIds.push_back(
            {TBridgeRegistry::Id(point.Variable), TBridgeRegistry::Kind(point.Variable)});
    }
    FRaw.assign(FPlan.Inputs.size(), 0);
    FBitBuffer.assign(std::max(MaxReadBits, MaxWriteBits), 0);
    FRegisterBuffer.assign(std::max(MaxReadRegisters, MaxWriteRegisters), 0);
    FWritten.assign(FPlan.Outputs.size(), std::nullopt);
}

TStation::~TStation() {
    Disconnect();
}

std::unique_lock<std::mutex> TStation::LockLine() {
    return FLine != nullptr ? std::unique_lock(*FLine) : std::unique_lock<std::mutex>();
}

void TStation::Say(const std::string& text) {
    FLog.Line("[" + FConfig.Name + "] " + text);
}

void TStation::Problem(const std::string& doing, int error) {
    std::string text;
    bool keep = IsException(error);
    if (keep) {
        text = "exception " + std::to_string(error - MODBUS_ENOBASE) + " (" +
               modbus_strerror(error) + ") " + doing;
    } else {
        text = doing + " failed: " + modbus_strerror(error);
        // On a serial line a silent or garbled answer leaves the port usable: drain what is left.
        if (FConfig.IsRtu() && (error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA ||
                                error == EMBMDATA)) {
            modbus_flush(FContext);
            keep = true;
        }
    }
    if (!keep) {
        Disconnect();
        text += "; reconnecting";
    }
    if (text == FLastProblem) {
        ++FRepeats;
    } else {
        if (FRepeats > 0) {
            Say("the previous problem repeated " + std::to_string(FRepeats) + " more times");
        }
        FRepeats = 0;
        FLastProblem = text;
        Say(text);
    }
}

bool TStation::Connect() {
    if (FConfig.IsRtu()) {
        FContext = modbus_new_rtu(FConfig.Device.c_str(), FConfig.Baud, FConfig.Parity,
                                  FConfig.DataBits, FConfig.StopBits);
    } else {
        FContext = modbus_new_tcp_pi(FConfig.Host.c_str(), std::to_string(FConfig.Port).c_str());
    }
    int error = errno;
    if (FContext != nullptr) {
        const auto seconds = static_cast<uint32_t>(FConfig.TimeoutMs / 1000);
        const auto micros = static_cast<uint32_t>(FConfig.TimeoutMs % 1000 * 1000);
        modbus_set_response_timeout(FContext, seconds, micros);
        modbus_set_byte_timeout(FContext, seconds, micros);
        if (modbus_set_slave(FContext, FConfig.UnitId) == 0 && modbus_connect(FContext) == 0) {
            FConnected = true;
            FWritten.assign(FPlan.Outputs.size(), std::nullopt);  // everything is due again
            FLastProblem.clear();
            Say("connected to " + FConfig.Endpoint());
            return true;
        }
        error = errno;
        modbus_free(FContext);
        FContext = nullptr;
    }
    FBackoff = FBackoff.count() == 0 ? FirstBackoff : std::min(FBackoff * 2, LastBackoff);
    FNextConnect = TClock::now() + FBackoff;
    const std::string text = "cannot connect to " + FConfig.Endpoint() + ": " +
                             modbus_strerror(error) + "; retrying every " +
                             std::to_string(LastBackoff.count() / 1000) + " s at most";
    if (text != FLastProblem) {
        FLastProblem = text;
        Say(text);
    }
    return false;
}

void TStation::Disconnect() {
    if (FContext != nullptr) {
        modbus_close(FContext);
        modbus_free(FContext);
        FContext = nullptr;
    }
    if (FConnected) {
        FConnected = false;
        FBackoff = FBackoff.count() == 0 ? FirstBackoff : std::min(FBackoff * 2, LastBackoff);
        FNextConnect = TClock::now() + FBackoff;
    }
}

bool TStation::ReadInputs() {
    for (const auto& block : FPlan.Reads) {
        int got = -1;
        FRequests.fetch_add(1, std::memory_order_relaxed);
        switch (block.Table) {
            case TTable::Coil:
                got = modbus_read_bits(FContext, block.Address, block.Count, FBitBuffer.data());
                break;
            case TTable::DiscreteInput:
                got =
                    modbus_read_input_bits(FContext, block.Address, block.Count, FBitBuffer.data());
                break;
            case TTable::InputRegister:
                got = modbus_read_input_registers(FContext, block.Address, block.Count,
                                                  FRegisterBuffer.data());
                break;
            case TTable::HoldingRegister:
                got = modbus_read_registers(FContext, block.Address, block.Count,
                                            FRegisterBuffer.data());
                break;
        }
        if (got != block.Count) {
            Problem("reading " + Objects(block.Table, block.Address, block.Count),
                    got < 0 ? errno : EMBMDATA);
            return false;
        }
        for (int i = 0; i < block.Count; ++i) {
            FRaw[block.First + i] = IsBitTable(block.Table) ? FBitBuffer[i] : FRegisterBuffer[i];
        }
    }
    return true;
}

bool TStation::WriteOutputs(bool zeros) {
    const std::size_t count = FPlan.Outputs.size();
    std::vector<int32_t> values(count, 0);
    std::vector<bool> due(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (!zeros) {
            values[i] = TBridgeRegistry::Read(FOutputIds[i].Id);
        }
        due[i] = zeros || FWritten[i] != values[i];
    }
    for (const auto& block : WriteBlocks(FPlan.Outputs, due)) {
        for (int i = 0; i < block.Count; ++i) {
            const int point = block.First + i;
            const uint16_t value = ObjectValue(block.Table, values[point], FOutputIds[point].Kind);
            FBitBuffer[i] = static_cast<uint8_t>(value);
            FRegisterBuffer[i] = value;
        }
        int done = -1;
        FRequests.fetch_add(1, std::memory_order_relaxed);
        if (block.Table == TTable::Coil) {
            done = block.Count == 1
                       ? modbus_write_bit(FContext, block.Address, FBitBuffer[0])
                       : modbus_write_bits(FContext, block.Address, block.Count, FBitBuffer.data());
        } else {
            done = block.Count == 1
                       ? modbus_write_register(FContext, block.Address, FRegisterBuffer[0])
                       : modbus_write_registers(FContext, block.Address, block.Count,
                                                FRegisterBuffer.data());
        }
        if (done != block.Count) {
            Problem("writing " + Objects(block.Table, block.Address, block.Count),
                    done < 0 ? errno : EMBMDATA);
            return false;
        }
        for (int i = 0; i < block.Count; ++i) {
            FWritten[block.First + i] = values[block.First + i];
        }
    }
    return true;
}

void TStation::StoreInputs() {
    for (std::size_t i = 0; i < FRaw.size(); ++i) {
        const auto& point = FPlan.Inputs[i];
        const int32_t value =
            RegistryValue(point.Table, FRaw[i], point.Inverted, FInputIds[i].Kind);
        // Only a change is written, so that the registry's change sequence means something.
        if (TBridgeRegistry::Read(FInputIds[i].Id) != value) {
            TBridgeRegistry::Write(FInputIds[i].Id, value);
        }
    }
}

bool TStation::Cycle() {
    if (!FConnected) {
        if (TClock::now() < FNextConnect || !Connect()) {
            return false;
        }
    }
    if (!ReadInputs() || !WriteOutputs(false)) {
        return false;
    }
    StoreInputs();
    return true;
}

void TStation::Run(const std::atomic<bool>& stop, TChangeWait& wait, void (*onChange)(void*),
                   void* context) {
    std::vector<int32_t> outputs;
    for (const auto& binding : FOutputIds) {
        outputs.push_back(binding.Id);
    }
    wait.Watch(std::move(outputs));
    const auto period = std::chrono::milliseconds(FConfig.PollMs);
    auto next = TClock::now();
    while (!stop.load()) {
        bool ok = false;
        {
            const auto line = LockLine();
            ok = Cycle();
        }
        FCycles.fetch_add(1, std::memory_order_relaxed);
        if (ok) {
            if (FRepeats > 0) {
                Say("the previous problem repeated " + std::to_string(FRepeats) + " more times");
            }
            FRepeats = 0;
            FLastProblem.clear();
            FFailsInRow = 0;
            FBackoff = std::chrono::milliseconds(0);
            if (!FUp.exchange(true)) {
                Say("up: every request answered");
                onChange(context);
            }
        } else {
            FFailed.fetch_add(1, std::memory_order_relaxed);
            ++FFailsInRow;
            if (FFailsInRow >= FConfig.LossAfter && FUp.exchange(false)) {
                Say("down after " + std::to_string(FFailsInRow) + " failed cycles");
                onChange(context);
            }
        }
        // A late cycle skips the missed ones rather than bursting through them.
        next = std::max(next + period, TClock::now());
        while (wait.WaitUntil(next, stop)) {
            // An output changed between two polls: it need not wait for the next one.
            const auto line = LockLine();
            if (FConnected) {
                WriteOutputs(false);
            }
        }
    }
    const auto line = LockLine();
    if (FConfig.SafeOutputsOnExit && !FPlan.Outputs.empty()) {
        Say(!FConnected          ? "not connected at the end: the outputs stay as the station "
                                   "holds them"
            : WriteOutputs(true) ? "every output written 0 before the end"
                                 : "could not write every output 0 before the end");
    }
    Disconnect();
}

}  // namespace kvtmodbus
