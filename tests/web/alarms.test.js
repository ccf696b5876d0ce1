// The alarm rules of the page in Node: what an alarm state must hold, the list's order, the
// banner and the sound, the commands' bodies and the answers' matching.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

for (const file of ["topics.js", "alarms.js", "alarmlist.js"]) require(path.join(__dirname, "../../web", file));
const { Topics, Alarms, AlarmList } = globalThis.Omni;

const Good = { id: "Tank.T1.Level.H", state: "unacknowledged", active: true, acknowledged: false, priority: 2, text: "Tank T1 level (High)", variable: "AI_00", value: "76.4", since: 1767450000123 };

test("the alarm topics are told apart from the plant's", () => {
  const rows = [
    ["p/$alarms", ["$alarms", ""]],
    ["p/$alarm/Door.D1", ["$alarm", "Door.D1"]],
    ["p/$alarm/a/b", ["other", ""]],
    ["p/$alarmsx", ["other", ""]],
    ["p/$user/op/$reply/00ff", ["reply", ""]],
  ];
  for (const [topic, kind] of rows) assert.deepEqual(Topics.Kind("p/", topic), kind, topic);
});

test("an alarm state is taken only whole and about the alarm of its topic", () => {
  assert.equal(Alarms.Parse(Good.id, JSON.stringify(Good)).value, "76.4");
  assert.equal(Alarms.Parse(Good.id, JSON.stringify({ ...Good, value: null })).value, "");
  const shelved = Alarms.Parse(Good.id, JSON.stringify({ ...Good, state: "shelved", shelvedUntil: 5, reason: "repair" }));
  assert.deepEqual([shelved.shelvedUntil, shelved.reason], [5, "repair"]);
  const bad = [
    ["not json", "{"],
    ["another alarm's", JSON.stringify({ ...Good, id: "Other" })],
    ["unknown state", JSON.stringify({ ...Good, state: "fine" })],
    ["priority 0", JSON.stringify({ ...Good, priority: 0 })],
    ["priority as text", JSON.stringify({ ...Good, priority: "2" })],
    ["no time", JSON.stringify({ ...Good, since: undefined })],
    ["an array", "[]"],
  ];
  for (const [what, payload] of bad) assert.equal(Alarms.Parse(Good.id, payload), null, what);
});

test("the list holds the active and shelved alarms, the most urgent first, the newest first within", () => {
  const a = (id, priority, since, state = "unacknowledged") => ({ id, priority, since, state });
  const all = [a("n", 1, 9, "normal"), a("s", 1, 9, "suppressed"), a("o", 1, 9, "out-of-service"), a("x", 3, 5), a("y", 1, 1, "acknowledged"),
    a("z", 1, 7, "shelved"), a("w", 3, 5, "returned-unacknowledged"), a("u", 4, 99, "unknown"), a("v", 2, 3)];
  const sorted = [];
  for (const alarm of all.filter(Alarms.IsListed)) sorted.splice(Alarms.InsertAt(sorted, alarm), 0, alarm);
  assert.deepEqual(sorted.map((x) => x.id), ["z", "y", "v", "w", "x", "u"]);
  assert.deepEqual(sorted.filter(Alarms.IsWaiting).map((x) => x.id), ["v", "w", "x"]);
});

test("the banner shows the most severe waiting alarm and the counts by priority", () => {
  const t = (ms) => "T" + ms;
  const summary = {
    online: true, live: true,
    byPriority: { 1: { unacknowledged: 1, acknowledged: 2 }, 3: { "returned-unacknowledged": 2, shelved: 1, suppressed: 4 }, 4: { suppressed: 1 } },
    mostSevere: { id: "EStop", priority: 1, state: "unacknowledged", text: "Emergency stop pressed", since: 7 },
  };
  const rows = [
    [null, "none", /no alarm manager/, []],
    [{ online: false }, "offline", /offline; the states shown are the last it knew/, []],
    [summary, "alarm", /^P1 Emergency stop pressed since T7$/, [{ priority: 1, waiting: 1, shown: 3 }, { priority: 3, waiting: 2, shown: 3 }]],
    [{ ...summary, mostSevere: { ...summary.mostSevere, state: "returned-unacknowledged" } }, "alarm", /\(gone\) since T7/, null],
    [{ ...summary, live: false }, "alarm", /not live: alarms not known/, null],
    [{ online: true, live: true, byPriority: {}, mostSevere: null }, "quiet", /^No alarm waits/, []],
    [summary, "offline", /broker is not reached/, [], false],
  ];
  for (const [s, kind, text, counts, connected] of rows) {
    const view = Alarms.Banner(s, t, connected !== false);
    assert.equal(view.kind, kind, JSON.stringify(s));
    assert.match(view.text, text);
    if (counts) assert.deepEqual(view.counts, counts);
  }
});

test("the sound plays while an alarm waits, unless muted, once the browser lets the page play", () => {
  const waits = { online: true, mostSevere: { id: "A", priority: 1 } };
  const rows = [
    [waits, false, true, "on"],
    [waits, true, true, "muted"],
    [waits, false, false, "blocked"],
    [{ online: true, mostSevere: null }, false, true, "off"],
    [{ ...waits, online: false }, false, true, "off"],
    [null, false, true, "off"],
    [waits, false, true, "off", false],
  ];
  for (const [s, muted, unlocked, sound, connected] of rows)
    assert.equal(Alarms.Sound(s, muted, unlocked, connected !== false), sound, JSON.stringify([s, muted, unlocked, connected]));
});

test("commands are checked before they are sent, and only their own answers are believed", () => {
  assert.deepEqual(AlarmList.Body("ack", "A", { note: "  " }), { alarm: "A" });
  assert.deepEqual(AlarmList.Body("ack", "A", { note: " seen " }), { alarm: "A", note: "seen" });
  assert.deepEqual(AlarmList.Body("shelve", "A", { seconds: 3600, reason: "pump out" }), { alarm: "A", seconds: 3600, reason: "pump out" });
  assert.match(AlarmList.Body("shelve", "A", { seconds: 3600, reason: " " }).error, /needs a reason/);
  assert.match(AlarmList.Body("shelve", "A", { seconds: 0, reason: "x" }).error, /duration/);
  assert.match(AlarmList.Body("ack", "A", { note: "ä".repeat(251) }).error, /500 bytes/);
  assert.ok(AlarmList.Matches({ cmd: "ack", alarm: "A" }, { cmd: "ack", alarm: "A", ok: true }));
  assert.ok(!AlarmList.Matches({ cmd: "ack", alarm: "A" }, { cmd: "ack", alarm: "B", ok: true }));
  assert.ok(!AlarmList.Matches({ cmd: "ack", alarm: "A" }, { cmd: "shelve", alarm: "A", ok: true }));
  assert.ok(!AlarmList.Matches({ cmd: "ack", alarm: "A" }, null));
  assert.ok(AlarmList.Matches({ cmd: "$journal/query" }, { cmd: "$journal/query", ok: true, entries: [] }));
  assert.deepEqual(AlarmList.Query(1000.5, 2000.5), { from: 1000, to: 2001, limit: 1000, newestFirst: true });
  assert.match(AlarmList.Query(2000, 1000).error, /ends before it starts/);
  assert.match(AlarmList.Query(NaN, 1000).error, /start and end/);
});
