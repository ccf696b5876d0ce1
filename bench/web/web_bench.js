// Figures of the page, on a private plant of 17 modules with kvtsim writing (bench/run calls it;
// it prints one JSON object and asserts nothing). For each page measured, in one run on one plant:
//   - registry write (kvt set) to the page's changed lamp: p50/p99/max
//   - the same with 49 and with 199 more viewers (MQTT over WebSockets, subscribed to what that
//     page subscribes to): broker and bridge CPU, messages a second to each viewer, page p99
//   - the page's main-thread CPU in Chromium over a window, and the bytes it loads
// Pages: "new" is the page as built (OMNI_WEB_DIR); "old" is the page of a commit (--old COMMIT,
// default the last one before the page was split), taken from git into old/ beside a copy of the
// built page, so that both are served by the same broker and measured on the same stream.
// Usage: node bench/web/web_bench.js [--samples N] [--seconds S] [--old COMMIT] [--pages old,new]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const childProcess = require("node:child_process");
const os = require("node:os");

const args0 = process.argv.slice(2);
const OldAt = args0.indexOf("--old");
const OldCommitArg = OldAt >= 0 ? args0[OldAt + 1] : "40f69b2";
const SourceRoot = process.env.OMNI_SOURCE_DIR || path.resolve(__dirname, "../..");
const BuiltPage = process.env.OMNI_WEB_DIR || path.join(process.env.OMNI_BUILD_DIR || path.join(SourceRoot, "build"), "www");

// The page to serve: the built one, and the old one's own files from git in old/ with the same
// libraries and logo. The test plant serves whatever OMNI_WEB_DIR names.
function ServedPages() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "omni-web-bench-"));
  fs.cpSync(BuiltPage, dir, { recursive: true });
  fs.mkdirSync(path.join(dir, "old"));
  for (const name of ["index.html", "omnikvtlink.css", "omnikvtlink.js"])
    fs.writeFileSync(path.join(dir, "old", name), childProcess.execFileSync("git", ["-C", SourceRoot, "show", OldCommitArg + ":web/" + name]));
  fs.cpSync(path.join(BuiltPage, "lib"), path.join(dir, "old", "lib"), { recursive: true });
  fs.copyFileSync(path.join(BuiltPage, "logo.bmp"), path.join(dir, "old", "logo.bmp"));
  return dir;
}
const Served = ServedPages();
process.env.OMNI_WEB_DIR = Served;
process.on("exit", () => fs.rmSync(Served, { recursive: true, force: true }));

const { TTestPlant, WaitFor, Sleep, SourceDir } = require("../../tests/web/TestPlant.js");

const args = process.argv.slice(2);
const Option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const Text = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const Samples = Option("--samples", 200);
const Seconds = Option("--seconds", 30);
const OldCommit = OldCommitArg;
const Pages = Text("--pages", "old,new").split(",");
const ViewerCounts = [49, 199];
const ClockTicks = Number(childProcess.execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

function CpuSeconds(pid) {
  const fields = fs.readFileSync("/proc/" + pid + "/stat", "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ClockTicks; // utime, stime
}

function Percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function Summary(latencies) {
  const sorted = [...latencies].sort((a, b) => a - b);
  return { n: sorted.length, p50: Percentile(sorted, 50), p99: Percentile(sorted, 99), max: sorted[sorted.length - 1] };
}

// Writes the lamp's input alternately 1 and 0; the page notes when the lamp's state changes.
async function Latencies(plant, page, input, count) {
  await page.evaluate((v) => {
    window.benchSeen = [];
    const lamp = document.querySelector('[data-var="' + v + '"]');
    new MutationObserver(() => window.benchSeen.push([Date.now(), lamp.dataset.state])).observe(lamp, {
      attributes: true,
      attributeFilter: ["data-state"],
    });
  }, input);
  const kvt = path.join(process.env.OMNI_BUILD_DIR || path.join(SourceDir, "build"), "bin/kvt");
  const latencies = [];
  for (let i = 0; i < count; i++) {
    const want = i % 2 === 0 ? "on" : "off";
    const before = await page.evaluate(() => window.benchSeen.length);
    // Counted from before the write tool starts: its start-up (a few ms) is part of the figure.
    const start = Date.now();
    childProcess.execFileSync(kvt, ["--registry", plant.Registry, "set", input + "=" + (want === "on" ? 1 : 0)]);
    const seen = await WaitFor("the lamp", () =>
      page.evaluate(([n, w]) => window.benchSeen.slice(n).find((s) => s[1] === w), [before, want]), 30000, 5).catch(async (e) => {
      throw new Error(e.message + " (sample " + i + ", page: " + (await page.textContent("#reason")) + ")");
    });
    latencies.push(seen[0] - start);
    await Sleep(20 + Math.random() * 30); // not in step with the page's frames
  }
  return Summary(latencies);
}

function Filters(plant, texts) {
  const names = ["status", "$rack", "$driver", "$instance", "$clock", texts, "KVTConnectStatus", "KVTConnectIndikator", "KVTGetOutputRelay"];
  for (let i = 0; i < 16 * 8; i++) names.push("DI_" + String(i).padStart(3, "0"));
  for (let i = 0; i < 16 * 5; i++) names.push("DO_" + String(i).padStart(3, "0"));
  return names.map((n) => plant.Prefix + "/" + n);
}

async function StartViewers(plant, count, texts) {
  const mqtt = require(path.join(SourceDir, "web/node_modules/mqtt"));
  const clients = [];
  const counter = { messages: 0 };
  for (let i = 0; i < count; i++) {
    const client = mqtt.connect("ws://127.0.0.1:" + plant.WebPort + "/", {
      protocolVersion: 5,
      username: "viewer1",
      password: plant.Users.viewer1,
      reconnectPeriod: 0,
    });
    // What a page subscribes to: the texts, the link, the lamps' variables.
    client.on("connect", () => client.subscribe(Filters(plant, texts)));
    client.on("message", () => counter.messages++);
    client.on("error", () => {});
    clients.push(client);
  }
  await WaitFor("the viewers to connect", () => clients.every((c) => c.connected), 20000);
  return { clients, counter, End: () => clients.forEach((c) => c.end(true)) };
}

async function MeasurePage(plant, which, input) {
  const result = { page: which === "old" ? "the page at " + OldCommit : "this page" };
  const bytes = { total: 0, files: 0 };
  const page = await plant.FBrowser.newPage();
  page.on("response", async (response) => {
    const body = await response.body().catch(() => null);
    if (body) {
      bytes.total += body.length;
      bytes.files++;
    }
  });
  const address = plant.PageAddress();
  await page.goto(which === "old" ? address.replace("/index.html", "/old/index.html") : address);
  await page.fill("#user", "viewer1");
  await page.fill("#password", plant.Users.viewer1);
  await page.click("#login button");
  await WaitFor("the link up", async () => (await page.getAttribute("#rack", "data-link")) === "up", 20000);
  await WaitFor("the values", () => page.evaluate(() => [...document.querySelectorAll(".ai")].every((e) => e.textContent !== "")), 10000);
  result.bytesLoaded = bytes;
  result.latency = await Latencies(plant, page, input, Samples);

  // The page's own CPU: main-thread task time over the window, with kvtsim writing.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async (name) => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
  const taskBefore = await metric("TaskDuration");
  const scriptBefore = await metric("ScriptDuration");
  const wallBefore = Date.now();
  await Sleep(Seconds * 1000);
  const wall = (Date.now() - wallBefore) / 1000;
  result.pageCpu = {
    taskPercent: (100 * ((await metric("TaskDuration")) - taskBefore)) / wall,
    scriptPercent: (100 * ((await metric("ScriptDuration")) - scriptBefore)) / wall,
  };

  // More viewers over WebSockets, then the same latency on the real page.
  result.viewers = [];
  for (const count of ViewerCounts) {
    const viewers = await StartViewers(plant, count, which === "old" ? "+/text" : "$texts/+");
    await Sleep(2000); // past the retained messages every new subscriber gets
    const broker = plant.FProcesses.mosquitto.pid;
    const bridge = plant.FProcesses.kvtmqtt.pid;
    const cpuBefore = [CpuSeconds(broker), CpuSeconds(bridge)];
    const messagesBefore = viewers.counter.messages;
    const start = Date.now();
    const many = { count: count + 1, latency: await Latencies(plant, page, input, Math.max(50, Samples / 2)) };
    const wallViewers = (Date.now() - start) / 1000;
    many.brokerCpuPercent = (100 * (CpuSeconds(broker) - cpuBefore[0])) / wallViewers;
    many.bridgeCpuPercent = (100 * (CpuSeconds(bridge) - cpuBefore[1])) / wallViewers;
    many.messagesPerSecondEach = (viewers.counter.messages - messagesBefore) / count / wallViewers;
    viewers.End();
    result.viewers.push(many);
    await Sleep(1000);
  }
  await page.close();
  return result;
}

async function Main() {
  const plant = new TTestPlant({ hardware: { "ZEB-1": 8, "ZAR-1": 5, "ZAL-1": 4 } });
  const result = { modules: 17, samples: Samples, seconds: Seconds, load: os.loadavg().map((l) => l.toFixed(2)).join(" "), pages: [] };
  try {
    await plant.StartPlant();
    await plant.LaunchBrowser();
    const input = "DI_" + String((plant.InputModules - 1) * 16 + 4).padStart(3, "0");
    for (const which of Pages) result.pages.push(await MeasurePage(plant, which, input));
  } finally {
    await plant.End();
  }
  result.loadAfter = os.loadavg().map((l) => l.toFixed(2)).join(" ");
  console.log(JSON.stringify(result));
}

Main().catch((e) => {
  console.error("web_bench: " + e.stack);
  process.exit(1);
});
