// The page's alarms in a real browser against a private plant with kvtalarm and rules of this
// test's own: one table of scenarios, run in order (each leaves the plant as the next expects).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { TTestPlant, RunRows, WaitFor, SourceDir } = require("./TestPlant.js");

const FloodSize = 500;
// The last input module has no simulated signals (TestPlant gives kvtsim one module fewer).
const inputModules = Number(/^ZEB-1=(\d+)/m.exec(fs.readFileSync(path.join(SourceDir, "examples/plant/config/Base.ini"), "latin1"))[1]);
const Input = (n) => "DI_" + String((inputModules - 1) * 16 + n).padStart(3, "0");
const [Raised, Shelved, Flood] = [Input(4), Input(5), Input(6)];

function Rules() {
  const lines = ["[General]", "LongestShelveMinutes=480", "",
    "[Test.Raised]", "Variable=" + Raised, "Priority=2", "Text=Test input raised", "",
    "[Test.Shelved]", "Variable=" + Shelved, "Priority=3", "Text=Test input to shelve", ""];
  for (let i = 0; i < FloodSize; i++) lines.push("[Flood." + String(i).padStart(3, "0") + "]", "Variable=" + Flood, "Priority=" + ((i % 4) + 1), "Text=Flood " + i, "");
  return lines.join("\n");
}

const plant = new TTestPlant({ alarms: Rules() });
const ctx = {};

function Assert(condition, message) {
  if (!condition) throw new Error(message);
}

async function Front(page) {
  await page.bringToFront();
  return page;
}

const Banner = (page) => page.evaluate(() => {
  const b = document.getElementById("alarm-banner");
  return { kind: b.dataset.kind, sound: b.dataset.sound, text: document.getElementById("alarm-text").textContent,
    counts: document.getElementById("alarm-counts").textContent, audio: Omni.Alarms.SoundState().context };
});

const RowClass = (page, id) => page.evaluate((i) => {
  const row = document.querySelector('#alarm-rows tr[data-alarm="' + i + '"]');
  return row ? row.className : "";
}, id);

async function WaitBanner(page, what, check) {
  return WaitFor(what, async () => {
    const b = await Banner(page);
    return check(b) ? b : null;
  }).catch(async (e) => {
    throw new Error(e.message + "; banner " + JSON.stringify(await Banner(page)));
  });
}

async function WaitRow(page, id, state) {
  await WaitFor(id + " " + state + " in the list", async () => (await RowClass(page, id)).split(" ").includes(state)).catch(async (e) => {
    throw new Error(e.message + "; row class " + (await RowClass(page, id)));
  });
}

async function OpenList(page) {
  if (!(await page.evaluate(() => document.getElementById("alarms").open))) await page.click("#alarm-open");
}

async function CloseList(page) {
  if (await page.evaluate(() => document.getElementById("alarms").open)) await page.click("#alarms-close");
}

const Rows = [
  [
    "the banner: quiet once the alarm manager runs, then the raised alarm with its priority, and its sound",
    async () => {
      ctx.operator = await plant.OpenPage("operator1");
      const page = await Front(ctx.operator);
      await WaitBanner(page, "a quiet banner", (b) => b.kind === "quiet");
      plant.Kvt("set", Raised + "=1");
      const b = await WaitBanner(page, "the alarm in the banner", (b) => b.kind === "alarm");
      Assert(/^P2 Test input raised since /.test(b.text), "banner text: " + b.text);
      Assert(b.counts.includes("P2 1/1"), "counts: " + b.counts);
      // The login's click was the gesture that lets the page play.
      await WaitBanner(page, "the sound on", (b) => b.sound === "on" && b.audio === "running");
    },
  ],
  [
    "the mute: shown as muted and kept for this page, the sound back when unmuted",
    async () => {
      const page = await Front(ctx.operator);
      await page.click("#alarm-mute");
      await WaitBanner(page, "the sound muted", (b) => b.sound === "muted");
      const shown = await page.evaluate(() => [document.getElementById("alarm-mute").textContent, document.getElementById("alarm-mute").getAttribute("aria-pressed"),
        sessionStorage.getItem("omnikvtlink.alarmsMuted")]);
      Assert(shown[0] === "Muted" && shown[1] === "true" && shown[2] === "1", "mute shown/kept: " + shown);
      await page.click("#alarm-mute");
      await WaitBanner(page, "the sound on again", (b) => b.sound === "on");
    },
  ],
  [
    "acknowledge with a note: the list shows it acknowledged, the banner quiet, the sound stops",
    async () => {
      const page = await Front(ctx.operator);
      await OpenList(page);
      await WaitRow(page, "Test.Raised", "unacknowledged");
      await page.fill("#alarm-note", "seen by the test");
      await page.click('#alarm-rows tr[data-alarm="Test.Raised"] button[data-act="ack"]');
      await WaitRow(page, "Test.Raised", "acknowledged");
      await WaitBanner(page, "the banner quiet, the sound off", (b) => b.kind === "quiet" && b.sound === "off");
      // The answer and the new state travel separately: either may come first.
      await WaitFor("the answer in the list's line", async () => /Test input raised: acknowledged$/.test(await page.textContent("#alarm-message")));
      // A second acknowledgement is not offered: nothing waits.
      Assert(await page.isHidden('#alarm-rows tr[data-alarm="Test.Raised"] button[data-act="ack"]'), "ack still offered");
    },
  ],
  [
    "shelve with a duration and a reason, then unshelve",
    async () => {
      const page = await Front(ctx.operator);
      plant.Kvt("set", Shelved + "=1");
      await WaitRow(page, "Test.Shelved", "unacknowledged");
      await page.click('#alarm-rows tr[data-alarm="Test.Shelved"] button[data-act="shelve"]');
      await page.selectOption("#shelve-minutes", "15");
      await page.fill("#shelve-reason", "sensor under repair");
      await page.click("#shelve-yes");
      await WaitRow(page, "Test.Shelved", "shelved");
      const state = await page.textContent('#alarm-rows tr[data-alarm="Test.Shelved"] td.state');
      Assert(/^shelved until .*: sensor under repair$/.test(state), "state: " + state);
      await WaitBanner(page, "the banner quiet", (b) => b.kind === "quiet");
      await page.click('#alarm-rows tr[data-alarm="Test.Shelved"] button[data-act="unshelve"]');
      await WaitRow(page, "Test.Shelved", "unacknowledged");
      await WaitBanner(page, "the unshelved alarm in the banner", (b) => b.kind === "alarm" && b.text.includes("Test input to shelve"));
    },
  ],
  [
    "the journal of a range: the acknowledgement and the shelving with the login and their texts",
    async () => {
      const page = await Front(ctx.operator);
      await page.click("#journal summary");
      await page.click("#journal-ask");
      await WaitFor("the journal's answer", async () => /entries/.test(await page.textContent("#journal-state")));
      const rows = await page.$$eval("#journal-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
      const has = (kind, subject, text) => rows.some((r) => r[1] === kind && r[2] === subject && r[4] === "operator1" && r[5] === text);
      Assert(has("ack", "Test.Raised", "seen by the test"), "no ack in " + JSON.stringify(rows.slice(0, 8)));
      Assert(has("shelve", "Test.Shelved", "sensor under repair"), "no shelve in " + JSON.stringify(rows.slice(0, 8)));
      Assert(rows.some((r) => r[1] === "unshelve" && r[2] === "Test.Shelved"), "no unshelve");
    },
  ],
  [
    "a viewer sees the list, is offered no commands, and a command forced anyway is refused by the broker",
    async () => {
      await CloseList(ctx.operator);
      ctx.viewer = await plant.OpenPage("viewer1");
      const page = await Front(ctx.viewer);
      await WaitBanner(page, "the alarm in the viewer's banner", (b) => b.kind === "alarm");
      await OpenList(page);
      await WaitRow(page, "Test.Shelved", "unacknowledged");
      const ack = '#alarm-rows tr[data-alarm="Test.Shelved"] button[data-act="ack"]';
      Assert(await page.isHidden(ack), "the viewer is offered ack");
      // The page knew the role at login and sends nothing for a viewer ...
      await page.$eval(ack, (button) => button.click());
      await WaitFor("the page's own refusal", async () => /may only watch/.test(await page.textContent("#alarm-message")));
      // ... and a page that thinks otherwise is refused by the broker.
      await page.evaluate(() => (Omni.page.readOnly = false));
      await page.$eval(ack, (button) => button.click());
      await WaitFor("the broker's refusal", async () => /refused by the broker/.test(await page.textContent("#alarm-message")));
      Assert(await page.isHidden(ack), "the viewer is offered ack after the refusal");
      await CloseList(page);
      const operator = await Front(ctx.operator);
      await OpenList(operator);
      Assert((await RowClass(operator, "Test.Shelved")).includes("unacknowledged"), "the viewer's ack was carried out");
    },
  ],
  [
    "a flood of " + FloodSize + " alarms: every one listed, the counts in the banner, all acknowledged at once",
    async () => {
      const page = await Front(ctx.operator);
      await OpenList(page);
      plant.Kvt("set", Flood + "=1");
      const count = () => page.$$eval('#alarm-rows tr[data-alarm^="Flood."].unacknowledged', (trs) => trs.length);
      await WaitFor("every flood alarm listed", async () => (await count()) === FloodSize, 30000).catch(async (e) => {
        throw new Error(e.message + "; listed " + (await count()));
      });
      const b = await WaitBanner(page, "the flood's counts", (b) => b.counts.includes("P1 " + FloodSize / 4 + "/" + FloodSize / 4));
      Assert(b.text.startsWith("P1 Flood "), "banner: " + b.text);
      // The list's order: priority first, the newest first within one.
      const order = await page.$$eval("#alarm-rows tr", (trs) => trs.map((tr) => tr.className.split(" ")[0]));
      Assert(order.join(" ") === [...order].sort().join(" "), "rows not by priority");
      await page.fill("#alarm-note", "");
      await page.click("#alarm-all");
      // Acknowledging them all takes as long as kvtalarm's journal writes, longer on a loaded machine:
      // the rows' states first, then the summary, which kvtalarm publishes right after each state.
      await WaitFor("no flood alarm unacknowledged", async () => (await count()) === 0, 30000).catch(async (e) => {
        throw new Error(e.message + "; unacknowledged " + (await count()));
      });
      await WaitBanner(page, "every alarm acknowledged", (b) => b.kind === "quiet" && b.sound === "off");
      Assert(await page.isDisabled("#alarm-all"), "ack all still offered");
    },
  ],
];

RunRows(plant, Rows, {
  watched: ["kvtmqtt", "kvtalarm"],
  logs: ["mosquitto", "kvtalarm", "kvtmqtt"],
  finally_: () => (plant.PageErrors && plant.PageErrors.length ? "errors in the page: " + plant.PageErrors.join(" / ") : ""),
});
