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
    "each analog module's texts come as one message and equal the panel's texts on the channels' topics",
    async () => {
      const page = await Front(ctx.operator);
      // Every text the bridge sent on AI_02's own topic, and its latest packed message for module 0.
      const channel = await Follow(plant.Prefix + "/AI_02/text", true);
      const packed = await Follow(plant.Prefix + "/$texts/0");
      try {
        await WaitFor("the label to show the packed text, one the channel's topic carried", async () => {
          const texts = JSON.parse(packed.text);
          const text = await page.textContent('.ai[data-var="AI_02"]');
          return texts.length === 8 && text === texts[2] && channel.all.includes(text);
        });
      } finally {
        channel.End();
        packed.End();
      }
    },
  ],
  [
    "an operator's click sets DO_n in the registry, with a deadline in the bridge's clock and a random reply topic",
    async () => {
      Assert(Registry("DO_005") === 0, "DO_005 not 0 at the start");
      // The login's own command topic where the broker's ACL has it, else the plain one.
      const topics = [plant.Prefix + "/DO_005/set", plant.Prefix + "/$user/operator1/DO_005/set"];
      const heard = await Follow([plant.Prefix + "/$instance", ...topics]);
      try {
        await (await Front(ctx.operator)).click('[data-var="DO_005"]');
        await WaitFor("DO_005 = 1 in the registry", () => Registry("DO_005") === 1);
        const set = await WaitFor("the command on the broker", () => heard.packets[topics[0]] || heard.packets[topics[1]]);
        const instance = heard.packets[plant.Prefix + "/$instance"].payload.toString().split(" ")[0];
        const deadline = (set.properties.userProperties || {}).deadline;
        Assert(new RegExp("^" + instance + " \\d+$").test(deadline), "deadline " + deadline + " of " + instance);
        const reply = set.properties.responseTopic;
        const login = set.topic === topics[1] ? "\\$user/operator1/" : "";
        Assert(new RegExp("^" + plant.Prefix + "/" + login + "\\$reply/[0-9a-f]{32}$").test(reply), "reply topic " + reply);
        Assert(set.properties.correlationData.length === 16, "correlation " + set.properties.correlationData.length + " bytes");
        ctx.reply = reply;
        console.log("# the command went to " + set.topic);
      } finally {
        heard.End();
      }
    },
  ],
  [
    "the bridge's answer to an operator's click is shown",
    async () => {
      await (await Front(ctx.operator)).click('[data-var="DO_008"]');
      await WaitFor("the answer", async () => (await Message(ctx.operator)).includes("taken by the plant"), 3000);
      const who = await ctx.operator.textContent("#who");
      Assert(who === "operator1 · operator · " + plant.Prefix, "who: " + who);
      // Answers to nothing the page waits for are dropped: a second answer, one with another
      // correlation, one about another variable.
      const bridge = await Publisher("bridge");
      try {
        const forged = (body, correlation) => bridge.publishAsync(ctx.reply, JSON.stringify(body), { qos: 1, properties: { correlationData: correlation } });
        await forged({ var: "DO_008", ok: false, reason: "forged" }, Buffer.alloc(16, 7));
        await forged({ var: "DO_008", ok: false, reason: "forged" }, Buffer.from("1"));
        // The next click's answer still counts (the page was not thrown off by the forgeries).
        await (await Front(ctx.operator)).click('[data-var="DO_008"]');
        await WaitFor("the next answer", async () => /DO_008.*taken by the plant/.test(await Message(ctx.operator)), 3000);
        Assert(!/forged/.test(await Message(ctx.operator)), "a forged answer was shown");
      } finally {
        bridge.end(true);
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
      // From then on the page knows: read-only, said so, and the next click goes nowhere.
      const lamp = await ctx.viewer.$eval('[data-var="DO_006"]', (e) => [e.className, e.getAttribute("aria-disabled"), e.tabIndex, e.getAttribute("aria-label")]);
      Assert(/readonly/.test(lamp[0]) && !/writable/.test(lamp[0]) && lamp[1] === "true" && lamp[2] === -1 && /read-only/.test(lamp[3]), "lamp " + lamp);
      const who = await ctx.viewer.textContent("#who");
      Assert(who.includes("viewer1") && who.includes("read-only") && who.includes(plant.Prefix), "who: " + who);
      Assert((await ctx.viewer.title()).includes(plant.Prefix), "title " + (await ctx.viewer.title()));
      await ctx.viewer.click('[data-var="DO_006"]', { force: true });
      await WaitFor("the read-only message", async () => /may only watch/.test(await Message(ctx.viewer)), 3000);
    },
  ],
  [
    "WD asks for a confirmation: Cancel sends nothing, Switch switches the relay",
    async () => {
      const page = await Front(ctx.operator);
      const before = Registry("KVTSetOutputRelay");
      const commands = [plant.Prefix + "/KVTSetOutputRelay/set", plant.Prefix + "/$user/operator1/KVTSetOutputRelay/set"];
      const heard = await Follow([plant.Prefix + "/$instance", ...commands], true);
      const sent = () => commands.map((t) => (heard.byTopic[t] || []).length).reduce((a, b) => a + b);
      try {
        await page.click('[data-var="KVTGetOutputRelay"]');
        await WaitFor("the question", () => page.$eval("#confirm", (d) => d.open));
        Assert(/Every output is switched off/.test(await page.textContent("#confirm-text")) === (before === 1), "question " + (await page.textContent("#confirm-text")));
        await page.click("#confirm-no");
        await page.click('[data-var="KVTGetOutputRelay"]');
        await page.click("#confirm-yes");
        await WaitFor("the relay switched", () => Registry("KVTSetOutputRelay") === 1 - before);
        // A cancelled command would have come before ours.
        await WaitFor("the command on the broker", () => sent() >= 1);
        Assert(sent() === 1, "commands on the broker: " + JSON.stringify(heard.byTopic));
        // Back as it was, for the rows after.
        await WaitFor("the page to show the relay", async () => (await State(page, "KVTGetOutputRelay")) === (before ? "off" : "on"));
        await page.click('[data-var="KVTGetOutputRelay"]');
        await page.click("#confirm-yes");
        await WaitFor("the relay back", () => Registry("KVTSetOutputRelay") === before);
        // kvtsim's relay follows the request after a delay: the rows after need it settled.
        await WaitFor("the page to show the relay back", async () => (await State(page, "KVTGetOutputRelay")) === (before ? "on" : "off"));
      } finally {
        heard.End();
      }
    },
  ],
  [
    "an output is operated with the keyboard and named for screen readers",
    async () => {
      const page = await Front(ctx.operator);
      Assert(Registry("DO_009") === 0, "DO_009 not 0 at the start");
      const named = await page.$eval('[data-var="DO_009"]', (e) => [e.getAttribute("role"), e.tabIndex, e.getAttribute("aria-label")]);
      Assert(named[0] === "button" && named[1] === 0 && /^DO_009 .+: (off|on)$/.test(named[2]), "lamp " + named);
      // Tab from the lamp before it reaches it.
      await page.focus('[data-var="DO_008"]');
      await page.keyboard.press("Tab");
      Assert((await page.evaluate(() => document.activeElement.dataset.var)) === "DO_009", "focus elsewhere");
      await page.keyboard.press("Enter");
      await WaitFor("DO_009 = 1", () => Registry("DO_009") === 1);
      // The page must know the new value before the next key sends its opposite.
      await WaitFor("the page to hear DO_009 = 1", () => page.evaluate(() => Omni.page.values.get("DO_009") === 1));
      // Its accessible name follows what it shows (on needs the relay too).
      const shows = (await State(page, "KVTGetOutputRelay")) === "on" ? "on" : "off";
      await WaitFor("the lamp and its name to show " + shows, async () =>
        (await State(page, "DO_009")) === shows && (await page.getAttribute('[data-var="DO_009"]', "aria-label")).endsWith(": " + shows));
      await page.keyboard.press(" ");
      await WaitFor("DO_009 = 0", () => Registry("DO_009") === 0);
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
      await WaitFor("the reason", async () => /switched off/.test(await Message(page)), 3000);
      await Sleep(1500);
      Assert(Registry("DO_007") === 0, "DO_007 changed");
    },
  ],
  [
    "a phone: modules wrapped without blank columns, every lamp a 24-pixel target, no text clipped; a dark theme",
    async () => {
      const page = await Front(ctx.operator);
      try {
        for (const [width, height] of [[390, 844], [844, 390], [1000, 400]]) {
          await page.setViewportSize({ width, height });
          const look = await WaitFor(width + "x" + height + " laid out", () =>
            page.evaluate((wide) => {
              const rack = document.getElementById("rack");
              if (rack.classList.contains("wrapped") === wide) return null;
              const box = (e) => e.getBoundingClientRect();
              const textBox = (e) => {
                const range = document.createRange();
                range.selectNodeContents(e);
                return range.getBoundingClientRect();
              };
              const lamps = [...rack.querySelectorAll(".lamp")].map(box);
              const blanks = [...rack.querySelectorAll(".col.blank")].filter((e) => e.getClientRects().length > 0).length;
              // Every value and channel number lies inside its column (half a pixel for rounding).
              const clipped = [...rack.querySelectorAll(".ai, .number")].filter((e) => {
                const t = textBox(e);
                const c = box(e.closest(".col"));
                return e.textContent !== "" && (t.left < c.left - 0.5 || t.right > c.right + 0.5);
              }).map((e) => e.dataset.var || e.textContent);
              const values = [...rack.querySelectorAll(".ai")].filter((e) => textBox(e).width > box(e).width + 0.5).map((e) => e.dataset.var + "=" + e.textContent);
              return { smallest: Math.min(...lamps.map((b) => Math.min(b.width, b.height))), blanks, clipped, values, overflow: document.documentElement.scrollWidth - window.innerWidth };
            }, width >= 987),
          );
          const phone = width < 987;
          Assert(look.clipped.length === 0 && look.values.length === 0, width + "x" + height + " clipped: " + look.clipped.concat(look.values));
          Assert(look.overflow <= 0, width + "x" + height + " wider than the window by " + look.overflow);
          if (phone) Assert(look.smallest >= 24 && look.blanks === 0, width + "x" + height + ": lamps " + look.smallest + " px, blank columns " + look.blanks);
          if (process.env.OMNI_WEB_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.OMNI_WEB_SCREENSHOTS, "page-" + width + "x" + height + ".png"), fullPage: true });
        }
        // The system's dark preference darkens the page, and the lamps keep the panel's colours.
        const colours = async () => page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.querySelector(".col")).backgroundColor]);
        const light = await colours();
        await page.emulateMedia({ colorScheme: "dark" });
        const dark = await colours();
        Assert(light[0] !== dark[0] && light[1] !== dark[1], "light " + light + ", dark " + dark);
      } finally {
        await page.emulateMedia({ colorScheme: "light" });
        await page.setViewportSize({ width: 1000, height: 400 });
      }
    },
  ],
  [
    "a damaged rack description is reported and the rack drawn before stays in use",
    async () => {
      const page = await Front(ctx.operator);
      const bridge = await Publisher("bridge");
      try {
        for (const damaged of ["{not json", JSON.stringify({ version: 1, columns: { a: 1 } }), '{"version":1,"size":[987,240],"columns":[{"kind":"binary-input","left":5000,"width":46}]}']) {
          await Show(page, "");
          await bridge.publishAsync(plant.Prefix + "/$rack", damaged, { qos: 1, retain: false });
          await WaitFor("the report", async () => /rack description .*the rack drawn before stays/.test(await Message(page)));
        }
        const input = FreeInput();
        plant.Kvt("set", input + "=1");
        await WaitFor(input + " on, on the rack drawn before", async () => (await State(page, input)) === "on");
        plant.Kvt("set", input + "=0");
        await WaitFor(input + " off", async () => (await State(page, input)) === "off");
      } finally {
        bridge.end(true);
      }
    },
  ],
  [
    "the page's wall clock stepped back an hour: a stalled plant still goes gray",
    async () => {
      // The page's Date runs an hour behind once the test says so, as after an NTP step.
      const page = await plant.OpenPage("operator1", {
        init: () => {
          const RealDate = Date;
          const realNow = RealDate.now.bind(RealDate);
          window.__stepMs = 0;
          Date.now = () => realNow() + window.__stepMs;
        },
      });
      try {
        await WaitLive(page);
        // The Run lamp blinks with the bridge's clock.
        const lit = await page.$eval("#run", (e) => e.classList.contains("lit"));
        await WaitFor("the Run lamp to blink", async () => (await page.$eval("#run", (e) => e.classList.contains("lit"))) !== lit, 3000);
        await page.evaluate(() => (window.__stepMs = -3600000));
        plant.FProcesses.kvtsim.kill("SIGSTOP");
        await WaitFor("the link down with the simulator stopped", async () => (await page.getAttribute("#rack", "data-link")) === "down", 10000);
        Assert(/indicator stands still|driver gone|link down/.test(await page.textContent("#reason")), "reason " + (await page.textContent("#reason")));
      } finally {
        plant.FProcesses.kvtsim.kill("SIGCONT");
        await page.close();
      }
      await WaitLive(await Front(ctx.operator));
    },
  ],
  [
    "a prefix without a plant offers the form again; a stale= beyond the mirror's limit is bounded and shown",
    async () => {
      const page = await plant.OpenPage("operator1", { prefix: "omnikvtlink/nosuchplant", extra: "&stale=86400000" });
      try {
        Assert(/link time 3600000 ms/.test(await page.textContent("#setting")), "setting " + (await page.textContent("#setting")));
        await WaitFor("the form again", async () => (await page.isVisible("#login")) && /No plant answers at omnikvtlink\/nosuchplant/.test(await page.textContent("#login-error")));
      } finally {
        await page.close();
      }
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
      // Unknown is drawn unlike off (hatched), and the Connect lamp red.
      const look = await page.$eval('[data-var="DI_000"]', (e) => getComputedStyle(e).backgroundImage);
      const connect = await page.$eval("#connect", (e) => getComputedStyle(e).backgroundColor);
      Assert(/gradient/.test(look) && connect === "rgb(255, 0, 0)", "unknown looks " + look + ", connect " + connect);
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
    "the trend of an analog channel has points, the plant's outages as gaps, and its CSV parses",
    async () => {
      const page = await Front(ctx.operator);
      await page.click('.ai[data-var="AI_00"]');
      await WaitFor("the chart", () => page.$("#trend-chart .uplot"));
      await Sleep(2000);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#trend-csv")]);
      const csv = fs.readFileSync(await download.path(), "utf8").trim().split("\n");
      Assert(csv[0] === "time,value", "header " + csv[0]);
      Assert(csv.length > 3, "points: " + (csv.length - 1));
      for (const line of csv.slice(1)) {
        const [time, value] = line.split(",");
        Assert(!Number.isNaN(Date.parse(time)) && (value === "" || Number.isFinite(Number(value))), "line " + line);
      }
      // The rows before took kvtsim and the broker away: each outage is a gap, drawn as none.
      const gaps = csv.filter((line) => line.endsWith(",")).length;
      Assert(gaps >= 1 && !csv[csv.length - 1].endsWith(","), "gaps " + gaps + ", last " + csv[csv.length - 1]);
      const drawn = await page.evaluate(() => document.querySelector("#trend-chart .uplot") !== null);
      Assert(drawn, "no chart");
    },
  ],
  [
    "no page threw an error or broke its content security policy",
    async () => {
      Assert((plant.PageErrors || []).length === 0, "errors: " + (plant.PageErrors || []).join(" | "));
    },
  ],
];

// The latest message of a topic (or of several: the latest packet of each), followed with the
// bridge's login (the only one that reads every login's commands) straight from the broker over
// MQTT 5, so properties arrive too.
async function Follow(topic, keepAll) {
  const mqtt = require(path.join(__dirname, "../../web/node_modules/mqtt"));
  const client = mqtt.connect("mqtt://127.0.0.1:" + plant.MqttPort, { protocolVersion: 5, username: "bridge", password: plant.Users.bridge, reconnectPeriod: 0 });
  const latest = { text: null, packets: {}, all: [], byTopic: {}, End: () => client.end(true) };
  client.on("connect", () => client.subscribe(topic));
  client.on("message", (t, payload, packet) => {
    latest.text = payload.toString();
    latest.packets[t] = packet;
    if (keepAll) latest.all.push(latest.text);
    if (keepAll) (latest.byTopic[t] = latest.byTopic[t] || []).push(latest.text);
  });
  client.on("error", () => {});
  await WaitFor("the text on the broker", () => latest.text !== null).catch((e) => {
    latest.End();
    throw e;
  });
  return latest;
}

// A client of `user` straight on the broker's MQTT listener.
async function Publisher(user) {
  const mqtt = require(path.join(__dirname, "../../web/node_modules/mqtt"));
  const client = mqtt.connect("mqtt://127.0.0.1:" + plant.MqttPort, { protocolVersion: 5, username: user, password: plant.Users[user], reconnectPeriod: 0 });
  await WaitFor(user + " connected", () => client.connected);
  return client;
}

async function Show(page, text) {
  await page.evaluate((t) => Omni.Writes.Show(t, false), text);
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
