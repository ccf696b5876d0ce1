// The page's pure rules in Node, without a browser: liveness, topics, the rack description's
// checks, answer matching, the role's question and the trend's gaps.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

for (const file of ["liveness.js", "topics.js", "writes.js", "role.js", "trend.js"]) require(path.join(__dirname, "../../web", file));
const { Liveness, Topics, Writes, Role, Trend } = globalThis.Omni;

test("stale= is bounded by the mirror's limits and a non-default value is shown", () => {
  const rows = [
    [null, 3000, ""],
    ["", 3000, ""],
    ["3000", 3000, ""],
    ["10000", 10000, "link time 10000 ms (set by the address)"],
    ["86400000", 3600000, "link time 3600000 ms (stale=86400000 is out of 500 to 3600000)"],
    ["1", 500, "link time 500 ms (stale=1 is out of 500 to 3600000)"],
    ["1e9", 3000, "stale=1e9 ignored: link time 3000 ms"],
    ["-5", 3000, "stale=-5 ignored: link time 3000 ms"],
    ["abc", 3000, "stale=abc ignored: link time 3000 ms"],
  ];
  for (const [text, ms, note] of rows) assert.deepEqual(Liveness.StaleSetting(text), { ms, note }, String(text));
});

test("the rack is live only while every condition holds, on the steady clock", () => {
  const live = { connected: true, status: "online", driver: "ok", indicatorChangedAt: 10000 };
  const values = new Map([["KVTConnectStatus", 1]]);
  const rows = [
    ["all well", {}, values, true, 12000, null],
    ["broker lost", { connected: false }, values, true, 12000, "Broker not reached"],
    ["no description", {}, values, false, 12000, "No rack description from the plant bridge"],
    ["bridge offline", { status: "offline" }, values, true, 12000, "Plant bridge offline"],
    ["bridge not heard", { status: null }, values, true, 12000, "Plant bridge not heard"],
    ["driver gone", { driver: "gone" }, values, true, 12000, "Plant driver gone"],
    ["link not heard", {}, new Map(), true, 12000, "Plant link not heard"],
    ["link down", {}, new Map([["KVTConnectStatus", 0]]), true, 12000, "Plant link down"],
    ["indicator not seen to change", { indicatorChangedAt: null }, values, true, 12000, "Plant link indicator stands still"],
    ["indicator still past the link time", {}, values, true, 13001, "Plant link indicator stands still"],
    ["indicator changed just within", {}, values, true, 13000, null],
    ["no usable change time", { indicatorChangedAt: NaN }, values, true, 12000, "Plant link indicator stands still"],
  ];
  for (const [what, change, v, hasRack, now, reason] of rows)
    assert.equal(Liveness.Reason({ ...live, ...change }, v, hasRack, now, 3000), reason, what);
});

test("a lamp shows unknown without a live value; an output needs the relay too", () => {
  const rows = [
    ["in", 1, undefined, true, "on"],
    ["in", 0, undefined, true, "off"],
    ["in", 1, undefined, false, "unknown"],
    ["in", undefined, 1, true, "unknown"],
    ["out", 1, 1, true, "on"],
    ["out", 1, 0, true, "off"],
    ["out", 0, 1, true, "off"],
    ["out", 1, undefined, true, "unknown"],
    ["wd", 1, undefined, true, "on"],
  ];
  for (const [kind, value, relay, up, state] of rows) assert.equal(Liveness.LampState(kind, value, relay, up), state, [kind, value, relay, up].join());
  assert.notEqual(Liveness.RunLit(400), Liveness.RunLit(900));
  assert.equal(Liveness.RunLit(400), Liveness.RunLit(1400));
});

test("topics are told apart", () => {
  const p = "omnikvtlink/line1/";
  const rows = [
    ["omnikvtlink/line1/DO_005", ["value", "DO_005"]],
    ["omnikvtlink/line1/AI_03/text", ["text", "AI_03"]],
    ["omnikvtlink/line1/$texts/2", ["texts", "2"]],
    ["omnikvtlink/line1/$texts/12", ["other", ""]],
    ["omnikvtlink/line1/$rack", ["$rack", ""]],
    ["omnikvtlink/line1/$clock", ["$clock", ""]],
    ["omnikvtlink/line1/status", ["status", ""]],
    ["omnikvtlink/line1/$reply/ab12", ["reply", ""]],
    ["omnikvtlink/line1/$user/operator1/$reply/ab12", ["reply", ""]],
    ["omnikvtlink/line1/$user/operator1/DO_005/set", ["other", ""]],
    ["omnikvtlink/line1/DO_005/set", ["other", ""]],
    ["omnikvtlink/line1/$writes", ["other", ""]],
    ["omnikvtlink/line2/DO_005", ["foreign", ""]],
    ["omnikvtlink/line10/DO_005", ["foreign", ""]],
  ];
  for (const [topic, kind] of rows) assert.deepEqual(Topics.Kind(p, topic), kind, topic);
});

test("commands and answers go to the login's own topics when the bridge takes them", () => {
  assert.equal(Topics.CommandTopic("pl/a", "operator1", "DO_005", true), "pl/a/$user/operator1/DO_005/set");
  assert.equal(Topics.ReplyTopic("pl/a", "operator1", "00ff", true), "pl/a/$user/operator1/$reply/00ff");
  assert.equal(Topics.CommandTopic("pl/a", "operator1", "DO_005", false), "pl/a/DO_005/set");
  assert.equal(Topics.ReplyTopic("pl/a", "operator1", "00ff", false), "pl/a/$reply/00ff");
  for (const [login, usable] of [["operator1", true], ["", false], ["a/b", false], ["a+", false], ["#", false]])
    assert.equal(Topics.LoginUsable(login), usable, login);
  // 128 random bits, different each time.
  const a = Topics.Hex(Topics.RandomBytes(16));
  assert.match(a, /^[0-9a-f]{32}$/);
  assert.notEqual(a, Topics.Hex(Topics.RandomBytes(16)));
});

test("clock readings and packed texts are checked", () => {
  assert.deepEqual(Topics.ParseClock("abc 1234", "abc"), { instance: "abc", ms: 1234 });
  for (const bad of ["xyz 1234", "abc", "abc -1", "abc 12 3", "abc 1234567890123456"]) assert.equal(Topics.ParseClock(bad, "abc"), null, bad);
  assert.deepEqual(Topics.ParseTexts('["+1.0","-2.5"]'), ["+1.0", "-2.5"]);
  assert.deepEqual(Topics.ParseTexts(""), []);
  for (const bad of ["[1,2]", "{}", "not json", JSON.stringify(new Array(9).fill("1")), JSON.stringify(["x".repeat(40)])])
    assert.equal(Topics.ParseTexts(bad), null, bad);
});

function GoodRack() {
  const at = [11, 60];
  return {
    version: 1, size: [987, 240], lamp: 10, label: [30, 10], footer: [200, 23], titleAt: [5, 20],
    columns: [
      { column: 2, kind: "link", left: 94, width: 46, title: "TEK -1", runAt: [11, 156], connectAt: [24, 156], mediumAt: [2, 156], connectLettersAt: [35, 156] },
      { column: 4, kind: "binary-output", left: 188, width: 46, module: 0, relay: "KVTGetOutputRelay",
        wdAt: [11, 168], wdLettersAt: [2, 170], power5VAt: [11, 156], power5VLettersAt: [2, 158], power24VAt: [24, 156], power24VLettersAt: [35, 158],
        channels: [{ channel: 0, var: "DO_000", name: "Pump", inverted: false, writable: true, at, numberAt: [3, 60] }] },
      { column: 5, kind: "analog-input", left: 235, width: 46, module: 0, texts: "$texts/0", channels: [{ channel: 0, var: "AI_00", name: "", at: [8, 60] }] },
    ],
    writes: { outputs: true, relay: true },
  };
}

test("a damaged rack description is reported and never drawn", () => {
  assert.equal(Topics.ParseRack(JSON.stringify(GoodRack())).rack.relayVar, "KVTGetOutputRelay");
  const damage = [
    ["not JSON", () => "{"],
    ["null", () => "null"],
    ["no columns", (r) => (delete r.columns, r)],
    ["no size", (r) => (delete r.size, r)],
    ["a column outside the rack", (r) => ((r.columns[1].left = 980), r)],
    ["a channel without a place", (r) => (delete r.columns[1].channels[0].at, r)],
    ["a channel's place outside its column", (r) => ((r.columns[1].channels[0].at = [400, 60]), r)],
    ["a variable name with markup", (r) => ((r.columns[1].channels[0].var = '"><img src=x>'), r)],
    ["the same variable twice", (r) => (r.columns[1].channels.push({ ...r.columns[1].channels[0] }), r)],
    ["channels that are no list", (r) => ((r.columns[1].channels = { a: 1 }), r)],
    ["a relay without its lamp", (r) => (delete r.columns[1].wdAt, r)],
    ["a link without its lamps", (r) => (delete r.columns[0].runAt, r)],
    ["a texts topic elsewhere", (r) => ((r.columns[2].texts = "../x"), r)],
  ];
  for (const [what, change] of damage) {
    const damaged = change(GoodRack());
    const parsed = Topics.ParseRack(typeof damaged === "string" ? damaged : JSON.stringify(damaged));
    assert.ok(parsed.error && !parsed.rack, what + ": " + JSON.stringify(parsed).slice(0, 80));
  }
});

test("an answer is believed only for its request and its variable", () => {
  const entry = { var: "DO_005" };
  assert.ok(Writes.Matches(entry, { var: "DO_005", ok: true }));
  assert.ok(!Writes.Matches(entry, { var: "DO_006", ok: false }));
  assert.ok(!Writes.Matches(entry, { ok: false }));
  assert.ok(!Writes.Matches(undefined, { var: "DO_005", ok: true }));
  assert.ok(!Writes.Matches(entry, null));
});

test("seconds without live data are a gap in the trend and an empty value in its CSV", () => {
  const b = new Trend.TTrendBuffer();
  b.Record(1000, 0, "+1.0");
  b.Record(1100, 100, "+1.5");
  b.Gap(1200); // the rack went down
  b.Gap(1300); // once only
  b.Record(5000, 4000, "+2.0");
  b.Record(9000, 8000, "+2.5"); // four seconds without a text: a gap, though nobody said so
  b.Record(9100, 8100, "x"); // no number: not a point
  assert.deepEqual(b.v, [1, 1.5, null, 2, null, 2.5]);
  assert.deepEqual(b.Csv().trim().split("\n"), [
    "time,value",
    "1970-01-01T00:00:01.000Z,+1.0",
    "1970-01-01T00:00:01.100Z,+1.5",
    "1970-01-01T00:00:01.200Z,",
    "1970-01-01T00:00:05.000Z,+2.0",
    "1970-01-01T00:00:05.001Z,",
    "1970-01-01T00:00:09.000Z,+2.5",
  ]);
});

test("the broker's answer to the login's question decides the role, in either form, for the connection that asked only", () => {
  const Ask = (login, loginBound) => {
    const asked = { sent: [], answers: [], role: null };
    asked.client = {
      publish: (topic, payload, options, done) => {
        asked.sent.push([topic, payload, options.qos].join(" "));
        asked.answers.push(done);
      },
    };
    asked.page = { client: asked.client, prefix: "p/q", login, loginBound, OnReadOnly: () => (asked.role = "viewer"), OnOperated: () => (asked.role = "operator") };
    Role.Ask(asked.page, asked.client);
    return asked;
  };
  const granted = [null, { reasonCode: 0 }];
  const refused = [Object.assign(new Error("Not authorized"), { code: 135 }), undefined];
  const own = "p/q/$user/op1/$operate/set  1";
  const plain = "p/q/$operate/set  1";
  // [what, login, login-bound at the start, the broker's answers in turn, role, the form kept];
  // both forms asked at once, the login's own first.
  const rows = [
    ["granted", "op1", true, [granted, refused], "operator", true],
    ["granted, nobody subscribed", "op1", true, [[null, { reasonCode: 16 }], refused], "operator", true],
    ["refused both ways", "op1", true, [refused, refused], "viewer", true],
    ["an ACL of before the login-bound topics", "op1", true, [refused, granted], "operator", false],
    ["one answer of two: nothing decided yet", "op1", true, [refused], null, true],
    ["quota exceeded: tells nothing", "op1", true, [[Object.assign(new Error("Quota exceeded"), { code: 151 }), undefined], refused], null, true],
    ["connection gone: tells nothing", "op1", true, [[new Error("client disconnecting"), undefined], refused], null, true],
  ];
  for (const [what, login, bound, answers, role, kept] of rows) {
    const asked = Ask(login, bound);
    assert.deepEqual(asked.sent, [own, plain], what);
    answers.forEach((answer, i) => asked.answers[i](...answer));
    assert.equal(asked.role, role, what);
    assert.equal(asked.page.loginBound, kept, what);
  }
  // A login that names no topic level has the plain form only.
  const odd = Ask("a/b", false);
  assert.deepEqual(odd.sent, [plain]);
  odd.answers[0](...refused);
  assert.equal(odd.role, "viewer");
  // The answer of a connection since replaced (a new login) is not the new one's role.
  const old = Ask("op1", true);
  old.page.client = { publish: () => {} };
  old.answers.forEach((answer) => answer(...refused));
  assert.equal(old.role, null);
});

test("a command the broker refuses is asked once in the other form, never in one the login cannot name", () => {
  globalThis.document = { getElementById: () => ({ textContent: "", classList: { toggle() {} } }) };
  const own = "p/q/$user/op1/DO_001/set";
  const plain = "p/q/DO_001/set";
  const rows = [
    ["op1", true, [own, plain]],
    ["op1", false, [plain, own]],
    ["a/b", false, [plain]],
  ];
  try {
    for (const [login, loginBound, expected] of rows) {
      const sent = [];
      let readOnly = false;
      const client = {
        connected: true,
        publish: (topic, payload, options, done) => {
          sent.push(topic);
          done(Object.assign(new Error("Not authorized"), { code: 135 }));
        },
      };
      const clock = { instance: "i", ms: 0, at: 0 };
      const page = { prefix: "p/q", login, loginBound, token: "t", client, link: { connected: true, reason: null, instance: "i", clock }, OnReadOnly: () => (readOnly = true), OnOperated() {} };
      Writes.Write(page, "DO_001", 1, "DO_001");
      assert.deepEqual(sent, expected, login + (loginBound ? " login-bound" : " plain"));
      assert.ok(readOnly, login);
      Writes.Reset();
    }
  } finally {
    delete globalThis.document;
  }
});
