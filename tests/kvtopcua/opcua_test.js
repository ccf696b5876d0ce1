// kvtopcua against a real OPC UA client (node-opcua-client) with kvtsim on a private registry:
// one table of scenarios run in order (each leaves the plant as the next one expects). Every row
// runs; the test fails when any fails.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { TTestPlant, WaitFor, FreePort, BuildDir } = require("../web/TestPlant.js");
const {
  OPCUAClient,
  AttributeIds,
  DataType,
  MessageSecurityMode,
  SecurityPolicy,
  TimestampsToReturn,
  UserTokenType,
  ClientSubscription,
  ClientMonitoredItem,
} = require("node-opcua-client");
const { OPCUACertificateManager } = require("node-opcua-certificate-manager");

const NamespaceUri = "urn:omnikvtlink:kvtopcua";
const Users = { operator1: ["operator-pw", "operator"], viewer1: ["viewer-pw", "viewer"] };
const Kvtopcua = path.join(BuildDir, "bin/kvtopcua");

const plant = new TTestPlant();
const ctx = { clients: [] };

function Assert(condition, message) {
  if (!condition) throw new Error(message);
}

function BaseFile() {
  return fs.readFileSync(plant.File("config", "Base.ini"), "latin1");
}

function Section(name) {
  return BaseFile().split(/^\[/m).find((part) => part.startsWith(name + "]"));
}

function Registry(name) {
  return Number(plant.Kvt("get", name).split("=")[1]);
}

// An input of the last module, which kvtsim (given one input module fewer) leaves alone.
function FreeInput(line = 4) {
  return "DI_" + String((plant.InputModules - 1) * 16 + line).padStart(3, "0");
}

function UsersFile() {
  const lines = Object.entries(Users).map(([user, [password, role]]) => {
    const hash = childProcess.execFileSync(Kvtopcua, ["--hash-password"], { input: password, encoding: "utf8" }).trim();
    return user + ":" + hash + ":" + role;
  });
  fs.writeFileSync(plant.File("opcua-users"), "# test logins\n" + lines.join("\n") + "\n", { mode: 0o640 });
  return plant.File("opcua-users");
}

function ServerArgs(extra = []) {
  return ["--registry", plant.Registry, "--panel", plant.File("panel", "omniKVTlink.INI"), "--port", String(ctx.port),
    "--state-dir", plant.File("opcua-state"), "--users", ctx.users, "--prefix", "testplant",
    "--writable", "DO_00*", "--writable", "KVTSetOutputRelay", ...extra];
}

function Served() {
  return (plant.Log("kvtopcua").match(/serving testplant on/g) || []).length;
}

async function StartServer(extra) {
  const before = Served();
  plant.Start("kvtopcua", Kvtopcua, ServerArgs(extra), plant.File("panel"));
  await WaitFor("kvtopcua to serve", () => Served() > before || plant.FProcesses.kvtopcua.exited);
  Assert(!plant.FProcesses.kvtopcua.exited, "kvtopcua ended: " + plant.Log("kvtopcua"));
}

function Endpoint() {
  return "opc.tcp://127.0.0.1:" + ctx.port;
}

// A client with a certificate store of its own in the test's directory.
async function Client(options = {}) {
  const manager = new OPCUACertificateManager({
    rootFolder: plant.File(options.pki || "client-pki"),
    automaticallyAcceptUnknownCertificate: true,
  });
  await manager.initialize();
  const client = OPCUAClient.create({
    applicationName: "kvtopcua-test",
    endpointMustExist: false,
    connectionStrategy: { maxRetry: options.retry ? 100 : 0, initialDelay: 100, maxDelay: 500 },
    securityMode: options.mode || MessageSecurityMode.None,
    securityPolicy: options.policy || SecurityPolicy.None,
    clientCertificateManager: manager,
    keepSessionAlive: !!options.retry,
    requestedSessionTimeout: 20000,
  });
  ctx.clients.push(client);
  await client.connect(Endpoint());
  return client;
}

async function Session(user, options) {
  const client = await Client(options);
  const identity = user ? { type: UserTokenType.UserName, userName: user, password: Users[user][0] } : undefined;
  const session = await client.createSession(identity);
  return { client, session };
}

async function Namespace(session) {
  const index = (await session.readNamespaceArray()).indexOf(NamespaceUri);
  Assert(index > 0, "namespace " + NamespaceUri + " missing");
  return index;
}

function Id(ns, name) {
  return "ns=" + ns + ";s=" + name;
}

async function Read(session, ns, name) {
  return session.read({ nodeId: Id(ns, name), attributeId: AttributeIds.Value }, 0);
}

async function WriteBool(session, ns, name, value) {
  return session.write({ nodeId: Id(ns, name), attributeId: AttributeIds.Value,
    value: { value: { dataType: DataType.Boolean, value } } });
}

// A subscription at the registry's pass (20 ms) whose notifications are kept in order.
async function Monitor(session, ns, name) {
  const subscription = ClientSubscription.create(session, {
    requestedPublishingInterval: 20, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 20,
    maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
  });
  const seen = [];
  const item = ClientMonitoredItem.create(subscription, { nodeId: Id(ns, name), attributeId: AttributeIds.Value },
    { samplingInterval: 20, discardOldest: true, queueSize: 100 }, TimestampsToReturn.Both);
  item.on("changed", (dataValue) => seen.push({ at: Date.now(), dataValue }));
  await WaitFor("the first notification of " + name, () => seen.length > 0);
  return { subscription, item, seen };
}

async function ExpectExit2(what, args, pattern) {
  const result = childProcess.spawnSync(Kvtopcua, args, { encoding: "utf8", timeout: 20000, cwd: plant.File("panel") });
  Assert(result.status === 2, what + ": exit " + result.status + ", " + result.stderr);
  Assert(pattern.test(result.stderr), what + ": message " + JSON.stringify(result.stderr));
}

const Rows = [
  [
    "browse: the plant, a folder per module named by its title and column, signal names from Base.ini",
    async () => {
      const { session } = await Session("viewer1");
      const ns = await Namespace(session);
      ctx.ns = ns;
      const plantNode = await session.read({ nodeId: Id(ns, "plant"), attributeId: AttributeIds.DisplayName });
      Assert(plantNode.value.value.text === "testplant", "plant's name: " + plantNode.value.value.text);
      const folders = (await session.browse(Id(ns, "plant"))).references.map((r) => r.displayName.text);
      const count = (title) => folders.filter((f) => f.startsWith(title + " (column ")).length;
      const hardware = (key) => Number(new RegExp("^" + key + "=(\\d+)", "m").exec(BaseFile())[1]);
      Assert(count("ZEB -1") === hardware("ZEB-1") && count("ZAR-1") === hardware("ZAR-1") &&
        count("ZAL-1") === hardware("ZAL-1"), "folders: " + folders);
      const inputs = (await session.browse(Id(ns, "plant/column4"))).references;
      const named = /^(.+)=(\d+)\s*$/m.exec(Section("BinaryInput_Signals"));
      const variable = "DI_" + named[2].padStart(3, "0");
      const node = inputs.find((r) => r.browseName.name === variable);
      Assert(node && node.displayName.text === named[1].trim(), "display name of " + variable + ": " + (node && node.displayName.text));
      const inverted = /^(.+)=-(\d+)\s*$/m.exec(Section("BinaryInput_Signals"));
      const notNode = inputs.find((r) => r.browseName.name === "DI_" + inverted[2].padStart(3, "0"));
      Assert(notNode && notNode.displayName.text === "NOT " + inverted[1].trim(), "inverted: " + (notNode && notNode.displayName.text));
      await session.close();
    },
  ],
  [
    "read: Boolean inputs, the analog channel as the panel shows it and its raw counts, with source times",
    async () => {
      const { session } = await Session(null);
      await WaitFor("the plant live (Good)", async () => (await Read(session, ctx.ns, "DI_000")).statusCode.name === "Good");
      const input = await Read(session, ctx.ns, "DI_000");
      Assert(input.value.dataType === DataType.Boolean && input.sourceTimestamp instanceof Date, "DI_000: " + input.toString());
      // The last analog module is the test's: kvtsim drives one module fewer.
      const free = "AI_" + String((ctx.analogModules - 1) * 8).padStart(2, "0");
      plant.Kvt("set", free + "=0");
      await WaitFor(free + "/raw = 0", async () => (await Read(session, ctx.ns, free + "/raw")).value.value === 0);
      const zero = await WaitFor(free + " shown", async () => {
        const v = await Read(session, ctx.ns, free);
        return v.statusCode.name === "Good" && v.value;
      });
      Assert(zero.dataType === DataType.Double, free + ": " + zero.toString());
      plant.Kvt("set", free + "=12000");
      await WaitFor(free + "/raw = 12000 (Int16)", async () => {
        const raw = await Read(session, ctx.ns, free + "/raw");
        return raw.value.dataType === DataType.Int16 && raw.value.value === 12000;
      });
      // The panel's filter moves the shown value over its 64 passes.
      await WaitFor(free + " shown to move", async () => (await Read(session, ctx.ns, free)).value.value !== zero.value, 5000);
      const driver = await Read(session, ctx.ns, "plant/driver");
      Assert(driver.value.value === "present", "driver: " + driver.value.value);
      await session.close();
    },
  ],
  [
    "subscribe at 20 ms: a registry write arrives as a notification with its source time",
    async () => {
      const { session } = await Session("viewer1");
      const name = FreeInput();
      plant.Kvt("set", name + "=0");
      const watch = await Monitor(session, ctx.ns, name);
      // Asked at 20 ms, reported on change: the server revises the interval to 0.
      Assert(watch.item.monitoringParameters.samplingInterval === 0, "sampling revised to " + watch.item.monitoringParameters.samplingInterval);
      const before = Date.now();
      plant.Kvt("set", name + "=1");
      const hit = await WaitFor("the notification of " + name + " = true", () =>
        watch.seen.find((s) => s.dataValue.value.value === true && s.dataValue.statusCode.name === "Good"));
      const stamp = hit.dataValue.sourceTimestamp.getTime();
      Assert(stamp >= before - 50 && stamp <= hit.at + 50, "source time " + stamp + " not between " + before + " and " + hit.at);
      // The server's clock, a common heartbeat, keeps ticking in a subscription although nothing
      // is sampled on a cycle.
      const clock = [];
      const clockItem = ClientMonitoredItem.create(watch.subscription, { nodeId: "ns=0;i=2258", attributeId: AttributeIds.Value },
        { samplingInterval: 1000, discardOldest: true, queueSize: 1 }, TimestampsToReturn.Both);
      clockItem.on("changed", (dataValue) => clock.push(dataValue.value.value.getTime()));
      await WaitFor("the server's clock to tick three times", () => new Set(clock).size >= 3, 5000);
      await clockItem.terminate();
      ctx.watch = { session, name, ...watch };
    },
  ],
  [
    "an operator's write reaches the registry; a viewer's, anonymous and one outside --writable are refused",
    async () => {
      const operator = await Session("operator1");
      plant.Kvt("set", "DO_001" + "=0");
      const done = await WriteBool(operator.session, ctx.ns, "DO_001", true);
      Assert(done.name === "Good" && Registry("DO_001") === 1, "operator: " + done.name + ", DO_001=" + Registry("DO_001"));
      const outside = await WriteBool(operator.session, ctx.ns, "DO_012", true);
      Assert(outside.name !== "Good" && Registry("DO_012") === 0, "outside --writable: " + outside.name);
      const input = await WriteBool(operator.session, ctx.ns, "DI_000", true);
      Assert(input.name !== "Good", "input written: " + input.name);
      const viewer = await Session("viewer1");
      const refused = await WriteBool(viewer.session, ctx.ns, "DO_002", true);
      Assert(refused.name === "BadUserAccessDenied" && Registry("DO_002") === 0, "viewer: " + refused.name);
      const anonymous = await Session(null);
      const anonymousWrite = await WriteBool(anonymous.session, ctx.ns, "DO_002", true);
      Assert(anonymousWrite.name === "BadUserAccessDenied" && Registry("DO_002") === 0, "anonymous: " + anonymousWrite.name);
      Assert(/write DO_001=1 by operator1/.test(plant.Log("kvtopcua")), "no log line of the write");
      for (const s of [operator, viewer, anonymous]) await s.session.close();
    },
  ],
  [
    "kvtsim killed: Bad within a second, last value and time kept; Good again when it is back",
    async () => {
      const watch = ctx.watch;
      const last = watch.seen[watch.seen.length - 1].dataValue;
      const killed = Date.now();
      await plant.Stop("kvtsim", "SIGKILL");
      const bad = await WaitFor("BadNoCommunication", () =>
        watch.seen.find((s) => s.at >= killed && s.dataValue.statusCode.name === "BadNoCommunication"), 5000);
      Assert(bad.at - killed <= 1000, "Bad after " + (bad.at - killed) + " ms");
      Assert(bad.dataValue.value.value === last.value.value &&
        bad.dataValue.sourceTimestamp.getTime() === last.sourceTimestamp.getTime(), "value or time not kept: " + bad.dataValue.toString());
      plant.StartSimulator();
      await WaitFor("Good again", () => watch.seen.some((s) => s.at > bad.at && s.dataValue.statusCode.name === "Good"), 10000);
      await watch.session.close();
    },
  ],
  [
    "the server restarted: the client's subscription comes back",
    async () => {
      const { client, session } = await Session("viewer1", { retry: true });
      const name = FreeInput(5);
      plant.Kvt("set", name + "=0");
      const watch = await Monitor(session, ctx.ns, name);
      let restored = false;
      client.on("connection_reestablished", () => (restored = true));
      await plant.Stop("kvtopcua");
      await StartServer();
      await WaitFor("the client to reconnect", () => restored, 20000);
      // The notifications after the restart come from the new server's sampling.
      const mark = watch.seen.length;
      plant.Kvt("set", name + "=1");
      await WaitFor("a notification after the restart", () =>
        watch.seen.slice(mark).some((s) => s.dataValue.value.value === true && s.dataValue.statusCode.name === "Good"), 20000);
      await session.close();
    },
  ],
  [
    "Basic256Sha256 SignAndEncrypt: an unknown client is refused and kept; trusted, it works",
    async () => {
      const secure = { pki: "secure-pki", mode: MessageSecurityMode.SignAndEncrypt, policy: SecurityPolicy.Basic256Sha256 };
      const rejected = plant.File("opcua-state", "pki", "rejected");
      let refusedWith = "";
      try {
        const { session } = await Session("operator1", secure);
        await session.close();
      } catch (e) {
        refusedWith = e.message.split("\n")[0];
      }
      Assert(refusedWith !== "", "an untrusted client certificate was accepted");
      const kept = await WaitFor("the refused certificate in pki/rejected", () => fs.readdirSync(rejected).filter((f) => f.endsWith(".der")));
      for (const file of kept) fs.renameSync(path.join(rejected, file), plant.File("opcua-state", "pki", "trusted", file));
      const { session } = await Session("operator1", secure);
      const value = await Read(session, ctx.ns, "DI_000");
      Assert(value.statusCode.name === "Good", "read over SignAndEncrypt: " + value.toString());
      plant.Kvt("set", "DO_003" + "=0");
      const done = await WriteBool(session, ctx.ns, "DO_003", true);
      Assert(done.name === "Good" && Registry("DO_003") === 1, "write over SignAndEncrypt: " + done.name);
      await session.close();
    },
  ],
  [
    "anonymous and SecurityPolicy None switched off: anonymous is refused, no None endpoint, user names only",
    async () => {
      await plant.Stop("kvtopcua");
      await StartServer(["--anonymous", "off", "--security-none", "off"]);
      const client = await Client();
      const endpoints = await client.getEndpoints();
      Assert(endpoints.length > 0 && endpoints.every((e) => e.securityMode !== MessageSecurityMode.None),
        "endpoints: " + endpoints.map((e) => e.securityPolicyUri + " " + e.securityMode));
      let refused = false;
      try {
        await client.createSession();
      } catch {
        refused = true;
      }
      Assert(refused, "a session without security and login was accepted");
      const tokens = endpoints.flatMap((e) => e.userIdentityTokens.map((t) => t.tokenType));
      Assert(!tokens.includes(UserTokenType.Anonymous), "anonymous token offered");
      // A user certificate would log in past the users file.
      Assert(!tokens.includes(UserTokenType.Certificate) && tokens.includes(UserTokenType.UserName), "tokens: " + tokens);
      await plant.Stop("kvtopcua");
      await StartServer();
    },
  ],
  [
    "limits: a session or monitored item too many and garbage on the socket are refused; the others go on",
    async () => {
      await plant.Stop("kvtopcua");
      await StartServer(["--max-sessions", "2", "--max-monitored-items", "3"]);
      const one = await Session(null);
      const two = await Session(null);
      let third = "";
      try {
        await Session(null);
      } catch (e) {
        third = e.message;
      }
      Assert(/BadTooManySessions/.test(third), "a third session: " + (third || "accepted"));
      const watch = await Monitor(one.session, ctx.ns, "DI_000");
      const more = ClientSubscription.create(two.session, { requestedPublishingInterval: 100, publishingEnabled: true });
      const statuses = [];
      for (const name of ["DI_001", "DI_002", "DI_003"]) {
        const item = ClientMonitoredItem.create(more, { nodeId: Id(ctx.ns, name), attributeId: AttributeIds.Value },
          { samplingInterval: 100, queueSize: 1 }, TimestampsToReturn.Both);
        statuses.push(await new Promise((resolve) => {
          item.once("initialized", () => resolve("Good"));
          item.once("err", (message) => resolve(String(message)));
        }));
      }
      Assert(statuses[0] === "Good" && statuses[1] === "Good" && /BadTooManyMonitoredItems/.test(statuses[2]),
        "monitored items beyond the limit: " + statuses);
      await WaitFor("the plant live on the new server", async () => (await Read(two.session, ctx.ns, "DI_001")).statusCode.name === "Good");
      // Bytes that are no OPC UA message: that connection is closed, the sessions go on.
      const net = require("node:net");
      const closed = await new Promise((resolve) => {
        const socket = net.connect(ctx.port, "127.0.0.1", () => socket.write(Buffer.alloc(64 * 1024, 0x41)));
        socket.on("error", () => {});
        socket.on("data", () => {}); // its answer (ERR) read, so the end is seen
        socket.on("close", () => resolve(true));
        setTimeout(() => resolve(false), 5000);
      });
      Assert(closed, "the garbage connection stayed open");
      const mark = watch.seen.length;
      const name = FreeInput(6);
      plant.Kvt("set", name + "=0");
      plant.Kvt("set", "DI_000=" + (Registry("DI_000") ? 0 : 1));
      const read = await Read(two.session, ctx.ns, "DI_001");
      Assert(read.statusCode.name === "Good", "read after the garbage: " + read.toString());
      await WaitFor("the first session still notified", () => watch.seen.length > mark, 10000);
      await one.session.close();
      await two.session.close();
      await plant.Stop("kvtopcua");
      await StartServer();
    },
  ],
  [
    "bad input: a users file with bad lines, an unreadable certificate, a port in use: a message and exit 2",
    async () => {
      fs.writeFileSync(plant.File("bad-users"), "operator1:plaintext:operator\nviewer1:$6$abc$defghijklmnopqrstuvwxyz:admin\nnocolon\n");
      await ExpectExit2("bad users file", ServerArgs().map((a) => (a === ctx.users ? plant.File("bad-users") : a)),
        /line 1: .*not a crypt hash[\s\S]*line 2: .*role 'admin'[\s\S]*line 3: not NAME:HASH:ROLE/);
      await ExpectExit2("port in use", ServerArgs(), /cannot listen on opc\.tcp:\/\/127\.0\.0\.1:\d+/);
      const state = plant.File("bad-state");
      fs.mkdirSync(path.join(state, "pki", "own"), { recursive: true });
      fs.writeFileSync(path.join(state, "pki", "own", "cert.der"), "not a certificate");
      fs.writeFileSync(path.join(state, "pki", "own", "key.der"), "not a key", { mode: 0o600 });
      const otherPort = String(await FreePort());
      const args = ServerArgs().map((a) => (a === plant.File("opcua-state") ? state : a === String(ctx.port) ? otherPort : a));
      await ExpectExit2("unusable certificate", args, /certificate or key cannot be used/);
      fs.rmSync(path.join(state, "pki", "own", "cert.der"));
      fs.mkdirSync(path.join(state, "pki", "own", "cert.der"));
      await ExpectExit2("unreadable certificate", args, /cannot read the server's certificate/);
    },
  ],
  [
    "the server's key was made on first start with mode 0600",
    async () => {
      const mode = fs.statSync(plant.File("opcua-state", "pki", "own", "key.der")).mode & 0o777;
      Assert(mode === 0o600, "key mode " + mode.toString(8));
    },
  ],
  [
    "a rack change rebuilds the address space live: kept ids go on, vanished ones say BadNodeIdUnknown; a bad file keeps it",
    async () => {
      await plant.Stop("kvtopcua");
      await StartServer();
      const { session } = await Session("viewer1");
      const ns = await Namespace(session);
      await WaitFor("the plant live", async () => (await Read(session, ns, "DI_000")).statusCode.name === "Good");
      const gone = FreeInput(5);
      const kept = await Monitor(session, ns, "DI_000");
      const vanishing = [];
      const item = ClientMonitoredItem.create(kept.subscription, { nodeId: Id(ns, gone), attributeId: AttributeIds.Value },
        { samplingInterval: 20, discardOldest: true, queueSize: 100 }, TimestampsToReturn.Both);
      item.on("changed", (dataValue) => vanishing.push(dataValue.statusCode.name));
      await WaitFor("the first notification of " + gone, () => vanishing.length > 0);
      // The outputs' folders move one column left with an input module fewer; the nodes stay.
      const moving = [];
      const output = ClientMonitoredItem.create(kept.subscription, { nodeId: Id(ns, "DO_000"), attributeId: AttributeIds.Value },
        { samplingInterval: 20, discardOldest: true, queueSize: 100 }, TimestampsToReturn.Both);
      output.on("changed", (dataValue) => moving.push(dataValue.statusCode.name));
      await WaitFor("the first notification of DO_000", () => moving.length > 0);
      const folders = async () => (await session.browse(Id(ns, "plant"))).references.map((r) => r.nodeId.toString());
      const before = await folders();
      const original = BaseFile();
      const inputs = Number(/^ZEB-1=(\d+)/m.exec(original)[1]);
      const rebuilt = () => (plant.Log("kvtopcua").match(/the rack changed: the address space now has/g) || []).length;
      const write = (text) => fs.writeFileSync(plant.File("config", "Base.ini"), text, "latin1");
      try {
        // One input module fewer: its folder and channels go, the rest keeps its identifiers.
        write(original.replace(/^ZEB-1=\d+/m, "ZEB-1=" + (inputs - 1)));
        await WaitFor("BadNodeIdUnknown on " + gone, () => vanishing.includes("BadNodeIdUnknown"), 5000);
        const after = await folders();
        Assert(after.length === before.length - 1 && after.every((id) => before.includes(id)), "folders: " + before + " -> " + after);
        Assert((await Read(session, ns, gone)).statusCode.name === "BadNodeIdUnknown", gone + " still readable");
        const outputFolder = "plant/column" + (4 + inputs - 1);
        const moved = (await session.browse(Id(ns, outputFolder))).references.map((r) => r.browseName.name);
        Assert(moved.includes("DO_000"), outputFolder + " holds " + moved);
        Assert((await Read(session, ns, "DO_000")).statusCode.name === "Good" && !moving.includes("BadNodeIdUnknown"),
          "DO_000 after moving: " + moving);
        const seen = kept.seen.length;
        await WaitFor("DI_000's subscription to go on", () => kept.seen.length > seen && kept.seen.at(-1).dataValue.statusCode.name === "Good");
        // A damaged base file: logged, the address space stays.
        const stays = (plant.Log("kvtopcua").match(/the address space stays/g) || []).length;
        write("[Router]\n");
        await WaitFor("the damaged file logged", () => (plant.Log("kvtopcua").match(/the address space stays/g) || []).length > stays &&
          /damaged: no \[Hardware\] entries/.test(plant.Log("kvtopcua")), 5000);
        Assert((await folders()).length === after.length, "the address space changed on a damaged file");
        Assert((await Read(session, ns, "DI_000")).statusCode.name === "Good", "DI_000 after the damaged file");
      } finally {
        const count = rebuilt();
        write(original);
        await WaitFor("the rack back", () => rebuilt() > count, 5000);
      }
      Assert((await folders()).length === before.length, "the input module did not come back");
      await WaitFor(gone + " back and Good", async () => (await Read(session, ns, gone)).statusCode.name === "Good");
      await session.close();
    },
  ],
];

async function Main() {
  plant.WriteConfiguration();
  const simBase = fs.readFileSync(plant.File("sim-Base.ini"), "latin1");
  ctx.analogModules = Number(/^ZAL-1=(\d+)/m.exec(simBase)[1]);
  fs.writeFileSync(plant.File("sim-Base.ini"), simBase.replace(/^ZAL-1=\d+/m, "ZAL-1=" + (ctx.analogModules - 1)), "latin1");
  plant.StartSimulator();
  await WaitFor("the simulator's registry", () => fs.existsSync(plant.Registry));
  ctx.users = UsersFile();
  ctx.port = await FreePort();
  await StartServer();
  let failed = 0;
  for (const [name, run] of Rows) {
    try {
      await run();
      console.log("ok   " + name);
    } catch (e) {
      failed += 1;
      console.log("FAIL " + name + "\n     " + (e.stack || e));
    }
  }
  for (const client of ctx.clients) await client.disconnect().catch(() => {});
  if (failed) console.log("--- kvtopcua's log ---\n" + plant.Log("kvtopcua"));
  for (const name of ["kvtopcua", "kvtsim"]) await plant.Stop(name);
  if (!process.env.OMNI_KEEP_TEST_DIR) fs.rmSync(plant.FDir, { recursive: true, force: true });
  console.log(failed ? failed + " of " + Rows.length + " scenarios failed" : "all " + Rows.length + " scenarios passed");
  process.exit(failed ? 1 : 0);
}

Main().catch((e) => {
  console.log("FAIL " + (e.stack || e));
  process.exit(1);
});
