// The trend's past in a real browser: kvthist answers the page from a store filled with a day of
// samples and a gap (from 10 h to 8 h ago); the page's 24 h range shows it with the live tail, the
// gap as a gap, several channels, a CSV that parses, and live only once no historian answers.
"use strict";

const fs = require("node:fs");
const { TTestPlant, WaitFor } = require("./TestPlant.js");

const Hour = 3600 * 1000;
const plant = new TTestPlant({ history: ["AI_00", "AI_01"] });

function Assert(condition, message) {
  if (!condition) throw new Error(message);
}

// The CSV button's file; `again`: the same text without a download (Chromium lets a page start
// only one download without asking).
async function Csv(page, again = false) {
  let text;
  if (again) text = await page.evaluate(() => window.Omni.Trend.CsvText());
  else {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#trend-csv")]);
    text = fs.readFileSync(await download.path(), "utf8");
  }
  const lines = text.trim().split("\n");
  Assert(lines[0] === "time,variable,min,max,mean,last,count,gap,gap_end", "header " + lines[0]);
  return lines.slice(1).map((line) => {
    const f = line.split(",");
    Assert(f.length === 9 && !Number.isNaN(Date.parse(f[0])), "line " + line);
    const row = { ms: Date.parse(f[0]), var: f[1], count: Number(f[6]), gap: f[7], gapEnd: f[8] };
    if (row.count > 0) {
      [row.min, row.max, row.mean, row.last] = f.slice(2, 6).map(Number);
      Assert([row.min, row.max, row.mean, row.last].every(Number.isFinite) && row.min <= row.mean && row.mean <= row.max, "bucket " + line);
    }
    return row;
  });
}

// The chart's columns as uPlot holds them: x in seconds, then mean, min, max per channel.
function Drawn(page) {
  return page.evaluate(() => {
    const data = window.Omni.Trend.Drawn();
    return data && data.map((column) => Array.from(column, (v) => (v === undefined ? "u" : v)));
  });
}

async function Main() {
  await plant.StartPlant();
  await plant.LaunchBrowser();
  const page = await plant.OpenPage("viewer1");
  await WaitFor("the page live", async () => (await page.getAttribute("#rack", "data-link")) === "up", 20000);
  await page.click('.ai[data-var="AI_00"]');
  await WaitFor("the chart", () => page.$("#trend-chart .uplot"));

  const asked = Date.now();
  await page.selectOption("#trend-range", String(24 * Hour));
  const gapFrom = (asked - 10 * Hour) / 1000;
  const gapTo = (asked - 8 * Hour) / 1000;
  const data = await WaitFor("the day's past in the chart", async () => {
    const d = await Drawn(page);
    return d && d[0].length > 100 && d[0][0] < (asked - 23 * Hour) / 1000 ? d : null;
  });
  Assert((await page.textContent("#trend-note")) === "", "note: " + (await page.textContent("#trend-note")));
  const [x, mean, min, max] = data;
  const width = await page.evaluate(() => document.querySelector("#trend-chart .uplot").offsetWidth);
  Assert(x.length <= width + 50, x.length + " points for a chart " + width + " px wide");
  // The gap: a null at its start, no value inside it (a bucket may start up to its width before
  // the gap's end), values on both sides.
  const bucketS = (24 * Hour) / 1000 / width;
  const inside = x.map((t, i) => [t, mean[i]]).filter(([t]) => t > gapFrom + 60 && t < gapTo - 2 * bucketS - 60);
  Assert(inside.length === 0 || inside.every(([, v]) => v === null || v === "u"), "values inside the gap: " + JSON.stringify(inside.slice(0, 3)));
  const breaks = x.filter((t, i) => mean[i] === null && t >= gapFrom - 600 && t <= gapTo + 600);
  Assert(breaks.length >= 1, "no break in the line around the gap");
  Assert(x.some((t, i) => t < gapFrom && typeof mean[i] === "number") && x.some((t, i) => t > gapTo && typeof mean[i] === "number"), "no values around the gap");
  Assert(x.every((t, i) => typeof mean[i] !== "number" || (min[i] <= mean[i] && mean[i] <= max[i])), "a band does not hold its mean");

  const rows = await Csv(page);
  const buckets = rows.filter((r) => r.count > 0);
  Assert(buckets.length > 100 && buckets.length <= width + 50, buckets.length + " buckets");
  Assert(buckets.every((r, i) => i === 0 || r.ms > buckets[i - 1].ms), "buckets out of order");
  const gap = rows.find((r) => r.count === 0 && r.gap === "link down");
  Assert(gap && Math.abs(gap.ms - (asked - 10 * Hour)) < 60000 && Math.abs(Date.parse(gap.gapEnd) - (asked - 8 * Hour)) < 60000, "gap row " + JSON.stringify(gap));
  Assert(!buckets.some((r) => r.ms > gap.ms + 60000 && r.ms < Date.parse(gap.gapEnd) - 2 * bucketS * 1000 - 60000), "a bucket inside the gap");

  // A second channel in the same chart, its past with the first one's.
  await page.selectOption("#trend-add", "AI_01");
  await WaitFor("two channels with their past", async () => {
    const d = await Drawn(page);
    return d && d.length === 7 && d[4].filter((v) => typeof v === "number").length > 100;
  });
  const both = await WaitFor("both channels in the CSV", async () => {
    const r = await Csv(page, true);
    return new Set(r.map((row) => row.var)).size === 2 ? r : null;
  });
  Assert(both.filter((r) => r.var === "AI_01" && r.gap === "link down").length === 1, "AI_01 has no gap row");
  // Kept with OMNI_KEEP_TEST_DIR=1, to look at.
  await page.screenshot({ path: plant.File("trend-24h.png") });

  // 30 days come from the minute aggregates, in buckets aligned to them.
  await page.selectOption("#trend-range", String(30 * 24 * Hour));
  await WaitFor("a month's chart from the aggregates", async () => {
    const d = await Drawn(page);
    const note = await page.textContent("#trend-note");
    return note === "" && d && d[0].length > 10 && d[0][0] < (Date.now() - 23 * Hour) / 1000 && d[0].length <= width + 50;
  });

  // 15 minutes: buckets of about a second, and those after the query's end can only be the
  // page's own live points appended.
  const recent = Date.now();
  await page.selectOption("#trend-range", String(Hour / 4));
  await WaitFor("the live tail after the past", async () => {
    const d = await Drawn(page);
    const note = await page.textContent("#trend-note");
    return note === "" && d && d[0].some((t, i) => t > recent / 1000 + 3 && typeof d[1][i] === "number") && d[0][0] < recent / 1000 - 60;
  });

  // No historian: the trend goes on live only and says the past is not there.
  await plant.Stop("kvthist");
  await page.selectOption("#trend-range", String(Hour));
  await WaitFor("the note that the past is missing", async () => /not available/.test(await page.textContent("#trend-note")), 15000);
  const live = await WaitFor("live points in the chart", async () => {
    const d = await Drawn(page);
    return d && d[1].filter((v) => typeof v === "number").length > 3 ? d : null;
  });
  Assert(live[0][0] > (Date.now() - Hour) / 1000, "live only, yet points older than the range");
  Assert(!(plant.PageErrors || []).length, "page errors: " + (plant.PageErrors || []).join("; "));
}

Main()
  .then(async () => {
    await plant.End();
    console.log("web history test: passed");
  })
  .catch(async (error) => {
    console.error("web history test: FAILED: " + (error && error.stack ? error.stack : error));
    for (const name of ["kvthist", "kvtmqtt"]) console.error("---- " + name + ".log\n" + plant.Log(name).slice(-3000));
    await plant.End();
    process.exit(1);
  });
