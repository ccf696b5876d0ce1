// The page in an alarm flood: a private plant with kvtalarm holding FLOOD rules on one input, one
// operator page with its alarm list open. Each round raises every flood alarm with one registry
// write, acknowledges all shown with one click, and clears them. Printed (one JSON object, no
// assertion): per phase the time until the page shows the end state, and the page's longest
// frame (the longest gap between animation frames, and Chromium's longest animation frame).
// Usage: node bench/web/web_alarm_bench.js [--flood N] [--rounds R]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { TTestPlant, WaitFor, Sleep, SourceDir } = require("../../tests/web/TestPlant.js");

const args = process.argv.slice(2);
const Option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const Flood = Option("--flood", 500);
const Rounds = Option("--rounds", 5);
const inputModules = Number(/^ZEB-1=(\d+)/m.exec(fs.readFileSync(path.join(SourceDir, "examples/plant/config/Base.ini"), "latin1"))[1]);
const Input = "DI_" + String((inputModules - 1) * 16 + 6).padStart(3, "0");

function Rules() {
  const lines = [];
  for (let i = 0; i < Flood; i++) lines.push("[Flood." + i + "]", "Variable=" + Input, "Priority=" + ((i % 4) + 1), "Text=Flood alarm " + i, "");
  return lines.join("\n");
}

// Runs in the page: every animation frame's gap, and Chromium's long animation frames.
function Watch() {
  window.benchFrames = { maxGap: 0, maxLoaf: 0, last: performance.now(), on: true };
  const f = window.benchFrames;
  const tick = (t) => {
    if (f.on) f.maxGap = Math.max(f.maxGap, t - f.last);
    f.last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) f.maxLoaf = Math.max(f.maxLoaf, e.duration);
    }).observe({ type: "long-animation-frame", buffered: false });
    f.loaf = true;
  } catch {
    f.loaf = false;
  }
}

async function Phase(page, act, done) {
  await page.evaluate(() => Object.assign(window.benchFrames, { maxGap: 0, maxLoaf: 0, last: performance.now() }));
  const start = Date.now();
  await act();
  await WaitFor("the phase's end state", () => page.evaluate(done), 60000, 10);
  const ms = Date.now() - start;
  await Sleep(200); // the frames just after the end state belong to the phase
  const f = await page.evaluate(() => window.benchFrames);
  return { ms, longestFrameGapMs: Math.round(f.maxGap * 10) / 10, longestAnimationFrameMs: f.loaf ? Math.round(f.maxLoaf) : null };
}

async function Main() {
  const plant = new TTestPlant({ alarms: Rules() });
  const result = { flood: Flood, rounds: Rounds, raise: [], ackAll: [], clear: [] };
  try {
    await plant.StartPlant();
    await plant.LaunchBrowser();
    const page = await plant.OpenPage("operator1");
    await page.bringToFront();
    await WaitFor("a quiet banner", async () => (await page.getAttribute("#alarm-banner", "data-kind")) === "quiet", 20000);
    await page.click("#alarm-open");
    await page.evaluate(Watch);
    const listed = (state) => `document.querySelectorAll('#alarm-rows tr.${state}').length === ${Flood}`;
    for (let r = 0; r < Rounds; r++) {
      result.raise.push(await Phase(page, () => plant.Kvt("set", Input + "=1"), listed("unacknowledged")));
      result.ackAll.push(await Phase(page, () => page.click("#alarm-all"), listed("acknowledged")));
      result.clear.push(await Phase(page, () => plant.Kvt("set", Input + "=0"), "document.querySelectorAll('#alarm-rows tr').length === 0"));
    }
    const worst = (list, key) => Math.max(...list.map((p) => p[key]));
    result.worst = {};
    for (const phase of ["raise", "ackAll", "clear"])
      result.worst[phase] = { ms: worst(result[phase], "ms"), longestFrameGapMs: worst(result[phase], "longestFrameGapMs"), longestAnimationFrameMs: worst(result[phase], "longestAnimationFrameMs") };
  } finally {
    await plant.End();
  }
  console.log(JSON.stringify(result, null, 1));
}

Main().catch((e) => {
  console.error(e);
  process.exit(1);
});
