// The alarm list (active and shelved, by priority and time), the operators' commands on it
// (acknowledge with a note, shelve with a duration and reason, unshelve) and the journal of a
// range. Each command is one MQTT 5 request whose answer is matched by a random correlation and
// by what was asked; rows are drawn in the page's frame, only those that changed.
"use strict";

(function (Omni) {
  const AnswerWaitMs = 5000; // kvtalarm answers once the journal holds the action
  const QueryWaitMs = 10000;
  const NoteBytes = 500;
  const RowsPerFrame = 150; // a flood is drawn over a few frames, none of them long
  const SendsPerSlice = 25; // "acknowledge all" sends in slices, so the page keeps drawing

  // A pure check, so Node can test it: the answer is to that command about that alarm.
  function Matches(entry, answer) {
    return !!entry && !!answer && typeof answer === "object" && answer.cmd === entry.cmd && (entry.alarm === undefined || answer.alarm === entry.alarm);
  }

  // The request body of a command, or {error} before anything is sent.
  function Body(cmd, alarm, fields) {
    const note = (fields.note || "").trim();
    if (new TextEncoder().encode(note).length > NoteBytes) return { error: "the note is longer than " + NoteBytes + " bytes" };
    if (cmd === "ack" || cmd === "unshelve") return note ? { alarm, note } : { alarm };
    if (cmd === "shelve") {
      const reason = (fields.reason || "").trim();
      if (!reason) return { error: "shelving needs a reason" };
      if (new TextEncoder().encode(reason).length > NoteBytes) return { error: "the reason is longer than " + NoteBytes + " bytes" };
      if (!Number.isInteger(fields.seconds) || fields.seconds < 1) return { error: "shelving needs a duration" };
      return { alarm, seconds: fields.seconds, reason };
    }
    return { error: "unknown command " + cmd };
  }

  // The journal query of a range typed in the page (local times, as the inputs give them).
  function Query(fromMs, toMs) {
    if (!Number.isFinite(fromMs) || !Number.isFinite(toMs)) return { error: "give the range's start and end" };
    if (fromMs > toMs) return { error: "the range ends before it starts" };
    return { from: Math.floor(fromMs), to: Math.ceil(toMs), limit: 1000, newestFirst: true };
  }

  Omni.AlarmList = { Matches, Body, Query, AnswerWaitMs };
  if (typeof window === "undefined") return;

  // ---- In the page ----------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const A = Omni.Alarms;
  const alarms = new Map(); // id -> {alarm, row, cells}
  const sorted = []; // the listed alarms in the list's order
  const dirty = new Set(); // ids whose row must be looked at in the next frame
  const waiting = new Map(); // correlation hex -> {cmd, alarm, timer, done}
  let shelving = null; // the alarm the shelve form is for

  function TimeText(ms) {
    const d = new Date(ms);
    const today = new Date().toDateString() === d.toDateString();
    return today ? d.toLocaleTimeString([], { hour12: false }) : d.toLocaleString([], { hour12: false });
  }

  function Say(text, refused) {
    const el = $("alarm-message");
    el.textContent = text ? new Date().toLocaleTimeString([], { hour12: false }) + " " + text : "";
    el.classList.toggle("refused", !!refused);
  }

  function OnAlarm(id, payload) {
    const known = alarms.get(id);
    if (payload === "") {
      if (known) {
        known.alarm = null;
        dirty.add(id);
      }
      return;
    }
    const alarm = A.Parse(id, payload);
    if (!alarm) return; // a damaged state never replaces the last good one
    if (known) known.alarm = alarm;
    else alarms.set(id, { alarm, row: null, cells: null, at: -1 });
    dirty.add(id);
  }

  function MakeRow(id) {
    const row = document.createElement("tr");
    row.dataset.alarm = id;
    const cells = {};
    for (const name of ["priority", "time", "text", "state", "value", "actions"]) {
      const td = document.createElement("td");
      td.className = name;
      row.append(td);
      cells[name] = td;
    }
    const ack = document.createElement("button");
    ack.type = "button";
    ack.dataset.act = "ack";
    ack.textContent = "Acknowledge";
    const shelve = document.createElement("button");
    shelve.type = "button";
    shelve.dataset.act = "shelve";
    ack.className = shelve.className = "operate";
    cells.actions.append(ack, shelve);
    cells.ack = ack;
    cells.shelve = shelve;
    return { row, cells };
  }

  function Fill(entry) {
    const a = entry.alarm;
    const c = entry.cells;
    entry.row.className = "p" + a.priority + " " + a.state;
    c.priority.textContent = "P" + a.priority;
    c.time.textContent = TimeText(a.since);
    c.text.textContent = a.text;
    c.text.title = a.id + (a.variable ? " · " + a.variable : "");
    c.state.textContent = a.state === "shelved" && a.shelvedUntil ? "shelved until " + TimeText(a.shelvedUntil) + (a.reason ? ": " + a.reason : "") : a.state;
    c.value.textContent = a.value;
    c.ack.hidden = !A.IsWaiting(a);
    c.shelve.dataset.act = a.state === "shelved" ? "unshelve" : "shelve";
    c.shelve.textContent = a.state === "shelved" ? "Unshelve" : "Shelve";
  }

  // The rows that changed since the last frame: each taken out and put back at its place, so a
  // flood of messages costs one pass over what changed, not a rebuild of the list. More than a
  // frame's share waits for the next one (`schedule`).
  function Draw(schedule) {
    if (!dirty.size) return;
    const body = $("alarm-rows");
    let budget = RowsPerFrame;
    for (const id of dirty) {
      if (budget-- <= 0) break;
      dirty.delete(id);
      const entry = alarms.get(id);
      if (!entry) continue;
      if (entry.sortedAs) {
        const at = sorted.indexOf(entry.sortedAs);
        if (at >= 0) sorted.splice(at, 1);
        entry.sortedAs = null;
      }
      if (!entry.alarm || !A.IsListed(entry.alarm)) {
        if (entry.row) entry.row.remove();
        entry.row = null;
        if (!entry.alarm) alarms.delete(id);
        continue;
      }
      if (!entry.row) Object.assign(entry, MakeRow(id));
      Fill(entry);
      const at = A.InsertAt(sorted, entry.alarm);
      sorted.splice(at, 0, entry.alarm);
      entry.sortedAs = entry.alarm;
      const next = sorted[at + 1] ? alarms.get(sorted[at + 1].id).row : null;
      if (entry.row.nextSibling !== next || entry.row.parentNode !== body) body.insertBefore(entry.row, next);
    }
    if (dirty.size && schedule) schedule();
    const waitingCount = sorted.reduce((n, a) => n + (A.IsWaiting(a) ? 1 : 0), 0);
    $("alarm-all").disabled = waitingCount === 0;
    $("alarm-all").textContent = "Acknowledge all shown (" + waitingCount + ")";
    $("alarm-open").textContent = "Alarms (" + sorted.length + ")";
    $("alarm-empty").hidden = sorted.length > 0;
  }

  function Usable(page) {
    if (!Omni.Topics.LoginUsable(page.login)) return "this login cannot send commands";
    if (!page.client || !page.client.connected) return "not connected to the broker";
    return "";
  }

  // One request; `done(answer)` gets the matching answer, or null when none came in time.
  function Request(page, topicEnd, entry, body, waitMs) {
    const why = Usable(page);
    if (why) {
      entry.done(null, why);
      return;
    }
    const correlation = Omni.Topics.RandomBytes(16);
    const key = Omni.Topics.Hex(correlation);
    entry.timer = setTimeout(() => {
      if (waiting.delete(key)) entry.done(null, "no answer from the alarm manager");
    }, waitMs);
    waiting.set(key, entry);
    page.client.publish(
      page.prefix + "/$user/" + page.login + "/" + topicEnd,
      JSON.stringify(body),
      {
        qos: 1,
        properties: {
          responseTopic: Omni.Topics.ReplyTopic(page.prefix, page.login, page.token, true),
          correlationData: correlation,
          messageExpiryInterval: Math.ceil(waitMs / 1000),
        },
      },
      (err, packet) => {
        const code = err ? err.code : packet && packet.reasonCode;
        if (!err && !(code !== undefined && code >= 0x80)) return;
        clearTimeout(entry.timer);
        if (!waiting.delete(key)) return;
        if (code === 135 && topicEnd.startsWith("$alarm/")) page.OnReadOnly();
        entry.done(null, "refused by the broker: " + (err ? err.message : "reason code " + code));
      },
    );
  }

  // An answer on the reply topic: true when it was ours (an alarm command or a journal query).
  function OnAnswer(payload, packet) {
    const data = packet && packet.properties && packet.properties.correlationData;
    if (!data) return false;
    const key = Omni.Topics.Hex(new Uint8Array(data));
    const entry = waiting.get(key);
    if (!entry) return false;
    let answer = null;
    try {
      answer = JSON.parse(payload);
    } catch {
      return true;
    }
    if (!Matches(entry, answer)) return true; // ours by correlation, but not about what we asked
    clearTimeout(entry.timer);
    waiting.delete(key);
    entry.done(answer, "");
    return true;
  }

  // `report(ok, text)` takes the outcome instead of the line above the list.
  function Command(cmd, id, fields, report) {
    const page = Omni.page;
    const entry = alarms.get(id);
    const name = entry && entry.alarm ? entry.alarm.text : id;
    if (page.readOnly) {
      Say(name + ": not sent, this login may only watch", true);
      return;
    }
    const body = Body(cmd, id, fields);
    const tell = report || ((ok, text) => Say(name + ": " + text, !ok));
    if (body.error) {
      tell(false, body.error);
      return;
    }
    const verb = { ack: "acknowledged", shelve: "shelved", unshelve: "unshelved" }[cmd];
    Request(page, "$alarm/" + cmd, {
      cmd,
      alarm: id,
      done: (answer, why) => {
        if (!answer) tell(false, why);
        else if (answer.ok === true) tell(true, verb);
        else tell(false, "refused: " + (typeof answer.reason === "string" ? answer.reason : "no reason given"));
      },
    }, body, AnswerWaitMs);
  }

  // One command per alarm shown that waits; the outcome told once, when every answer is in.
  function AckAll() {
    if (Omni.page.readOnly) {
      Say("not sent, this login may only watch", true);
      return;
    }
    const note = $("alarm-note").value;
    const ids = sorted.filter(A.IsWaiting).map((a) => a.id);
    const tally = { ok: 0, refused: 0, last: "" };
    const report = (ok, text) => {
      if (ok) tally.ok++;
      else {
        tally.refused++;
        tally.last = text;
      }
      if (tally.ok + tally.refused === ids.length)
        Say("acknowledge all: " + tally.ok + " of " + ids.length + " acknowledged" + (tally.refused ? ", " + tally.refused + " not (" + tally.last + ")" : ""), tally.refused > 0);
    };
    let next = 0;
    const slice = () => {
      for (const end = Math.min(next + SendsPerSlice, ids.length); next < end; next++) Command("ack", ids[next], { note }, report);
      if (next < ids.length) setTimeout(slice, 0);
    };
    Say("acknowledging " + ids.length + " alarms", false);
    slice();
  }

  function OpenShelve(id) {
    const entry = alarms.get(id);
    if (!entry || !entry.alarm) return;
    shelving = id;
    $("shelve-what").textContent = "Shelve " + entry.alarm.text;
    $("shelve-reason").value = "";
    $("shelve-form").hidden = false;
    $("shelve-reason").focus();
  }

  function OnRowClick(event) {
    const button = event.target.closest("button[data-act]");
    if (!button) return;
    const id = button.closest("tr").dataset.alarm;
    const act = button.dataset.act;
    if (act === "shelve") OpenShelve(id);
    else Command(act, id, { note: $("alarm-note").value });
  }

  function LocalInput(ms) {
    const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60000);
    return d.toISOString().slice(0, 16);
  }

  function JournalRow(e) {
    const row = document.createElement("tr");
    for (const v of [Number.isFinite(e.time) ? TimeText(e.time) : "", e.kind, e.subject, e.value, e.login, e.text]) {
      const td = document.createElement("td");
      td.textContent = typeof v === "string" ? v : v === undefined || v === null ? "" : String(v);
      row.append(td);
    }
    return row;
  }

  // The range the list offers by itself: the last 8 h up to the moment of asking (and a minute
  // more for another machine's clock), not up to the minute the list was first opened: the
  // fields hold whole minutes only, and a journal asked later would miss what came since.
  let offered = null;
  function OfferRange(now) {
    offered = { from: LocalInput(now - 8 * 3600000), to: LocalInput(now + 60000) };
    $("journal-from").value = offered.from;
    $("journal-to").value = offered.to;
  }

  function AskJournal() {
    const untouched = offered && $("journal-from").value === offered.from && $("journal-to").value === offered.to;
    const now = Date.now();
    if (untouched) OfferRange(now);
    const q = untouched
      ? Query(now - 8 * 3600000, now + 60000)
      : Query(new Date($("journal-from").value).getTime(), new Date($("journal-to").value).getTime());
    if (q.error) {
      Say("Journal: " + q.error, true);
      return;
    }
    $("journal-state").textContent = "asking…";
    Request(Omni.page, "$journal/query", {
      cmd: "$journal/query",
      done: (answer, why) => {
        if (!answer || answer.ok !== true || !Array.isArray(answer.entries)) {
          const reason = answer ? (typeof answer.reason === "string" ? answer.reason : "no reason given") : why;
          $("journal-state").textContent = "not read: " + reason;
          return;
        }
        $("journal-rows").replaceChildren(...answer.entries.filter((e) => e && typeof e === "object").map(JournalRow));
        $("journal-state").textContent = answer.entries.length + " entries" + (answer.more ? ", more in the range: narrow it to see them" : "");
      },
    }, q, QueryWaitMs);
  }

  function Open() {
    const dialog = $("alarms");
    dialog.classList.toggle("readonly", !!Omni.page.readOnly);
    if (!$("journal-from").value) OfferRange(Date.now());
    if (!dialog.open) dialog.showModal();
  }

  // Forgotten at a new connection: the broker sends the retained states again.
  // A command still waiting is told so: its answer, if any, went to the connection before.
  function Reset() {
    const open = [...waiting.values()];
    waiting.clear();
    for (const entry of open) {
      clearTimeout(entry.timer);
      entry.done(null, "the connection to the broker was renewed before the answer came; the list shows what became of it");
    }
    for (const entry of alarms.values()) if (entry.row) entry.row.remove();
    alarms.clear();
    sorted.length = 0;
    dirty.clear();
    dirty.add(""); // so that the next frame redraws the counts
  }

  function Start() {
    $("alarm-open").addEventListener("click", Open);
    $("alarm-text").addEventListener("click", Open);
    $("alarms-close").addEventListener("click", () => $("alarms").close());
    $("alarm-rows").addEventListener("click", OnRowClick);
    $("alarm-all").addEventListener("click", AckAll);
    $("journal-ask").addEventListener("click", AskJournal);
    $("shelve-cancel").addEventListener("click", () => ($("shelve-form").hidden = true));
    $("shelve-form").addEventListener("submit", (event) => {
      event.preventDefault();
      $("shelve-form").hidden = true;
      if (shelving) Command("shelve", shelving, { seconds: Number($("shelve-minutes").value) * 60, reason: $("shelve-reason").value });
    });
  }

  // The role shows on the list as soon as the page knows it.
  function MarkReadOnly() {
    $("alarms").classList.add("readonly");
  }

  Object.assign(Omni.AlarmList, { OnAlarm, OnAnswer, Draw, Reset, MarkReadOnly });
  window.addEventListener("DOMContentLoaded", Start);
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
