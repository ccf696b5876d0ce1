// Figures of the page, on a private plant of 17 modules with kvtsim writing (bench/run calls it;
// it prints one JSON object and asserts nothing):
//   - registry write (kvt set) to the page's changed lamp: p50/p99/max
//   - the same with 49 more viewers (MQTT over WebSockets): broker and bridge CPU, page p99
//   - the page's main-thread CPU in Chromium over a window, and the bytes it loads
// Usage: node bench/web/web_bench.js [--samples N] [--seconds S]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const childProcess = require("node:child_process");
const { TTestPlant, WaitFor, Sleep, SourceDir } = require("../../tests/web/TestPlant.js");

const args = process.argv.slice(2);
const Option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const Samples = Option("--samples", 200);
const Seconds = Option("--seconds", 30);
const Viewers = 49;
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

function Filters(plant) {
  const names = ["status", "$rack", "$driver", "+/text", "KVTConnectStatus", "KVTConnectIndikator", "KVTGetOutputRelay"];
  for (let i = 0; i < 16 * 8; i++) names.push("DI_" + String(i).padStart(3, "0"));
  for (let i = 0; i < 16 * 5; i++) names.push("DO_" + String(i).padStart(3, "0"));
  return names.map((n) => plant.Prefix + "/" + n);
}

async function StartViewers(plant, count) {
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
    client.on("connect", () => client.subscribe(Filters(plant)));
    client.on("message", () => counter.messages++);
    client.on("error", () => {});
    clients.push(client);
  }
  await WaitFor("the viewers to connect", () => clients.every((c) => c.connected), 20000);
  return { clients, counter, End: () => clients.forEach((c) => c.end(true)) };
}

async function Main() {
  const plant = new TTestPlant({ hardware: { "ZEB-1": 8, "ZAR-1": 5, "ZAL-1": 4 } });
  const result = { modules: 17, samples: Samples, seconds: Seconds };
  try {
    await plant.StartPlant();
    await plant.LaunchBrowser();
    const bytes = { total: 0, files: 0 };
    const page = await plant.FBrowser.newPage();
    page.on("response", async (response) => {
      const body = await response.body().catch(() => null);
      if (body) {
        bytes.total += body.length;
        bytes.files++;
      }
    });
    await page.goto(plant.PageAddress());
    await page.fill("#user", "viewer1");
    await page.fill("#password", plant.Users.viewer1);
    await page.click("#login button");
    await WaitFor("the link up", async () => (await page.getAttribute("#rack", "data-link")) === "up", 20000);
    result.bytesLoaded = bytes;

    const input = "DI_" + String((plant.InputModules - 1) * 16 + 4).padStart(3, "0");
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

    // 49 more viewers over WebSockets, then the same latency on the real page.
    const viewers = await StartViewers(plant, Viewers);
    const broker = plant.FProcesses.mosquitto.pid;
    const bridge = plant.FProcesses.kvtmqtt.pid;
    const cpuBefore = [CpuSeconds(broker), CpuSeconds(bridge)];
    const messagesBefore = viewers.counter.messages;
    const start = Date.now();
    result.viewers = { count: Viewers + 1, latency: await Latencies(plant, page, input, Math.max(50, Samples / 2)) };
    const wallViewers = (Date.now() - start) / 1000;
    result.viewers.brokerCpuPercent = (100 * (CpuSeconds(broker) - cpuBefore[0])) / wallViewers;
    result.viewers.bridgeCpuPercent = (100 * (CpuSeconds(bridge) - cpuBefore[1])) / wallViewers;
    result.viewers.messagesPerSecondEach = (viewers.counter.messages - messagesBefore) / Viewers / wallViewers;
    viewers.End();
  } finally {
    await plant.End();
  }
  console.log(JSON.stringify(result));
}

Main().catch((e) => {
  console.error("web_bench: " + e.stack);
  process.exit(1);
});
