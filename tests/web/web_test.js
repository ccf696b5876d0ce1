// The page in a real browser against a private plant: one table of scenarios, run in order
// (each leaves the plant as the next one expects). Every row runs; the test fails when any fails.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { TTestPlant, WaitFor, Sleep } = require("./TestPlant.js");

const plant = new TTestPlant();
const ctx = {};

function Assert(condition, message) {
  if (!condition) throw new Error(message);
}

function BaseFile() {
  return fs.readFileSync(plant.File("config", "Base.ini"), "latin1");
}

function Section(name) {
  return BaseFile().split(/^\[/m).find((part) => part.startsWith(name + "]"));
}

function Hardware(key) {
  return Number(new RegExp("^" + key + "=(\\d+)", "m").exec(BaseFile())[1]);
}

// Chromium gives a page in the background no animation frames: work on the one in front.
async function Front(page) {
  await page.bringToFront();
  return page;
}

async function State(page, varName) {
  return page.getAttribute('[data-var="' + varName + '"]', "data-state");
}

async function Message(page) {
  return (await page.textContent("#message")) || "";
}

function Registry(varName) {
  return Number(plant.Kvt("get", varName).split("=")[1]);
}

// The first input with an undriven channel: the last input module, which kvtsim leaves alone.
function FreeInput() {
  return "DI_" + String((plant.InputModules - 1) * 16 + 4).padStart(3, "0");
}

async function WaitLive(page, ms = 15000) {
  await WaitFor("the page to show the link up", async () => (await page.getAttribute("#rack", "data-link")) === "up", ms);
}

const Rows = [
  [
    "the rack from the example plant, with hints; no password kept in the page",
    async () => {
      ctx.operator = await plant.OpenPage("operator1");
      const page = await Front(ctx.operator);
      await WaitLive(page);
      const titles = await page.$$eval(".col .title", (els) => els.map((e) => e.textContent));
      const count = (title) => titles.filter((t) => t === title).length;
      Assert(count("ZEB -1") === Hardware("ZEB-1"), "input modules: " + titles);
      Assert(count("ZAR-1") === Hardware("ZAR-1"), "output modules: " + titles);
      Assert(count("ZAL-1") === Hardware("ZAL-1"), "analog modules: " + titles);
      const inputs = await page.$$eval('.lamp[data-var^="DI_"]', (els) => els.length);
      const outputs = await page.$$eval('.lamp[data-var^="DO_"]', (els) => els.length);
      const analogs = await page.$$eval('.ai[data-var^="AI_"]', (els) => els.length);
      Assert(inputs === 16 * Hardware("ZEB-1") && outputs === 16 * Hardware("ZAR-1"), "lamps " + inputs + "/" + outputs);
      Assert(analogs === 8 * Hardware("ZAL-1"), "analog labels " + analogs);
      const named = /^(.+)=(\d+)\s*$/m.exec(Section("BinaryInput_Signals"));
      const hint = await page.getAttribute('[data-var="DI_' + named[2].padStart(3, "0") + '"]', "title");
      Assert(hint === named[2] + " - " + named[1].trim(), "hint: " + hint);
      const inverted = /^(.+)=-(\d+)\s*$/m.exec(Section("BinaryInput_Signals"));
      const notHint = await page.getAttribute('[data-var="DI_' + inverted[2].padStart(3, "0") + '"]', "title");
      Assert(notHint === inverted[2] + " - NOT " + inverted[1].trim(), "inverted hint: " + notHint);
      const kept = await page.evaluate(() => [location.href, document.cookie, localStorage.length, sessionStorage.length]);
      Assert(!kept[0].includes("operator-pw") && kept[1] === "" && kept[2] === 0 && kept[3] === 0, "kept: " + kept);
    },
  ],
  [
    "an input written in the registry turns its lamp red",
    async () => {
      const page = await Front(ctx.operator);
      const input = FreeInput();
      plant.Kvt("set", input + "=1");
      await WaitFor(input + " on", async () => (await State(page, input)) === "on");
      const colour = await page.$eval('[data-var="' + input + '"]', (e) => getComputedStyle(e).backgroundColor);
      Assert(colour === "rgb(255, 0, 0)", "colour " + colour);
      plant.Kvt("set", input + "=0");
      await WaitFor(input + " off", async () => (await State(page, input)) === "off");
    },
  ],
  [
    "an analog label shows the panel's text",
    async () => {
      const page = await Front(ctx.operator);
      // The simulator's noise moves the text: the label must catch up with the broker's latest.
      const latest = await Follow(plant.Prefix + "/AI_02/text");
      try {
        await WaitFor("the label to show the broker's text", async () => {
          const text = await page.textContent('.ai[data-var="AI_02"]');
          return text !== "" && text === latest.text;
        });
      } finally {
        latest.End();
      }
    },
  ],
  [
    "an operator's click sets DO_n in the registry, with a deadline in the bridge's clock",
    async () => {
      Assert(Registry("DO_005") === 0, "DO_005 not 0 at the start");
      const heard = await Follow([plant.Prefix + "/$instance", plant.Prefix + "/DO_005/set"]);
      try {
        await (await Front(ctx.operator)).click('[data-var="DO_005"]');
        await WaitFor("DO_005 = 1 in the registry", () => Registry("DO_005") === 1);
        const set = await WaitFor("the command on the broker", () => heard.packets[plant.Prefix + "/DO_005/set"]);
        const instance = heard.packets[plant.Prefix + "/$instance"].payload.toString().split(" ")[0];
        const deadline = (set.properties.userProperties || {}).deadline;
        Assert(new RegExp("^" + instance + " \\d+$").test(deadline), "deadline " + deadline + " of " + instance);
      } finally {
        heard.End();
      }
    },
  ],
  [
    "the bridge's answer to an operator's click is shown",
    async () => {
      await (await Front(ctx.operator)).click('[data-var="DO_008"]');
      await WaitFor("the answer", async () => (await Message(ctx.operator)).includes("taken by the plant"));
    },
  ],
  [
    "a click before the bridge's clock came waits for it and is then sent",
    async () => {
      const page = await plant.OpenPage("operator1", HoldClock);
      try {
        await Front(page);
        await WaitLive(page);
        Assert(Registry("DO_010") === 0, "DO_010 not 0 at the start");
        // Every text of the message line; the clock let through as soon as the page took the
        // click (its own listener runs first), however long the click takes to report back.
        await page.evaluate(() => {
          const line = document.getElementById("message");
          window.shown = [];
          new MutationObserver(() => window.shown.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
          document.querySelector('[data-var="DO_010"]').addEventListener("click", () => (window.holdClock = false), { once: true });
        });
        await page.click('[data-var="DO_010"]');
        const shown = await WaitFor("the answer", async () => {
          const texts = await page.evaluate(() => window.shown);
          return texts.some((t) => /^DO_010: (taken|not sent|refused|no answer)/.test(t)) && texts;
        });
        Assert(shown[0] === "DO_010 := 1 waits for the plant bridge", "first message: " + shown[0]);
        Assert(shown.includes("DO_010: taken by the plant"), "messages: " + shown.join(" / "));
        Assert(Registry("DO_010") === 1, "DO_010 not set");
      } finally {
        await page.close();
      }
    },
  ],
  [
    "a click is refused when no clock comes within the answer time, nothing sent",
    async () => {
      const page = await plant.OpenPage("operator1", HoldClock);
      const heard = await Follow([plant.Prefix + "/$instance", plant.Prefix + "/DO_011/set"]);
      try {
        await Front(page);
        await WaitLive(page);
        await page.click('[data-var="DO_011"]');
        await WaitFor("the refusal", async () => (await Message(page)).includes("DO_011: not sent, the plant bridge is not answering"));
        Assert((await page.evaluate(() => window.clocks.dropped)) > 0, "no clock was held back");
        // The clock now comes; a click refused must not be sent late.
        await page.evaluate(() => (window.holdClock = false));
        await WaitFor("a clock on the page", async () => (await page.evaluate(() => window.clocks.passed)) > 0);
        await page.click('[data-var="DO_012"]');
        await WaitFor("DO_012 = 1 in the registry", () => Registry("DO_012") === 1);
        Assert(!heard.packets[plant.Prefix + "/DO_011/set"] && Registry("DO_011") === 0, "DO_011 was sent");
      } finally {
        heard.End();
        await page.close();
      }
    },
  ],
  [
    "a held click is dropped when the link is lost meanwhile, and not sent after the reconnect",
    async () => {
      const page = await plant.OpenPage("operator1", HoldClock);
      const heard = await Follow([plant.Prefix + "/$instance", plant.Prefix + "/DO_013/set"]);
      try {
        await Front(page);
        await WaitLive(page);
        Assert(Registry("DO_013") === 0, "DO_013 not 0 at the start");
        await page.click('[data-var="DO_013"]');
        await page.evaluate(() => {
          for (const socket of window.sockets) socket.close();
        });
        await WaitFor("the drop", async () => (await Message(page)).includes("DO_013: not sent, the plant is not live"));
        // The clock comes again only on the new connection, made a second after the loss showed.
        await page.evaluate(() => (window.holdClock = false));
        await WaitFor("a new connection", async () => page.evaluate(() => window.sockets.length > 1));
        await WaitLive(page, 30000);
        await WaitFor("a clock on the page", async () => (await page.evaluate(() => window.clocks.passed)) > 0);
        await page.click('[data-var="DO_014"]');
        await WaitFor("DO_014 = 1 in the registry", () => Registry("DO_014") === 1).catch(async (e) => {
          throw new Error(e.message + "; the page says: " + (await Message(page)));
        });
        Assert(!heard.packets[plant.Prefix + "/DO_013/set"] && Registry("DO_013") === 0, "DO_013 was sent");
      } finally {
        heard.End();
        await page.close();
      }
    },
  ],
  [
    "a viewer's click is refused with the broker's reason, the registry unchanged",
    async () => {
      ctx.viewer = await plant.OpenPage("viewer1");
      await WaitLive(ctx.viewer);
      Assert(Registry("DO_006") === 0, "DO_006 not 0 at the start");
      await ctx.viewer.click('[data-var="DO_006"]');
      const text = await WaitFor("the refusal", async () => {
        const m = await Message(ctx.viewer);
        return m.includes("refused by the broker") && m;
      });
      Assert(/not authori[sz]ed|135/i.test(text), "reason: " + text);
      await Sleep(1500); // a write that got through would have reached the registry by now
      Assert(Registry("DO_006") === 0, "DO_006 changed");
    },
  ],
  [
    "with writes switched off in the tuning file the reason is shown",
    async () => {
      const tuning = plant.File("config", "Tuning.ini");
      fs.writeFileSync(tuning, fs.readFileSync(tuning, "latin1").replace(/^Active=0/m, "Active=1"), "latin1");
      const page = await Front(ctx.operator);
      await WaitFor("the description to forbid writes", async () =>
        !(await page.getAttribute('[data-var="DO_007"]', "class")).includes("writable"));
      await page.click('[data-var="DO_007"]');
      await WaitFor("the reason", async () => /switched off/.test(await Message(page)));
      await Sleep(1500);
      Assert(Registry("DO_007") === 0, "DO_007 changed");
    },
  ],
  [
    "kvtsim killed: gray with the reason",
    async () => {
      const page = await Front(ctx.operator);
      await WaitLive(page);
      const killed = Date.now();
      await plant.Stop("kvtsim", "SIGKILL");
      await WaitFor("the page to show the link down", async () => (await page.getAttribute("#rack", "data-link")) === "down", 15000, 20);
      const after = Date.now() - killed;
      const reason = await page.textContent("#reason");
      Assert(/^Plant .* since \d\d:\d\d:\d\d$/.test(reason), "reason: " + reason);
      Assert((await State(page, "DI_000")) === "unknown", "DI_000 still shows a state");
      const colour = await page.$eval('[data-var="DI_000"]', (e) => getComputedStyle(e).backgroundColor);
      const connect = await page.$eval("#connect", (e) => getComputedStyle(e).backgroundColor);
      Assert(colour === "rgb(128, 128, 128)" && connect === "rgb(255, 0, 0)", "colours " + colour + " " + connect);
      console.log("# down " + after + " ms after the kill: " + reason);
    },
  ],
  [
    "broker killed and restarted: the page reconnects and shows current values",
    async () => {
      const page = await Front(ctx.operator);
      plant.StartSimulator();
      await WaitLive(page);
      await plant.Stop("mosquitto", "SIGKILL");
      await WaitFor("the broker's loss on the page", async () => /^Broker not reached since \d\d:\d\d:\d\d$/.test(await page.textContent("#reason")));
      const input = FreeInput();
      plant.Kvt("set", input + "=1");
      await plant.StartBroker();
      await WaitLive(page, 30000);
      await WaitFor(input + " on after the reconnect", async () => (await State(page, input)) === "on");
    },
  ],
  [
    "the trend of an analog channel has points and its CSV parses",
    async () => {
      const page = await Front(ctx.operator);
      await page.click('.ai[data-var="AI_00"]');
      await WaitFor("the chart", () => page.$("#trend-chart .uplot"));
      // Saved again until it holds a few points: on a slow machine the texts come slowly.
      let csv = [];
      await WaitFor("points in the CSV", async () => {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#trend-csv")]);
        csv = fs.readFileSync(await download.path(), "utf8").trim().split("\n");
        return csv.length > 3;
      }, 15000, 250).catch((e) => {
        throw new Error(e.message + "; points: " + (csv.length - 1));
      });
      Assert(csv[0] === "time,value", "header " + csv[0]);
      for (const line of csv.slice(1)) {
        const [time, value] = line.split(",");
        Assert(!Number.isNaN(Date.parse(time)) && Number.isFinite(Number(value)), "line " + line);
      }
    },
  ],
];

// Has the page drop the bridge's $clock publishes while window.holdClock is true (QoS 0: nothing
// in the stream answers them); the page's own WebSocket is filtered, so no message leaves the
// browser for it. window.clocks counts those dropped and those let through; window.sockets are
// the page's.
function HoldClock(page) {
  return page.addInitScript((clockTopic) => {
    window.holdClock = true;
    window.clocks = { dropped: 0, passed: 0 };
    const topic = new TextEncoder().encode(clockTopic);
    const IsClock = (packet, at) => {
      if (packet[0] >> 4 !== 3 || packet.length < at + 3) return false;
      const length = (packet[at + 1] << 8) | packet[at + 2];
      return length === topic.length && topic.every((b, i) => packet[at + 3 + i] === b);
    };
    window.sockets = [];
    const add = WebSocket.prototype.addEventListener;
    WebSocket.prototype.addEventListener = function (type, listener, options) {
      if (type !== "message") return add.call(this, type, listener, options);
      window.sockets.push(this);
      let stream = new Uint8Array(0);
      return add.call(this, type, (event) => {
        const data = new Uint8Array(event.data);
        const joined = new Uint8Array(stream.length + data.length);
        joined.set(stream);
        joined.set(data, stream.length);
        stream = joined;
        const kept = [];
        for (;;) {
          // The fixed header: the type, then the remaining length in 7-bit groups.
          let at = 1;
          let length = 0;
          let whole = false;
          for (let shift = 0; at < stream.length; shift += 7, at++) {
            length += (stream[at] & 0x7f) * 2 ** shift;
            if (!(stream[at] & 0x80)) {
              whole = at + 1 + length <= stream.length;
              break;
            }
          }
          if (!whole) break;
          const packet = stream.slice(0, at + 1 + length);
          stream = stream.slice(packet.length);
          if (IsClock(packet, at)) {
            if (window.holdClock) {
              window.clocks.dropped++;
              continue;
            }
            window.clocks.passed++;
          }
          kept.push(packet);
        }
        if (!kept.length) return;
        const out = new Uint8Array(kept.reduce((n, p) => n + p.length, 0));
        let offset = 0;
        for (const p of kept) {
          out.set(p, offset);
          offset += p.length;
        }
        listener.call(this, new MessageEvent("message", { data: out.buffer }));
      }, options);
    };
  }, plant.Prefix + "/$clock");
}

// The latest message of a topic (or of several: the latest packet of each), followed with the
// viewer's login straight from the broker over MQTT 5, so properties arrive too.
async function Follow(topic) {
  const mqtt = require(path.join(__dirname, "../../web/node_modules/mqtt"));
  const client = mqtt.connect("mqtt://127.0.0.1:" + plant.MqttPort, { protocolVersion: 5, username: "viewer1", password: plant.Users.viewer1, reconnectPeriod: 0 });
  const latest = { text: null, packets: {}, End: () => client.end(true) };
  client.on("connect", () => client.subscribe(topic));
  client.on("message", (t, payload, packet) => {
    latest.text = payload.toString();
    latest.packets[t] = packet;
  });
  client.on("error", () => {});
  await WaitFor("the text on the broker", () => latest.text !== null).catch((e) => {
    latest.End();
    throw e;
  });
  return latest;
}

async function Main() {
  let failed = 0;
  try {
    await plant.StartPlant();
    await plant.LaunchBrowser();
    plant.FBrowser.setDefaultTimeout(10000);
    for (const [name, run] of Rows) {
      const started = Date.now();
      try {
        if (plant.FProcesses.kvtmqtt.exited) throw new Error("kvtmqtt ended: " + plant.Log("kvtmqtt").trim().split("\n").slice(-2).join(" / "));
        await run();
        console.log("ok   " + name + " (" + (Date.now() - started) + " ms)");
      } catch (e) {
        failed++;
        console.log("FAIL " + name + ": " + e.message);
      }
    }
  } catch (e) {
    failed++;
    console.log("FAIL setting up the plant: " + e.stack);
  } finally {
    if (failed) for (const name of ["mosquitto", "kvtsim", "kvtmqtt"]) console.log("--- " + name + ".log\n" + plant.Log(name).slice(-3000));
    await plant.End();
  }
  console.log(failed ? failed + " of " + Rows.length + " rows failed" : "all " + Rows.length + " rows passed");
  process.exit(failed ? 1 : 0);
}

Main();
