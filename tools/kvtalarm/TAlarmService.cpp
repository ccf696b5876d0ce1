#include "TAlarmService.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace kvtalarm {

namespace {

using nlohmann::json;

constexpr size_t LongestText = 500;  // a note or a reason, in bytes

std::string Dump(const json& value) {
    // Texts from files and operators may hold any bytes: never let one stop the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The answer goes only to the sender's own reply subtree, with a token of at least 128 bits.
bool OwnReplyTopic(const std::string& topic, const std::string& prefix, const std::string& login) {
    const std::string base = prefix + "/$user/" + login + "/$reply/";
    if (topic.compare(0, base.size(), base) != 0) {
        return false;
    }
    const std::string token = topic.substr(base.size());
    return token.size() >= 32 && token.size() <= 128 &&
           token.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string NumberText(double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "";
}

}  // namespace

TAlarmService::TAlarmService(TServiceOptions options, TAlarmSet& alarms, TAlarmJournal& journal,
                             IPlantReader& plant, kvtmqtt::IMqttOut& out, kvtmqtt::TMqttLog& log)
    : FOptions(std::move(options)),
      FAlarms(alarms),
      FJournal(journal),
      FPlant(plant),
      FOut(out),
      FLog(log) {}

TMs TAlarmService::Ms(kvtmqtt::TClock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void TAlarmService::Start(TMs now) {
    const int64_t wall = FOptions.WallMs();
    for (const auto& [id, last] : FJournal.LastStates()) {
        if (FAlarms.Find(id) == nullptr) {
            FRemoved.insert(id);  // its rule is gone: its last state must not stay on the broker
            continue;
        }
        TAlarm::TRestored restored{last.State.State, last.State.Active, last.State.Acknowledged,
                                   std::nullopt};
        if (last.State.State == TAlarmState::Shelved) {
            // The shelving's end counts on: a time that passed while we were away has passed.
            restored.ShelvedUntil = now + (last.ShelvedUntilMs.value_or(wall) - wall);
            FShelvedUntil[id] = last.ShelvedUntilMs.value_or(wall);
            FShelveReason[id] = last.ShelveReason;
        }
        FAlarms.Restore(id, restored);
        FSince[id] = last.TimeMs;
    }
    for (const int32_t id : FAlarms.WatchedIds()) {
        FAlarms.SetValue(id, FPlant.Read(id), now);
    }
    FIndikator = FPlant.Read(FOptions.IndikatorId);
    Judge(now);
    for (const auto& entry : FAlarms.Entries()) {
        FDirty.insert(entry->Rule.Id);
    }
    Flush("");
}

void TAlarmService::Judge(TMs now) {
    FAlarms.SetPlant(FPlant.DriverPresent(), FPlant.Read(FOptions.StatusId) == 1, now);
    if (const auto deadline = FAlarms.Deadline(); deadline && *deadline <= now) {
        FAlarms.Tick(now);
    }
}

void TAlarmService::OnChanged(const std::vector<int32_t>& ids, kvtmqtt::TClock::time_point time) {
    const TMs now = Ms(time);
    FJournal.Retry();
    for (const int32_t id : ids) {
        if (id == FOptions.IndikatorId) {
            // A change log that overflowed names every variable: only a new phase is a blink.
            const int32_t phase = FPlant.Read(id);
            if (phase != FIndikator) {
                FIndikator = phase;
                FAlarms.IndikatorChanged(now);
            }
        } else if (id != FOptions.StatusId) {
            FAlarms.SetValue(id, FPlant.Read(id), now);
        }
    }
    Judge(now);
    Flush("");
    PublishDirty();
}

bool TAlarmService::Journal(const std::string& kind, const std::string& subject,
                            const std::string& value, const std::string& login,
                            const std::string& text) {
    store::TJournalEntry entry;
    entry.FTimeMs = FOptions.WallMs();
    entry.FKind = kind;
    entry.FSubject = subject;
    entry.FValue = value;
    entry.FLogin = login;
    entry.FText = text;
    return FJournal.Append(std::move(entry));
}

std::string TAlarmService::ValueText(const TAlarmEntry& entry) const {
    const auto value = entry.Alarm.Value();
    return value ? NumberText(*value) : "";
}

bool TAlarmService::Flush(const std::string& login) {
    const std::vector<TAlarmEvent> events = FAlarms.TakeEvents();
    if (events.empty()) {
        return true;
    }
    // Every transition of the pass in one durable write: with many rules whose conditions come
    // and go, one commit each would cost the most of our time.
    std::vector<store::TJournalEntry> entries;
    entries.reserve(events.size());
    const int64_t wall = FOptions.WallMs();
    for (const TAlarmEvent& event : events) {
        const TAlarmEntry* entry = FAlarms.Find(event.Id);
        if (entry == nullptr) {
            continue;
        }
        store::TJournalEntry& line = entries.emplace_back();
        line.FTimeMs = wall;
        line.FKind = StateKind;
        line.FSubject = event.Id;
        line.FValue = ValueText(*entry);
        line.FLogin = login;
        line.FText = StateText(event.Transition, entry->Alarm.Acknowledged(), event.Cause);
    }
    // Shown only after this returns: PublishDirty follows the write.
    const bool durable = FJournal.Append(std::move(entries));
    for (const TAlarmEvent& event : events) {
        if (FAlarms.Find(event.Id) == nullptr) {
            continue;
        }
        FSince[event.Id] = wall;
        if (event.Transition.From == TAlarmState::Shelved &&
            event.Transition.To != TAlarmState::Shelved) {
            FShelveReason.erase(event.Id);
            FShelvedUntil.erase(event.Id);
        }
        FDirty.insert(event.Id);
        FSummaryDirty = true;
    }
    return durable;
}

void TAlarmService::PublishDirty() {
    if (!FOut.CanSend()) {
        return;  // kept dirty; a reconnect publishes everything anyway
    }
    for (auto it = FRemoved.begin(); it != FRemoved.end() && FOut.CanSend();) {
        FOut.Publish(AlarmTopic(*it), "", FOptions.Qos, true);
        it = FRemoved.erase(it);
    }
    for (auto it = FDirty.begin(); it != FDirty.end() && FOut.CanSend();) {
        if (const TAlarmEntry* entry = FAlarms.Find(*it)) {
            FOut.Publish(AlarmTopic(*it), AlarmJson(*entry), FOptions.Qos, true);
        }
        it = FDirty.erase(it);
    }
    if (FSummaryDirty && FOut.CanSend()) {
        FOut.Publish(SummaryTopic(), SummaryJson(), FOptions.Qos, true);
        FSummaryDirty = false;
    }
}

std::string TAlarmService::AlarmJson(const TAlarmEntry& entry) const {
    const std::string& id = entry.Rule.Id;
    json out{{"id", id},
             {"state", StateName(entry.Alarm.State())},
             {"active", entry.Alarm.Active()},
             {"acknowledged", entry.Alarm.Acknowledged()},
             {"priority", entry.Rule.Priority},
             {"text", entry.Rule.Text}};
    if (!entry.Rule.Variable.empty()) {
        out["variable"] = entry.Rule.Variable;
    }
    const std::string value = ValueText(entry);
    out["value"] = value.empty() ? json(nullptr) : json(value);
    if (const auto since = FSince.find(id); since != FSince.end()) {
        out["since"] = since->second;
    }
    if (entry.Alarm.State() == TAlarmState::Shelved) {
        if (const auto until = FShelvedUntil.find(id); until != FShelvedUntil.end()) {
            out["shelvedUntil"] = until->second;
        }
        if (const auto reason = FShelveReason.find(id); reason != FShelveReason.end()) {
            out["reason"] = reason->second;
        }
    }
    return Dump(out);
}

std::string TAlarmService::SummaryJson() const {
    json byPriority = json::object();
    int unacknowledged = 0;
    int active = 0;
    const TAlarmEntry* top = nullptr;
    int64_t topSince = 0;
    for (const auto& entry : FAlarms.Entries()) {
        const TAlarmState state = entry->Alarm.State();
        const std::string priority = std::to_string(entry->Rule.Priority);
        if (state != TAlarmState::Normal) {
            json& counts = byPriority[priority];
            const std::string name(StateName(state));
            counts[name] = (counts.contains(name) ? counts[name].get<int>() : 0) + 1;
        }
        active += entry->Alarm.Active() && state != TAlarmState::OutOfService ? 1 : 0;
        if (state == TAlarmState::Unacknowledged || state == TAlarmState::ReturnedUnacknowledged) {
            ++unacknowledged;
            const auto since = FSince.find(entry->Rule.Id);
            const int64_t time = since == FSince.end() ? 0 : since->second;
            // The most urgent first, a present condition before one that has gone, and among
            // equals the newest, as a banner shows the latest.
            const auto rank = [](const TAlarmEntry& e) {
                return std::pair(e.Rule.Priority, e.Alarm.Active() ? 0 : 1);
            };
            if (top == nullptr || rank(*entry) < rank(*top) ||
                (rank(*entry) == rank(*top) && time > topSince)) {
                top = entry.get();
                topSince = time;
            }
        }
    }
    json out{{"online", true},
             {"live", FAlarms.Live()},
             {"alarms", FAlarms.Entries().size()},
             {"active", active},
             {"unacknowledged", unacknowledged},
             {"byPriority", byPriority}};
    if (top != nullptr) {
        out["mostSevere"] = json{{"id", top->Rule.Id},
                                 {"priority", top->Rule.Priority},
                                 {"state", StateName(top->Alarm.State())},
                                 {"text", top->Rule.Text},
                                 {"since", topSince}};
    } else {
        out["mostSevere"] = nullptr;
    }
    return Dump(out);
}

void TAlarmService::OnConnected(kvtmqtt::TClock::time_point) {
    FOut.Subscribe(FOptions.Prefix + "/$user/+/$alarm/+", 1);
    FOut.Subscribe(FOptions.Prefix + "/$user/+/$journal/query", 1);
    FOut.Subscribe(FOptions.Prefix + "/$writes", 1);
    // The broker may have lost what it held: everything again.
    for (const auto& entry : FAlarms.Entries()) {
        FDirty.insert(entry->Rule.Id);
    }
    FSummaryDirty = true;
    PublishDirty();
}

void TAlarmService::OnStop() {
    FOut.Publish(SummaryTopic(), OfflineSummary, FOptions.Qos, true);
}

void TAlarmService::OnMessage(const std::string& topic, const std::string& payload, bool retained,
                              kvtmqtt::TClock::time_point time,
                              const kvtmqtt::TResponseInfo& response) {
    if (retained) {
        return;  // a retained command would be carried out again at every connect
    }
    const TMs now = Ms(time);
    if (topic == FOptions.Prefix + "/$writes") {
        Write(payload);
        return;
    }
    // PREFIX/$user/LOGIN/$alarm/CMD, or PREFIX/$user/LOGIN/$journal/query, which viewers may
    // send too. LOGIN is the level the broker's ACL binds to the user: the only login we believe.
    const std::string base = FOptions.Prefix + "/$user/";
    if (topic.compare(0, base.size(), base) != 0) {
        return;
    }
    const size_t loginEnd = topic.find('/', base.size());
    if (loginEnd == std::string::npos || loginEnd == base.size()) {
        return;
    }
    const std::string login = topic.substr(base.size(), loginEnd - base.size());
    const std::string rest = topic.substr(loginEnd + 1);
    std::string command;
    if (rest == "$journal/query") {
        command = rest;
    } else if (rest.starts_with("$alarm/") && rest.find('/', 7) == std::string::npos) {
        command = rest.substr(7);
    } else {
        return;
    }
    std::string alarm;
    try {
        const json request = json::parse(payload);
        if (request.is_object() && request.contains("alarm") && request["alarm"].is_string()) {
            alarm = request["alarm"].get<std::string>();
        }
    } catch (const json::exception&) {
    }
    const TAnswer answer = Command(login, command, payload, now);
    FLog.Line(login + " " + command + (alarm.empty() ? "" : " " + kvtmqtt::Printable(alarm)) +
              ": " + (answer.Ok ? "done" : answer.Reason));
    PublishDirty();
    Answer(login, command, response, alarm, answer);
}

void TAlarmService::Answer(const std::string& login, const std::string& command,
                           const kvtmqtt::TResponseInfo& response, const std::string& alarm,
                           const TAnswer& answer) {
    if (!OwnReplyTopic(response.Topic, FOptions.Prefix, login)) {
        return;  // carried out, not answered: no answer goes where another login could read it
    }
    json out{{"cmd", command}, {"ok", answer.Ok}};
    if (!alarm.empty()) {
        out["alarm"] = alarm;
    }
    if (!answer.Ok) {
        out["reason"] = answer.Reason;
    }
    std::string text = Dump(out);
    if (!answer.Extra.empty()) {
        text.pop_back();
        text += "," + answer.Extra + "}";
    }
    kvtmqtt::TResponseInfo info;
    info.Correlation = response.Correlation;
    FOut.Publish(response.Topic, text, 1, false, info);
}

TAlarmService::TAnswer TAlarmService::Command(const std::string& login, const std::string& command,
                                              const std::string& payload, TMs now) {
    json request;
    try {
        request = json::parse(payload);
    } catch (const json::exception&) {
        return {false, "the payload is not JSON", ""};
    }
    if (!request.is_object()) {
        return {false, "the payload is not a JSON object", ""};
    }
    if (command == "$journal/query") {
        return Query(payload);
    }
    if (command != "ack" && command != "shelve" && command != "unshelve" && command != "note") {
        return {false, "unknown command " + command + " (ack, shelve, unshelve, note)", ""};
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!request.contains(key)) {
            return std::string();
        }
        if (!request[key].is_string()) {
            return std::nullopt;
        }
        return request[key].get<std::string>();
    };
    const auto alarm = text("alarm");
    if (!alarm || alarm->empty()) {
        return {false, "no alarm named (\"alarm\": ID)", ""};
    }
    const TAlarmEntry* entry = FAlarms.Find(*alarm);
    if (entry == nullptr) {
        return {false, "unknown alarm", ""};
    }
    const auto note = text(command == "shelve" ? "reason" : command == "note" ? "text" : "note");
    if (!note) {
        return {false, "the note or reason must be a text", ""};
    }
    if (note->size() > LongestText) {
        return {false,
                "the note or reason is longer than " + std::to_string(LongestText) + " bytes", ""};
    }
    if (FJournal.Pending() > 0 && !FJournal.Retry()) {
        return {false, "the journal cannot be written now; nothing was done", ""};
    }
    const std::string value = ValueText(*entry);
    std::optional<TActionResult> result;
    if (command == "note") {
        if (note->empty()) {
            return {false, "a note needs a text (\"text\")", ""};
        }
        if (!Journal(NoteKind, *alarm, value, login, *note)) {
            return {false, "noted, but the journal entry waits for the store", ""};
        }
        return {true, "", ""};
    }
    bool durable = true;
    if (command == "ack") {
        if (entry->Alarm.State() != TAlarmState::Unacknowledged &&
            entry->Alarm.State() != TAlarmState::ReturnedUnacknowledged &&
            !(entry->Alarm.State() == TAlarmState::Unknown && !entry->Alarm.Acknowledged())) {
            result = FAlarms.Acknowledge(*alarm, now);  // refused: tells why
        } else {
            durable &= Journal(AckKind, *alarm, value, login, *note);
            result = FAlarms.Acknowledge(*alarm, now);
        }
    } else if (command == "shelve") {
        if (note->empty()) {
            return {false, "shelving needs a reason (\"reason\")", ""};
        }
        if (!request.contains("seconds") || !request["seconds"].is_number_integer()) {
            return {false, "shelving needs a duration (\"seconds\": whole seconds)", ""};
        }
        const int64_t seconds = request["seconds"].get<int64_t>();
        const TMs longest = FAlarms.Rules().LongestShelve;
        if (seconds <= 0 || seconds > longest / 1000) {
            return {false,
                    "the duration must lie in 1.." + std::to_string(longest / 1000) + " seconds",
                    ""};
        }
        if (entry->Alarm.State() == TAlarmState::OutOfService) {
            return {false, std::string(ActionText(TActionResult::OutOfService)), ""};
        }
        const int64_t until = FOptions.WallMs() + seconds * 1000;
        durable &= Journal(ShelveKind, *alarm, std::to_string(until), login, *note);
        FShelvedUntil[*alarm] = until;
        FShelveReason[*alarm] = *note;
        result = FAlarms.Shelve(*alarm, now + seconds * 1000, now);
        FDirty.insert(*alarm);
    } else {
        if (entry->Alarm.State() == TAlarmState::Shelved) {
            durable &= Journal(UnshelveKind, *alarm, value, login, *note);
        }
        result = FAlarms.Unshelve(*alarm, now);
    }
    durable &= Flush(login);
    if (*result != TActionResult::Done) {
        return {false, std::string(ActionText(*result)), ""};
    }
    if (!durable) {
        return {false, "done, but the journal entry waits for the store", ""};
    }
    return {true, "", ""};
}

TAlarmService::TAnswer TAlarmService::Query(const std::string& payload) {
    const json request = json::parse(payload);
    store::TJournalRange range;
    try {
        range.FFromMs = request.value("from", int64_t{0});
        range.FToMs = request.value("to", FOptions.WallMs() + 1);
        range.FSubject = request.value("alarm", std::string());
        range.FNewestFirst = request.value("newestFirst", false);
        const int64_t limit = request.value("limit", int64_t{FOptions.QueryLimit});
        range.FLimit = static_cast<uint32_t>(std::clamp<int64_t>(limit, 1, FOptions.QueryLimit));
    } catch (const json::exception&) {
        return {false, "from, to, limit: milliseconds and a count; alarm: a text", ""};
    }
    if (range.FToMs < range.FFromMs) {
        return {false, "the range ends before it begins", ""};
    }
    std::vector<store::TJournalEntry> rows;
    try {
        rows = FJournal.Read(range);
    } catch (const store::EStoreError& e) {
        return {false, std::string("the journal cannot be read: ") + e.what(), ""};
    }
    json entries = json::array();
    for (const auto& row : rows) {
        entries.push_back(json{{"time", row.FTimeMs},
                               {"kind", row.FKind},
                               {"subject", row.FSubject},
                               {"value", row.FValue},
                               {"login", row.FLogin},
                               {"text", row.FText}});
    }
    const bool more = rows.size() == range.FLimit;
    return {true, "", "\"entries\":" + Dump(entries) + ",\"more\":" + (more ? "true" : "false")};
}

void TAlarmService::Write(const std::string& payload) {
    try {
        const json report = json::parse(payload);
        if (!report.is_object() || !report.contains("var") || !report["var"].is_string()) {
            throw std::invalid_argument("no variable");
        }
        std::string value;
        if (report.contains("value")) {
            value = report["value"].is_string() ? report["value"].get<std::string>()
                                                : Dump(report["value"]);
        }
        const bool ok = report.value("ok", false);
        std::string text = ok ? "carried out" : "refused";
        if (report.contains("reason") && report["reason"].is_string()) {
            text += ": " + report["reason"].get<std::string>();
        }
        Journal(WriteKind, report["var"].get<std::string>(), value,
                report.value("login", std::string()), text);
    } catch (const std::exception&) {
        FLog.Line("an output report that is not ours: " + kvtmqtt::Printable(payload));
    }
}

void TAlarmService::Reload(const TRulesResult& result, const std::string& fileName, TMs now) {
    if (!result.Ok()) {
        for (const std::string& error : result.Errors) {
            FLog.Line(error);
        }
        FLog.Line(fileName + " refused whole; the rules before it stay");
        Journal(RulesKind, fileName, "", "", "refused: " + result.Errors.front());
        return;
    }
    std::set<std::string> before;
    for (const auto& entry : FAlarms.Entries()) {
        before.insert(entry->Rule.Id);
    }
    FAlarms.Replace(result.Rules, now);
    for (const int32_t id : FAlarms.WatchedIds()) {
        FAlarms.SetValue(id, FPlant.Read(id), now);  // the new rules may watch new variables
    }
    for (const auto& entry : FAlarms.Entries()) {
        before.erase(entry->Rule.Id);
        FDirty.insert(entry->Rule.Id);
    }
    for (const std::string& gone : before) {
        FRemoved.insert(gone);
        FSince.erase(gone);
    }
    FSummaryDirty = true;
    Journal(RulesKind, fileName, std::to_string(result.Rules.Alarms.size()), "", "taken");
    FLog.Line(fileName + " taken: " + std::to_string(result.Rules.Alarms.size()) + " alarms");
    Judge(now);
    Flush("");
    PublishDirty();
}

}  // namespace kvtalarm
