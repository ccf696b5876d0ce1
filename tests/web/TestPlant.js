// A private plant for the page: mosquitto with both listeners on free loopback ports and the
// example's logins and roles, kvtsim on its own registry, kvtmqtt --panel, and Chromium.
// Shared by the browser test and the page's benchmarks.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const SourceDir = process.env.OMNI_SOURCE_DIR || path.resolve(__dirname, "../..");
const BuildDir = process.env.OMNI_BUILD_DIR || path.join(SourceDir, "build");
const WebDir = process.env.OMNI_WEB_DIR || path.join(BuildDir, "www");
const Prefix = "omnikvtlink/testplant";
const Users = { bridge: "bridge-pw", operator1: "operator-pw", viewer1: "viewer-pw", alarm: "alarm-pw" };
const ChromiumFlags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function Sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls until check() returns a truthy value; gives up after `ms` with the last value seen.
async function WaitFor(what, check, ms = 10000, every = 50) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error("timed out after " + ms + " ms waiting for " + what);
    await Sleep(every);
  }
}

function FreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
  });
}

function PortOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

function Mosquitto() {
  for (const p of ["/usr/sbin/mosquitto", "/usr/bin/mosquitto"]) if (fs.existsSync(p)) return p;
  throw new Error("mosquitto is missing (scripts/setup installs it)");
}

class TTestPlant {
  constructor(options = {}) {
    this.FDir = fs.mkdtempSync(path.join(os.tmpdir(), "omni-web-"));
    this.FProcesses = {};
    this.FOptions = options;
    this.Registry = path.join(this.FDir, "registry");
    this.Prefix = Prefix;
    this.Users = Users;
    // Whatever ends this process ends the plant too.
    process.on("exit", () => {
      for (const child of Object.values(this.FProcesses)) if (!child.exited) child.kill("SIGKILL");
    });
  }

  File(...parts) {
    return path.join(this.FDir, ...parts);
  }

  // The example plant's files; kvtsim gets a base with one input module fewer, so that the
  // inputs of the last module are the test's to write.
  WriteConfiguration() {
    const config = this.File("config");
    fs.mkdirSync(config);
    fs.mkdirSync(this.File("panel"));
    for (const name of fs.readdirSync(path.join(SourceDir, "examples/plant/config")))
      fs.copyFileSync(path.join(SourceDir, "examples/plant/config", name), path.join(config, name));
    fs.copyFileSync(path.join(SourceDir, "examples/plant/panel/omniKVTlink.INI"), this.File("panel", "omniKVTlink.INI"));
    let base = fs.readFileSync(path.join(config, "Base.ini"), "latin1");
    for (const [kind, count] of Object.entries(this.FOptions.hardware || {})) {
      base = base.replace(new RegExp("^" + kind + "=\\d+", "m"), kind + "=" + count);
    }
    fs.writeFileSync(path.join(config, "Base.ini"), base, "latin1");
    const inputs = Number(/^ZEB-1=(\d+)/m.exec(base)[1]);
    this.InputModules = inputs;
    fs.writeFileSync(this.File("sim-Base.ini"), base.replace(/^ZEB-1=\d+/m, "ZEB-1=" + (inputs - 1)), "latin1");
  }

  async StartBroker() {
    if (!this.FPasswords) {
      this.FPasswords = this.File("passwd");
      fs.writeFileSync(this.FPasswords, "");
      for (const [user, password] of Object.entries(Users))
        childProcess.execFileSync("mosquitto_passwd", ["-b", this.FPasswords, user, password]);
      fs.chmodSync(this.FPasswords, 0o600);
      this.MqttPort = await FreePort();
      this.WebPort = await FreePort();
      fs.writeFileSync(
        this.File("mosquitto.conf"),
        [
          "per_listener_settings false",
          "allow_anonymous false",
          "persistence false",
          // Started as root, mosquitto would become the mosquitto user, who cannot read our files.
          "user " + os.userInfo().username,
          "password_file " + this.FPasswords,
          "acl_file " + path.join(SourceDir, "packaging/mosquitto/acl"),
          "listener " + this.MqttPort + " 127.0.0.1",
          "protocol mqtt",
          "listener " + this.WebPort,
          "protocol websockets",
          "bind_interface lo",
          "http_dir " + WebDir,
          "",
        ].join("\n"),
      );
    }
    this.Start("mosquitto", Mosquitto(), ["-c", this.File("mosquitto.conf")]);
    await WaitFor("the broker's listeners", async () => (await PortOpen(this.MqttPort)) && (await PortOpen(this.WebPort)));
  }

  StartSimulator() {
    this.Start("kvtsim", path.join(BuildDir, "bin/kvtsim"), ["--registry", this.Registry, "--base", this.File("sim-Base.ini")]);
  }

  StartBridge() {
    const passwordFile = this.File("bridge.pw");
    fs.writeFileSync(passwordFile, Users.bridge + "\n", { mode: 0o600 });
    const args = ["--registry", this.Registry, "--host", "127.0.0.1", "--port", String(this.MqttPort), "--prefix", Prefix,
      "--panel", this.File("panel", "omniKVTlink.INI"), "--writable", "DO_*", "--writable", "KVTSetOutputRelay",
      "--username", "bridge", "--password-file", passwordFile];
    this.Start("kvtmqtt", path.join(BuildDir, "bin/kvtmqtt"), args, this.File("panel"));
  }

  // kvtalarm with the test's own rules (options.alarms, the INI text) and a store of its own.
  StartAlarms() {
    fs.writeFileSync(this.File("alarms.ini"), this.FOptions.alarms);
    const passwordFile = this.File("alarm.pw");
    fs.writeFileSync(passwordFile, Users.alarm + "\n", { mode: 0o600 });
    this.Start("kvtalarm", path.join(BuildDir, "bin/kvtalarm"), ["--registry", this.Registry, "--host", "127.0.0.1",
      "--port", String(this.MqttPort), "--prefix", Prefix, "--panel", this.File("panel", "omniKVTlink.INI"),
      "--rules", this.File("alarms.ini"), "--database", this.File("store.db"), "--plant", "testplant",
      "--username", "alarm", "--password-file", passwordFile], this.File("panel"));
  }

  // options.history: the variables of a day's store (filled first, with a gap from 10 h to 8 h
  // before now) that kvthist then records into and answers the page's queries from.
  StartHistorian() {
    const database = this.File("history.db");
    if (!fs.existsSync(database))
      childProcess.execFileSync(process.env.OMNI_FILL_HISTORY || path.join(BuildDir, "bin/web_fill_history"),
        [database, "testplant", String(Date.now()), ...this.FOptions.history]);
    const args = ["--registry", this.Registry, "--database", database, "--plant", "testplant", "--settings", this.File("config", "kvthist.ini"),
      "--panel", "omniKVTlink.INI", "--host", "127.0.0.1", "--port", String(this.MqttPort), "--prefix", Prefix,
      "--username", "bridge", "--password-file", this.File("bridge.pw")];
    this.Start("kvthist", path.join(BuildDir, "bin/kvthist"), args, this.File("panel"));
  }

  Start(name, program, args, cwd) {
    const log = fs.openSync(this.File(name + ".log"), "a");
    const child = childProcess.spawn(program, args, {
      cwd: cwd || this.FDir,
      stdio: ["ignore", log, log],
      env: { ...process.env, KVTSH_REGISTRY: this.Registry },
    });
    fs.closeSync(log);
    child.on("exit", () => (child.exited = true));
    this.FProcesses[name] = child;
    return child;
  }

  async Stop(name, signal = "SIGTERM") {
    const child = this.FProcesses[name];
    if (!child || child.exited) return;
    child.kill(signal);
    try {
      await WaitFor(name + " to end", () => child.exited, 5000);
    } catch {
      child.kill("SIGKILL");
      await WaitFor(name + " to end after SIGKILL", () => child.exited, 5000);
    }
  }

  Log(name) {
    try {
      return fs.readFileSync(this.File(name + ".log"), "utf8");
    } catch {
      return "";
    }
  }

  Kvt(...args) {
    return childProcess
      .execFileSync(path.join(BuildDir, "bin/kvt"), ["--registry", this.Registry, ...args], {
        env: { ...process.env, KVTSH_REGISTRY: this.Registry },
        encoding: "utf8",
      })
      .trim();
  }

  async StartPlant() {
    this.WriteConfiguration();
    await this.StartBroker();
    this.StartSimulator();
    await WaitFor("the simulator's registry", () => fs.existsSync(this.Registry));
    this.StartBridge();
    if (this.FOptions.alarms) this.StartAlarms();
    if (this.FOptions.history) this.StartHistorian();
  }

  async LaunchBrowser() {
    const { chromium } = require(path.join(SourceDir, "web/node_modules/playwright-core"));
    this.FBrowser = await chromium.launchPersistentContext(this.File("chromium-profile"), {
      executablePath: process.env.OMNI_CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: ChromiumFlags,
      acceptDownloads: true,
      viewport: { width: 1000, height: 400 },
    });
    return this.FBrowser;
  }

  PageAddress(prefix = Prefix, extra = "") {
    return "http://127.0.0.1:" + this.WebPort + "/index.html?prefix=" + encodeURIComponent(prefix) + extra;
  }

  // A new page, logged in as `user`; `options.init` runs in the page before its scripts (given
  // `options.initArg`), `options.prepare(page)` in the test before the page is loaded.
  async OpenPage(user, options = {}) {
    const page = await this.FBrowser.newPage();
    // Whatever goes wrong inside the page, kept for the test to look at.
    this.PageErrors = this.PageErrors || [];
    page.on("pageerror", (e) => this.PageErrors.push(user + ": " + e.message));
    page.on("console", (m) => {
      if (m.type() === "error" && /Content Security Policy|Uncaught/.test(m.text())) this.PageErrors.push(user + ": " + m.text());
    });
    if (options.init) await page.addInitScript(options.init, options.initArg);
    if (options.prepare) await options.prepare(page);
    await page.goto(this.PageAddress(options.prefix, options.extra));
    await page.fill("#user", user);
    await page.fill("#password", Users[user] || "wrong");
    await page.click("#login button");
    return page;
  }

  async End() {
    if (this.FBrowser) await this.FBrowser.close().catch(() => {});
    for (const name of ["kvtalarm", "kvthist", "kvtmqtt", "kvtsim", "mosquitto"]) await this.Stop(name);
    if (!process.env.OMNI_KEEP_TEST_DIR) fs.rmSync(this.FDir, { recursive: true, force: true });
  }
}

// Starts the plant and the browser, runs the rows in order (each only while the `watched`
// programs still run), ends the plant and the process with the outcome; `finally_()` may name
// one more failure (an error seen in a page). The last lines of the `logs` programs are printed
// when anything failed.
async function RunRows(plant, rows, { watched = ["kvtmqtt"], logs = ["mosquitto", "kvtsim", "kvtmqtt"], finally_ } = {}) {
  let failed = 0;
  try {
    await plant.StartPlant();
    await plant.LaunchBrowser();
    plant.FBrowser.setDefaultTimeout(10000);
    for (const [name, run] of rows) {
      const started = Date.now();
      try {
        for (const p of watched) if (plant.FProcesses[p].exited) throw new Error(p + " ended: " + plant.Log(p).trim().split("\n").slice(-2).join(" / "));
        await run();
        console.log("ok   " + name + " (" + (Date.now() - started) + " ms)");
      } catch (e) {
        failed++;
        console.log("FAIL " + name + ": " + e.message);
      }
    }
    const more = finally_ && finally_();
    if (more) {
      failed++;
      console.log("FAIL " + more);
    }
  } catch (e) {
    failed++;
    console.log("FAIL setting up the plant: " + e.stack);
  } finally {
    if (failed) for (const name of logs) console.log("--- " + name + ".log\n" + plant.Log(name).slice(-3000));
    await plant.End();
  }
  console.log(failed ? failed + " of " + rows.length + " rows failed" : "all " + rows.length + " rows passed");
  process.exit(failed ? 1 : 0);
}

module.exports = { TTestPlant, RunRows, WaitFor, Sleep, FreePort, ChromiumFlags, SourceDir, BuildDir, WebDir };
