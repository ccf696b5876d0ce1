// Figures of kvtopcua on a private plant of 17 modules with kvtsim writing (bench/run may call
// it; it prints one JSON object and asserts nothing):
//   - registry write to the client's data-change notification, p50/p99/max, sampling and
//     publishing at 20 ms (one client, one monitored input the simulator leaves alone)
//   - 10 clients each monitoring every variable: kvtopcua's CPU and memory, notifications/s
//   - at the monitored-item limit (--max-monitored-items, every item sampled at 20 ms) with every
//     free variable changing each 20 ms: monitored items notified per second, kvtopcua's CPU
// Usage: node bench/opcua/opcua_bench.js [--samples N] [--seconds S] [--limit ITEMS] [--program PATH]
//        node bench/opcua/opcua_bench.js --compare PATH [--seconds S] [--rounds N]
// --program runs another kvtopcua binary. --compare runs only the ten-client load, on this build
// and on the binary PATH at the same time (same plant, same kvtsim, same windows), so the two
// figures share the machine's load; it prints one JSON object per round.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const childProcess = require("node:child_process");
const { TTestPlant, WaitFor, Sleep, FreePort, BuildDir, SourceDir } = require("../../tests/web/TestPlant.js");
const ClientModules = path.join(SourceDir, "tests/kvtopcua/node_modules");
const {
  OPCUAClient,
  AttributeIds,
  TimestampsToReturn,
  ClientSubscription,
  ClientMonitoredItem,
  ClientMonitoredItemGroup,
} = require(path.join(ClientModules, "node-opcua-client"));

const args = process.argv.slice(2);
const Option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const Samples = Option("--samples", 300);
const Seconds = Option("--seconds", 20);
const Limit = Option("--limit", 20000);
const ProgramAt = args.indexOf("--program");
const Program = ProgramAt >= 0 ? path.resolve(args[ProgramAt + 1]) : path.join(BuildDir, "bin/kvtopcua");
const Clients = 10;
const ClockTicks = Number(childProcess.execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

function CpuSeconds(pid) {
  const fields = fs.readFileSync("/proc/" + pid + "/stat", "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ClockTicks; // utime, stime
}

function RssMiB(pid) {
  const kb = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync("/proc/" + pid + "/status", "utf8"))[1]);
  return Math.round((kb / 1024) * 10) / 10;
}

function Percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function Round(x) {
  return Math.round(x * 100) / 100;
}

// The helper that writes the registry and tells the wall time of each write (microseconds).
class TWriter {
  constructor(registry) {
    this.FChild = childProcess.spawn(path.join(BuildDir, "bin/opcua_bench_writer"), [], {
      env: { ...process.env, KVTSH_REGISTRY: registry },
      stdio: ["pipe", "pipe", "inherit"],
    });
    this.FWaiting = [];
    readline.createInterface({ input: this.FChild.stdout }).on("line", (line) => this.FWaiting.shift()(line));
  }
  Write(name, value) {
    return new Promise((resolve, reject) => {
      this.FWaiting.push((line) => (line === "error" ? reject(new Error("write " + name)) : resolve(Number(line) / 1000)));
      this.FChild.stdin.write(name + " " + value + "\n");
    });
  }
  End() {
    this.FChild.stdin.end();
  }
}

async function Connect(port) {
  const client = OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
  await client.connect("opc.tcp://127.0.0.1:" + port);
  const session = await client.createSession();
  return { client, session };
}

function Subscribe(session) {
  return ClientSubscription.create(session, {
    requestedPublishingInterval: 20, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 50,
    maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
  });
}

// Monitors `names` (repeated to `count` items) in one subscription; counts notifications.
async function MonitorAll(session, ns, names, count) {
  const subscription = Subscribe(session);
  const items = [];
  for (let i = 0; i < count; i++) items.push({ nodeId: "ns=" + ns + ";s=" + names[i % names.length], attributeId: AttributeIds.Value });
  const counter = { n: 0 };
  // One group per 1000 items: the server takes at most that many per call.
  for (let i = 0; i < items.length; i += 1000) {
    const group = ClientMonitoredItemGroup.create(subscription, items.slice(i, i + 1000),
      { samplingInterval: 20, discardOldest: true, queueSize: 1 }, TimestampsToReturn.Both);
    group.on("changed", () => (counter.n += 1));
    await new Promise((resolve, reject) => {
      group.once("initialized", resolve);
      group.once("err", reject);
    });
  }
  return { subscription, counter };
}

async function Window(pid, seconds, counters) {
  const before = counters.map((c) => c.n);
  const cpuBefore = CpuSeconds(pid);
  const start = Date.now();
  await Sleep(seconds * 1000);
  const wall = (Date.now() - start) / 1000;
  const notified = counters.reduce((sum, c, i) => sum + c.n - before[i], 0);
  return { cpuPercent: Round(((CpuSeconds(pid) - cpuBefore) / wall) * 100), notificationsPerSecond: Math.round(notified / wall), rssMiB: RssMiB(pid) };
}

function StartServer(plant, name, program, port) {
  return plant.Start(name, program, ["--registry", plant.Registry, "--panel", plant.File("panel", "omniKVTlink.INI"),
    "--port", String(port), "--state-dir", plant.File(name), "--max-sessions", "40"], plant.File("panel"));
}

async function Compare(other) {
  const plant = new TTestPlant({ hardware: { "ZEB-1": 8, "ZAR-1": 5, "ZAL-1": 4 } });
  plant.WriteConfiguration();
  plant.StartSimulator();
  await WaitFor("the simulator's registry", () => fs.existsSync(plant.Registry));
  const servers = [];
  const sessions = [];
  let variables = 0;
  try {
    for (const [name, program] of [["this", path.join(BuildDir, "bin/kvtopcua")], ["other", other]]) {
      const port = await FreePort();
      const server = StartServer(plant, name, program, port);
      await WaitFor(name + " live", () => /plant is live/.test(plant.Log(name)), 15000);
      const counters = [];
      let names = null;
      for (let c = 0; c < Clients; c++) {
        const s = await Connect(port);
        sessions.push(s);
        const ns = (await s.session.readNamespaceArray()).indexOf("urn:omnikvtlink:kvtopcua");
        if (!names) {
          names = [];
          const walk = async (id) => {
            for (const ref of (await s.session.browse(id)).references) {
              const nodeId = ref.nodeId.toString();
              if (ref.nodeClass === 2 /* Variable */) names.push(nodeId.split(";s=")[1]);
              if (nodeId.startsWith("ns=" + ns + ";")) await walk(nodeId);
            }
          };
          await walk("ns=" + ns + ";s=plant");
        }
        counters.push((await MonitorAll(s.session, ns, names, names.length)).counter);
      }
      variables = names.length;
      servers.push({ name, program, pid: server.pid, counters });
    }
    await Sleep(2000);
    for (let round = 0; round < Option("--rounds", 3); round++) {
      const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0];
      const windows = await Promise.all(servers.map((s) => Window(s.pid, Seconds, s.counters)));
      console.log(JSON.stringify({ round, loadAverage: Number(load), items: Clients * variables,
        ...Object.fromEntries(servers.map((s, i) => [s.name === "this" ? "thisBuild" : s.program, windows[i]])) }));
    }
  } finally {
    for (const s of sessions) await s.client.disconnect().catch(() => {});
    for (const name of ["this", "other", "kvtsim"]) await plant.Stop(name);
    if (!process.env.OMNI_KEEP_TEST_DIR) fs.rmSync(plant.FDir, { recursive: true, force: true });
  }
}

async function Main() {
  const plant = new TTestPlant({ hardware: { "ZEB-1": 8, "ZAR-1": 5, "ZAL-1": 4 } });
  plant.WriteConfiguration();
  plant.StartSimulator();
  await WaitFor("the simulator's registry", () => fs.existsSync(plant.Registry));
  const port = await FreePort();
  const server = plant.Start("kvtopcua", Program, ["--registry", plant.Registry,
    "--panel", plant.File("panel", "omniKVTlink.INI"), "--port", String(port), "--state-dir", plant.File("opcua"),
    "--max-sessions", "40", "--max-monitored-items", String(Limit)], plant.File("panel"));
  await WaitFor("kvtopcua live", () => /plant is live/.test(plant.Log("kvtopcua")), 15000);
  const result = { modules: 17, samplingMs: 20, publishingMs: 20 };
  const writer = new TWriter(plant.Registry);
  const sessions = [];
  try {
    // Every variable of the rack, as the server lists them.
    const first = await Connect(port);
    sessions.push(first);
    const ns = (await first.session.readNamespaceArray()).indexOf("urn:omnikvtlink:kvtopcua");
    const names = [];
    const walk = async (id) => {
      for (const ref of (await first.session.browse(id)).references) {
        const nodeId = ref.nodeId.toString();
        if (ref.nodeClass === 2 /* Variable */) names.push(nodeId.split(";s=")[1]);
        if (nodeId.startsWith("ns=" + ns + ";")) await walk(nodeId);
      }
    };
    await walk("ns=" + ns + ";s=plant");
    result.variables = names.length;

    // Latency: one input of the module kvtsim leaves alone, toggled after each notification.
    const input = "DI_" + String((plant.InputModules - 1) * 16 + 3).padStart(3, "0");
    await writer.Write(input, 0);
    const subscription = Subscribe(first.session);
    let arrived = null;
    const item = ClientMonitoredItem.create(subscription, { nodeId: "ns=" + ns + ";s=" + input, attributeId: AttributeIds.Value },
      { samplingInterval: 20, discardOldest: true, queueSize: 10 }, TimestampsToReturn.Both);
    item.on("changed", (dv) => arrived && arrived(dv, Date.now()));
    await Sleep(500);
    const latencies = [];
    for (let i = 0; i < Samples; i++) {
      const value = (i + 1) % 2;
      const seen = new Promise((resolve) => (arrived = (dv, at) => dv.value.value === (value === 1) && resolve(at)));
      const written = await writer.Write(input, value);
      const at = await Promise.race([seen, Sleep(2000).then(() => null)]);
      if (at !== null) latencies.push(at - written);
      await Sleep(5 + (i % 17)); // not in step with the server's sampling
    }
    arrived = null;
    await subscription.terminate();
    latencies.sort((a, b) => a - b);
    result.latency = { samples: latencies.length, sent: Samples, p50Ms: Round(Percentile(latencies, 50)),
      p99Ms: Round(Percentile(latencies, 99)), maxMs: Round(latencies[latencies.length - 1]) };

    // 10 clients each monitoring every variable, kvtsim writing.
    const counters = [];
    for (let c = 0; c < Clients; c++) {
      const s = c === 0 ? first : await Connect(port);
      if (c > 0) sessions.push(s);
      counters.push((await MonitorAll(s.session, ns, names, names.length)).counter);
    }
    result.tenClients = { items: Clients * names.length, ...(await Window(server.pid, Seconds, counters)) };

    // At the limit: the remaining items up to --max-monitored-items on 10 more sessions, every free
    // variable changing each 20 ms.
    const extra = Limit - Clients * names.length;
    for (let c = 0; c < Clients && extra > 0; c++) {
      const s = await Connect(port);
      sessions.push(s);
      counters.push((await MonitorAll(s.session, ns, names, Math.floor(extra / Clients))).counter);
    }
    const free = [];
    for (let line = 0; line < 16; line++) free.push("DI_" + String((plant.InputModules - 1) * 16 + line).padStart(3, "0"));
    let running = true;
    const toggling = (async () => {
      for (let step = 0; running; step++) {
        await Promise.all(free.map((name) => writer.Write(name, step % 2)));
        await Sleep(20);
      }
    })();
    result.atLimit = { items: Clients * names.length + Clients * Math.floor(extra / Clients), changingVariables: free.length,
      ...(await Window(server.pid, Seconds, counters)) };
    running = false;
    await toggling;
    result.rssAfterMiB = RssMiB(server.pid);
  } finally {
    for (const s of sessions) await s.client.disconnect().catch(() => {});
    writer.End();
    for (const name of ["kvtopcua", "kvtsim"]) await plant.Stop(name);
    if (!process.env.OMNI_KEEP_TEST_DIR) fs.rmSync(plant.FDir, { recursive: true, force: true });
  }
  console.log(JSON.stringify(result));
}

const CompareAt = args.indexOf("--compare");
(CompareAt >= 0 ? Compare(path.resolve(args[CompareAt + 1])) : Main()).catch((e) => {
  console.error("opcua_bench: " + (e.stack || e));
  process.exit(1);
});
