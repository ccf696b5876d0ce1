// The trend's past in Node, without a browser: the historian's answer checked against the
// request, the live tail as buckets, the two joined, gaps kept as gaps, the CSV, and the query's
// answer matching (an older request's answer is dropped).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

for (const file of ["topics.js", "trend.js", "history.js"]) require(path.join(__dirname, "../../web", file));
const { History, Topics } = globalThis.Omni;

const asked = { vars: ["AI_00", "AI_01"], fromMs: 1000, toMs: 11000 };

function Answer(overrides = {}) {
  return {
    ok: true,
    bucket_ms: 1000,
    series: [
      { var: "AI_00", buckets: [[1000, 1, 3, 2, 3, 4, 0], [2000, 3, 3, 3, 3, 1, 0], [6000, 5, 6, 5.5, 6, 2, 1]] },
      { var: "AI_01", buckets: [[1000, 7, 7, 7, 7, 1, 0]] },
    ],
    gaps: [{ from: 2500, to: 5500, reason: "link down" }],
    ...overrides,
  };
}

test("the historian's answer is believed only for the variables and range asked", () => {
  const good = History.ParseAnswer(asked, Answer());
  assert.equal(good.bucketMs, 1000);
  assert.deepEqual(good.series.get("AI_01"), [[1000, 7, 7, 7, 7, 1, 0]]);
  assert.deepEqual(good.gaps, [{ from: 2500, to: 5500, reason: "link down" }]);
  assert.equal(good.originMs, 1000);
  // Read from aggregates, the buckets are aligned to them and may start before the range.
  const aligned = History.ParseAnswer(asked, Answer({ series: [{ var: "AI_00", buckets: [[400, 1, 1, 1, 1, 1, 0]] }, { var: "AI_01", buckets: [] }] }));
  assert.equal(aligned.originMs, 400);
  const one = (buckets) => [{ var: "AI_00", buckets }, { var: "AI_01", buckets: [] }];
  const rows = [
    [{ ok: false, reason: "unknown variable AI_09" }, "unknown variable AI_09"],
    [{ ok: false }, "refused without a reason"],
    [Answer({ series: [Answer().series[1], Answer().series[0]] }), "the historian answered other variables"],
    [Answer({ series: [Answer().series[0]] }), "the historian answered other variables"],
    [Answer({ bucket_ms: 0 }), "the historian's answer has no bucket width"],
    [Answer({ series: one([[0, 1, 1, 1, 1, 1, 0]]) }), "the historian's answer has a damaged bucket"],
    [Answer({ series: one([[11000, 1, 1, 1, 1, 1, 0]]) }), "the historian's answer has a damaged bucket"],
    [Answer({ series: one([[2000, 1, 1, 1, 1, 1, 0], [2000, 1, 1, 1, 1, 1, 0]]) }), "the historian's answer has a damaged bucket"],
    [Answer({ series: one([[2000, 1, null, 1, 1, 1, 0]]) }), "the historian's answer has a damaged bucket"],
    [Answer({ series: one([[2000, 1, 1, 1, 1, 0, 0]]) }), "the historian's answer has a damaged bucket"],
    [Answer({ gaps: [{ from: "x", to: null }] }), "the historian's answer has a damaged gap"],
    [null, "the historian's answer is not an object"],
  ];
  for (const [answer, error] of rows) assert.deepEqual(History.ParseAnswer(asked, answer), { error }, JSON.stringify(answer));
});

test("the live tail becomes buckets on the history's grid, cut where the page had no data", () => {
  // Seconds: two points in bucket 10000, a gap (null) inside bucket 11000, points after it in
  // the same bucket move on to 12000; a point before `since` is left to the history.
  const t = [9.5, 10.1, 10.6, 11.1, 11.2, 11.7, 12.4, 14.0];
  const v = [99, 1, 3, 5, null, 7, 8, null];
  const tail = History.BucketTail(t, v, 1000, 1000, 10000);
  assert.deepEqual(tail.rows, [
    [10000, 1, 3, 2, 3, 2, 0],
    [11000, 5, 5, 5, 5, 1, 0],
    [12000, 7, 8, 7.5, 8, 2, 1],
  ]);
  assert.deepEqual(History.BucketTail(t, v, 1000, 1000, 10000, 11000).rows, [[10000, 1, 3, 2, 3, 2, 0]], "cut at the range's end");
  assert.deepEqual(tail.gaps, [
    { from: 11200, to: 11700, reason: History.NotLiveHere },
    { from: 14000, to: null, reason: History.NotLiveHere },
  ]);
});

test("the tail joins the history: a shared bucket is merged, a gap between them stays a gap", () => {
  const history = [[1000, 1, 3, 2, 3, 4, 0], [9000, 4, 4, 4, 4, 2, 0]];
  const tail = { rows: [[9000, 6, 6, 6, 6, 2, 0], [10000, 5, 5, 5, 5, 1, 0]], gaps: [] };
  assert.deepEqual(History.AppendTail(history, [], tail, 1000), [
    [1000, 1, 3, 2, 3, 4, 0],
    [9000, 4, 6, 5, 6, 4, 0],
    [10000, 5, 5, 5, 5, 1, 0],
  ]);
  assert.deepEqual(history[1], [9000, 4, 4, 4, 4, 2, 0], "the answer is left as it came");
  // The historian knows the plant went down after its last bucket (a gap that lasts): the tail
  // starts after a gap, one bucket on, with what followed in that bucket.
  const down = [{ from: 9500, to: null, reason: "driver gone" }];
  assert.deepEqual(History.AppendTail(history, down, tail, 1000).slice(1), [
    [9000, 4, 4, 4, 4, 2, 0],
    [10000, 5, 6, 17 / 3, 5, 3, 1],
  ]);
  // An older gap, already before the last bucket, does not cut the line to the tail.
  assert.equal(History.AppendTail(history, [{ from: 2000, to: 8000, reason: "link down" }], tail, 1000)[1][6], 0);
});

test("the chart's columns: a gap is a null, another channel's missing point undefined", () => {
  const parsed = History.ParseAnswer(asked, Answer());
  const [x, mean0, min0, max0, mean1] = History.Table(asked.vars, parsed.series, parsed.bucketMs);
  assert.deepEqual(x, [1, 2, 5.5, 6]);
  assert.deepEqual(mean0, [2, 3, null, 5.5]);
  assert.deepEqual(min0, [1, 3, null, 5]);
  assert.deepEqual(max0, [3, 3, null, 6]);
  assert.deepEqual(mean1, [7, undefined, undefined, undefined]);
});

test("the CSV of what is shown parses, as kvt history writes it, gaps among the buckets", () => {
  const rows = new Map([["AI_00", [[1000, 1, 3, 2, 3, 4, 0], [6000, 5, 6, 5.5, 6, 2, 1]]]]);
  const csv = History.Csv(["AI_00"], rows, [{ from: 2500, to: 5500, reason: "down, \"hard\"" }, { from: 7000, to: null, reason: "link down" }]);
  assert.deepEqual(csv.trim().split("\n"), [
    "time,variable,min,max,mean,last,count,gap,gap_end",
    "1970-01-01T00:00:01.000Z,AI_00,1,3,2,3,4,,",
    '1970-01-01T00:00:02.500Z,AI_00,,,,,0,"down, ""hard""",1970-01-01T00:00:05.500Z',
    "1970-01-01T00:00:06.000Z,AI_00,5,6,5.5,6,2,,",
    "1970-01-01T00:00:07.000Z,AI_00,,,,,0,link down,",
  ]);
});

test("a range is checked before it is asked", () => {
  assert.deepEqual(History.Window({ ms: 3600000 }, 5000000), { fromMs: 1400000, toMs: 5000000, endMs: 5000000, live: true });
  assert.deepEqual(History.Window({ fromMs: 0, toMs: 1000 }, 5000), { fromMs: 0, toMs: 1000, endMs: 1000, live: false });
  // Ending later than now: the historian is asked up to now, the live tail goes on to the end.
  assert.deepEqual(History.Window({ fromMs: 0, toMs: 9000 }, 5000), { fromMs: 0, toMs: 5000, endMs: 9000, live: true });
  for (const range of [{ fromMs: 1000, toMs: 1000 }, { fromMs: NaN, toMs: 1000 }, { fromMs: 0, toMs: 401 * 86400000 }])
    assert.ok(History.Window(range, 0).error, JSON.stringify(range));
});

test("the query goes to the login's topic; only the newest request's answer is believed", () => {
  const sent = [];
  const page = {
    prefix: "omnikvtlink/p1",
    login: "viewer1",
    token: "ab".repeat(16),
    client: { connected: true, publish: (topic, body, options) => sent.push({ topic, body: JSON.parse(body), options }) },
  };
  let changes = 0;
  History.Ask(page, ["AI_00"], { ms: 3600000 }, 800, () => changes++);
  History.Ask(page, ["AI_00"], { ms: 86400000 }, 800, () => changes++);
  assert.equal(sent.length, 2);
  assert.equal(sent[0].topic, "omnikvtlink/p1/$user/viewer1/$history/query");
  assert.equal(sent[0].options.properties.responseTopic, "omnikvtlink/p1/$user/viewer1/$reply/" + page.token);
  assert.equal(sent[1].body.to - sent[1].body.from, 86400000);
  assert.equal(sent[1].body.points, 800);
  const reply = (request, answer) =>
    History.OnAnswer(JSON.stringify(answer), { properties: { correlationData: Buffer.from(request.options.properties.correlationData) } });
  const hour = { ok: true, bucket_ms: 4500, series: [{ var: "AI_00", buckets: [[sent[1].body.from + 1, 1, 1, 1, 1, 1, 0]] }], gaps: [] };
  assert.equal(reply(sent[0], hour), false, "the older request's answer is not ours any more");
  assert.equal(History.Data(["AI_00"], new Map()).length, 4);
  assert.deepEqual(History.Data(["AI_00"], new Map())[0], [], "nothing believed yet");
  assert.equal(reply(sent[1], hour), true);
  assert.deepEqual(History.Data(["AI_00"], new Map())[1], [1]);
  // A relative range slides: the page's points after the answer keep being appended.
  const later = new Map([["AI_00", { t: [(sent[1].body.to + 3600000) / 1000], v: [3] }]]);
  assert.deepEqual(History.Data(["AI_00"], later)[1], [1, 3]);
  assert.equal(History.Note(), "");
  // A second answer with the same correlation is not believed again.
  assert.equal(reply(sent[1], hour), false);
  History.Reset();
  assert.ok(changes >= 2);
  assert.ok(Topics.LoginUsable(page.login));
});
