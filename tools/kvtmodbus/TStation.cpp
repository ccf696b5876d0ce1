#include "TStation.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "KVTSh.h"
#include "TChangeWait.h"
#include "TLimits.h"
#include "TStationLink.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"

namespace kvtmodbus {

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LastBackoff{2000};
// A refused output is tried again this often while the operator leaves it as it is.
constexpr std::chrono::seconds RefusedRetry{1};

// Names a range by its first and last address: address 10 with count 5 ends in "10-14", a count of
// 1 in "10".
std::string Objects(TTable table, int address, int count) {
    std::string text = std::string(TableName(table)) + " " + std::to_string(address);
    if (count > 1) {
        text += "-" + std::to_string(address + count - 1);
    }
    return text;
}

// libmodbus numbers its exception errors upwards from MODBUS_ENOBASE, so the difference is the
// code the station sent. Callers check IsException first; for another error the number would mean
// nothing.
std::string ExceptionText(int error) {
    return "exception " + std::to_string(error - MODBUS_ENOBASE) + " (" +
           TStationLink::ErrorText(error) + ")";
}

}  // namespace

TStation::TStation(TStationConfig config, tools::TEventLog& log, std::mutex* line,
                   std::unique_ptr<IStationLink> link, TNow now)
    : FConfig(std::move(config)),
      FPlan(TStationPlan::Make(FConfig)),
      FLog(log),
      FLine(line),
      FLinkOwned(link ? std::move(link) : std::make_unique<TStationLink>(FConfig)),
      FLink(*FLinkOwned),
      FNow(std::move(now)),
      FProblems([this](const std::string& text) { Say(text); }),
      FRefusals([this](const std::string& text) { Say(text); }) {
    for (const auto& point : FPlan.Inputs) {
        FInputIds.push_back({tools::TDriverRegistry::Id(point.Variable),
                             tools::TDriverRegistry::Kind(point.Variable)});
    }
    for (const auto& point : FPlan.Outputs) {
        FOutputIds.push_back({tools::TDriverRegistry::Id(point.Variable),
                              tools::TDriverRegistry::Kind(point.Variable)});
    }
    FRaw.assign(FPlan.Inputs.size(), 0);
    FValues.assign(std::max({MaxReadBits, MaxReadRegisters, MaxWriteBits, MaxWriteRegisters}), 0);
    FWritten.assign(FPlan.Outputs.size(), std::nullopt);
    FRefusedOutputs.assign(FPlan.Outputs.size(), std::nullopt);
}

TStation::~TStation() {
    Disconnect(FNow());
}

// With LossAfter 3, PollMs 500 and TimeoutMs 300 the window is 1800 ms.
std::chrono::milliseconds TStation::LossWindow() const {
    return std::chrono::milliseconds(FConfig.LossAfter * FConfig.PollMs + FConfig.TimeoutMs);
}

// FUp alone is not enough: Run changes it between cycles, so while a cycle hangs it would stay
// true. The age of the last completed cycle covers that case.
bool TStation::Live(TClock::time_point now) const {
    return FUp.load() &&
           now - TClock::time_point(TClock::duration(FLastCompleted.load())) <= LossWindow();
}

std::string TStation::Refused() const {
    const std::lock_guard lock(FRefusedMutex);
    return FRefusedText;
}

// Without a shared line the returned lock owns nothing, so callers can hold it the same way in
// both cases.
std::unique_lock<std::mutex> TStation::LockLine() {
    return FLine != nullptr ? std::unique_lock(*FLine) : std::unique_lock<std::mutex>();
}

void TStation::Say(const std::string& text) {
    FLog.Line("[" + FConfig.Name + "] " + text);
}

std::string TStation::OutputName(int point) const {
    const TPoint& output = FPlan.Outputs[static_cast<std::size_t>(point)];
    return Objects(output.Table, output.Address, 1) + " (" + output.Variable + ")";
}

void TStation::Problem(const std::string& doing, int error, TClock::time_point now) {
    std::string text;
    bool keep = TStationLink::IsException(error);
    if (error == TStationLink::EStaleAnswer) {
        // The link drained the stale answers: the connection is in step again. Logged once per
        // minute whatever the request, as the peer's fault and not that of one block.
        FStaleAnswers.fetch_add(1, std::memory_order_relaxed);
        FProblems.Report("stale answer",
                         doing + " failed: " + TStationLink::ErrorText(error) +
                             "; the cycle is dropped, further ones are counted",
                         now);
        return;
    }
    if (keep) {
        text = ExceptionText(error) + " " + doing;
    } else {
        text = doing + " failed: " + TStationLink::ErrorText(error);
        // On a serial line a silent or garbled answer leaves the port usable: drain what is left.
        if (FConfig.IsRtu() && (error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA ||
                                error == EMBMDATA || error == EMBBADSLAVE)) {
            FLink.Flush();
            keep = true;
        }
    }
    if (!keep) {
        Disconnect(now);
        text += "; reconnecting";
    }
    FProblems.Report(text, now);
}

bool TStation::Connect(TClock::time_point now) {
    const int error = FLink.Connect();
    if (error == 0) {
        FWritten.assign(FPlan.Outputs.size(), std::nullopt);
        FRefusedOutputs.assign(FPlan.Outputs.size(), std::nullopt);
        FRefusals.ClearAll();
        UpdateRefused();
        FProblems.Report("connected to " + FConfig.Endpoint(), now);
        return ReadOutputsBack(now);
    }
    FBackoff = FBackoff.count() == 0 ? FirstBackoff : std::min(FBackoff * 2, LastBackoff);
    FNextConnect = now + FBackoff;
    FProblems.Report("cannot connect to " + FConfig.Endpoint() + ": " +
                         TStationLink::ErrorText(error) + "; retrying every " +
                         std::to_string(LastBackoff.count() / 1000) + " s at most",
                     now);
    return false;
}

void TStation::Disconnect(TClock::time_point now) {
    if (FLink.Open()) {
        FLink.Close();
        FBackoff = FBackoff.count() == 0 ? FirstBackoff : std::min(FBackoff * 2, LastBackoff);
        FNextConnect = now + FBackoff;
    }
}

// A restart of the bridge must not pulse outputs that already stand as the registry wants them.
bool TStation::ReadOutputsBack(TClock::time_point now) {
    for (const auto& block : FPlan.OutputReads) {
        FRequests.fetch_add(1, std::memory_order_relaxed);
        const int error = FLink.Read(block.Table, block.Address, block.Count, FValues.data());
        if (TStationLink::IsException(error)) {
            FProblems.Report(ExceptionText(error) + " reading back " +
                                 Objects(block.Table, block.Address, block.Count) +
                                 ": those outputs are written whatever they hold",
                             now);
            continue;
        }
        if (error != 0) {
            Problem("reading back " + Objects(block.Table, block.Address, block.Count), error, now);
            return false;
        }
        for (int i = 0; i < block.Count; ++i) {
            FWritten[static_cast<std::size_t>(block.First + i)] = FValues[i];
        }
    }
    return true;
}

bool TStation::ReadInputs(TClock::time_point now) {
    for (const auto& block : FPlan.Reads) {
        FRequests.fetch_add(1, std::memory_order_relaxed);
        const int error = FLink.Read(block.Table, block.Address, block.Count, FValues.data());
        if (error != 0) {
            Problem("reading " + Objects(block.Table, block.Address, block.Count), error, now);
            return false;
        }
        std::copy_n(FValues.begin(), block.Count, FRaw.begin() + block.First);
    }
    return true;
}

// values covers all outputs in plan order, so the data starts at First while the station is
// addressed by Address.
int TStation::WriteBlock(const TBlock& block, const std::vector<uint16_t>& values) {
    FRequests.fetch_add(1, std::memory_order_relaxed);
    return FLink.Write(block.Table, block.Address, block.Count, values.data() + block.First);
}

// Records what the station now holds and ends a standing refusal. The cause is cleared before the
// reset, which destroys its text.
void TStation::Accepted(int point, uint16_t value) {
    auto& refused = FRefusedOutputs[static_cast<std::size_t>(point)];
    FWritten[static_cast<std::size_t>(point)] = value;
    if (refused) {
        FRefusals.Clear(refused->Cause);
        Say(OutputName(point) + " no longer refused");
        refused.reset();
        UpdateRefused();
    }
}

// Remembers the refused value and when to try it again. FWritten is left as it was, since the
// station did not take the value.
void TStation::Refuse(int point, uint16_t value, int error, TClock::time_point now) {
    auto& refused = FRefusedOutputs[static_cast<std::size_t>(point)];
    const std::string cause = ExceptionText(error) + " writing " + std::to_string(value) + " to " +
                              OutputName(point) +
                              ": retried every second; the other outputs and the inputs go on";
    // The cause contains the value, so refusing 7 after 9 makes a new text, and the old one has to
    // be cleared.
    if (refused && refused->Cause != cause) {
        FRefusals.Clear(refused->Cause);
    }
    FRefusedWrites.fetch_add(1, std::memory_order_relaxed);
    FRefusals.Report(cause, now);
    // Taken before the assignment below. The published list names outputs without their values, so
    // a new value for one already refused does not alter it.
    const bool changed = !refused;
    refused = TRefusal{value, now + RefusedRetry, cause};
    if (changed) {
        UpdateRefused();
    }
}

void TStation::UpdateRefused() {
    std::string text;
    for (std::size_t i = 0; i < FRefusedOutputs.size(); ++i) {
        if (FRefusedOutputs[i]) {
            text += (text.empty() ? "" : ", ") + OutputName(static_cast<int>(i));
        }
    }
    // The text is put together before the lock is taken, so a caller of Refused waits no longer
    // than the move.
    const std::lock_guard lock(FRefusedMutex);
    FRefusedText = std::move(text);
}

bool TStation::WriteOutputs(bool zeros, TClock::time_point now, bool* allWritten) {
    const std::size_t count = FPlan.Outputs.size();
    std::vector<uint16_t> values(count, 0);
    std::vector<bool> due(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (!zeros) {
            values[i] =
                ObjectValue(FPlan.Outputs[i].Table, tools::TDriverRegistry::Read(FOutputIds[i].Id),
                            FOutputIds[i].Kind);
        }
        const auto& refused = FRefusedOutputs[i];
        if (!zeros && refused && FWritten[i] == values[i]) {
            Accepted(static_cast<int>(i), values[i]);  // wanted as it stands again
        }
        due[i] = zeros || (FWritten[i] != values[i] &&
                           !(refused && refused->Value == values[i] && now < refused->Retry));
    }
    bool all = true;
    for (const auto& block : WriteBlocks(FPlan.Outputs, due)) {
        int error = WriteBlock(block, values);
        if (error == 0) {
            for (int i = 0; i < block.Count; ++i) {
                Accepted(block.First + i, values[static_cast<std::size_t>(block.First + i)]);
            }
            continue;
        }
        // An exception to a request of several outputs: find out which of them it refuses.
        for (int i = 0; TStationLink::IsException(error) && i < block.Count; ++i) {
            const TBlock one{block.Table, block.Address + i, 1, block.First + i};
            const uint16_t value = values[static_cast<std::size_t>(one.First)];
            const int single = block.Count == 1 ? error : WriteBlock(one, values);
            if (single == 0) {
                Accepted(one.First, value);
            } else if (TStationLink::IsException(single)) {
                all = false;
                Refuse(one.First, value, single, now);
            } else {
                error = single;
            }
        }
        if (!TStationLink::IsException(error)) {
            Problem("writing " + Objects(block.Table, block.Address, block.Count), error, now);
            return false;
        }
    }
    if (allWritten != nullptr) {
        *allWritten = all;
    }
    return true;
}

bool TStation::StoreInputs(TClock::time_point now) {
    bool all = true;
    for (std::size_t i = 0; i < FRaw.size(); ++i) {
        const auto& point = FPlan.Inputs[i];
        const int32_t value =
            RegistryValue(point.Table, FRaw[i], point.Inverted, FInputIds[i].Kind);
        // Only a change is written, so that the registry's change sequence means something.
        if (tools::TDriverRegistry::Read(FInputIds[i].Id) == value) {
            continue;
        }
        if (const int32_t result = tools::TDriverRegistry::Write(FInputIds[i].Id, value);
            result != 0) {
            const std::string name = tools::TDriverRegistry::Name(FInputIds[i].Id);
            FProblems.Report("refused " + name + " " + std::to_string(result),
                             "the registry refused " + name + "=" + std::to_string(value) + ": " +
                                 KVTShStrError(result),
                             now);
            all = false;
        }
    }
    return all;
}

bool TStation::Cycle(TClock::time_point now) {
    if (!FLink.Open()) {
        if (now < FNextConnect || !Connect(now)) {
            return false;
        }
    }
    if (!ReadInputs(now) || !WriteOutputs(false, now)) {
        return false;
    }
    // Inputs the registry did not take are not shown: the cycle did not bring them to the panel.
    return StoreInputs(now);
}

bool TStation::Poll() {
    const auto window = LossWindow();
    const auto began = FNow();
    bool ok = Cycle(began);
    const auto ended = FNow();
    FCycles.fetch_add(1, std::memory_order_relaxed);
    if (ok && ended - began > window) {
        // Every answer came, but too slowly to call the station live.
        ok = false;
        FProblems.Report("a cycle took longer than " + std::to_string(window.count()) +
                             " ms (LossAfter polls plus TimeoutMs)",
                         ended);
    }
    const auto last = TClock::time_point(TClock::duration(FLastCompleted.load()));
    bool changed = false;
    if (ok) {
        FFailsInRow = 0;
        FBackoff = std::chrono::milliseconds(0);
        FLastCompleted.store(ended.time_since_epoch().count());
        FCompleted.fetch_add(1, std::memory_order_relaxed);
        if (!FUp.exchange(true)) {
            Say("up: every request answered");
            changed = true;
        }
    } else {
        FFailed.fetch_add(1, std::memory_order_relaxed);
        ++FFailsInRow;
        if (FFailsInRow >= FConfig.LossAfter && FUp.exchange(false)) {
            Say("down after " + std::to_string(FFailsInRow) + " failed cycles");
            changed = true;
        } else if (ended - last > window && FUp.exchange(false)) {
            Say("down: no cycle completed for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(ended - last).count()) +
                " ms");
            changed = true;
        }
    }
    FProblems.Flush(ended);
    FRefusals.Flush(ended);
    return changed;
}

void TStation::WriteChanged() {
    if (FLink.Open()) {
        WriteOutputs(false, FNow());
    }
}

void TStation::Finish() {
    if (FConfig.SafeOutputsOnExit && !FPlan.Outputs.empty()) {
        bool all = false;
        Say(!FLink.Open() ? "not connected at the end: the outputs stay as the station holds them"
            : WriteOutputs(true, FNow(), &all) && all
                ? "every output written 0 before the end"
                : "could not write every output 0 before the end");
    }
    FProblems.ClearAll();
    FRefusals.ClearAll();
    Disconnect(FNow());
}

void TStation::Run(const std::atomic<bool>& stop, TChangeWait& wait,
                   const std::function<void()>& onChange) {
    std::vector<int32_t> outputs;
    for (const auto& binding : FOutputIds) {
        outputs.push_back(binding.Id);
    }
    wait.Watch(std::move(outputs));
    const auto period = std::chrono::milliseconds(FConfig.PollMs);
    auto next = FNow();
    while (!stop.load()) {
        bool changed = false;
        {
            const auto line = LockLine();
            changed = Poll();
        }
        if (changed && onChange) {
            onChange();
        }
        // A late cycle skips the missed ones rather than bursting through them.
        next = std::max(next + period, FNow());
        while (wait.WaitUntil(next, stop)) {
            // An output changed between two polls: it need not wait for the next one.
            const auto line = LockLine();
            WriteChanged();
        }
    }
    const auto line = LockLine();
    Finish();
}

}  // namespace kvtmodbus
