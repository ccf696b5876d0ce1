// The page in a real browser against a private plant: one table of scenarios, run in order
// (each leaves the plant as the next one expects). Every row runs; the test fails when any fails.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { TTestPlant, RunRows, WaitFor } = require("./TestPlant.js");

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
      ctx.operator = await plant.OpenPage("operator1", { init: WatchFirstRack });
      const page = await Front(ctx.operator);
      await WaitLive(page);
      // The role is known before any click: the broker let the login's question through.
      const who = await WaitFor("the role in the bar", async () => /·.*·/.test(await page.textContent("#who")) && page.textContent("#who"));
      Assert(who === "operator1 · operator · " + plant.Prefix, "who: " + who);
      const first = await page.evaluate(() => window.firstRack);
      Assert(first && /writable/.test(first.output) && first.operated && !first.readOnly && first.messages.length === 0, "first rack: " + JSON.stringify(first));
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
      await WaitFor("the answer", async () => (await Message(ctx.operator)).includes("taken by the plant"));
      const who = await ctx.operator.textContent("#who");
      Assert(who === "operator1 · operator · " + plant.Prefix, "who: " + who);
      // The login's question reached the bridge before these commands did, and went unrecorded.
      Assert(!plant.Log("kvtmqtt").includes("$operate"), "the bridge took the question for a command");
      // Answers to nothing the page waits for are dropped: a second answer, one with another
      // correlation, one about another variable.
      const bridge = await Publisher("bridge");
      try {
        const forged = (body, correlation) => bridge.publishAsync(ctx.reply, JSON.stringify(body), { qos: 1, properties: { correlationData: correlation } });
        await forged({ var: "DO_008", ok: false, reason: "forged" }, Buffer.alloc(16, 7));
        await forged({ var: "DO_008", ok: false, reason: "forged" }, Buffer.from("1"));
        // The next click's answer still counts (the page was not thrown off by the forgeries).
        await (await Front(ctx.operator)).click('[data-var="DO_008"]');
        await WaitFor("the next answer", async () => /DO_008.*taken by the plant/.test(await Message(ctx.operator)));
        Assert(!/forged/.test(await Message(ctx.operator)), "a forged answer was shown");
      } finally {
        bridge.end(true);
      }
    },
  ],
  [
    "a click before the bridge's clock came waits for it and is then sent",
    async () => {
      const page = await plant.OpenPage("operator1", { init: HoldClock, initArg: plant.Prefix + "/$clock" });
      try {
        await Front(page);
        await WaitLive(page);
        Assert(Registry("DO_010") === 0, "DO_010 not 0 at the start");
        // Every text of the message line; the clock let through as soon as the page took the
        // click (its own listener runs first), however long the click takes to report back.
        await page.evaluate(() => {
          const line = document.getElementById("message");
          window.shown = [];
          new MutationObserver(() => window.shown.push(line.textContent.replace(/^\d\d:\d\d:\d\d /, ""))).observe(line, { childList: true, characterData: true, subtree: true });
          document.querySelector('[data-var="DO_010"]').addEventListener("click", () => (window.holdClock = false), { once: true });
        });
        await page.click('[data-var="DO_010"]');
        const shown = await WaitFor("the answer", async () => {
          const texts = await page.evaluate(() => window.shown);
          return texts.some((t) => /^DO_010\b[^:]*: (taken|not sent|refused|no answer)/.test(t)) && texts;
        });
        Assert(/^DO_010\b[^:]* := 1 waits for the plant bridge$/.test(shown[0]), "first message: " + shown[0]);
        Assert(shown.some((t) => /^DO_010\b[^:]*: taken by the plant$/.test(t)), "messages: " + shown.join(" / "));
        Assert(Registry("DO_010") === 1, "DO_010 not set");
      } finally {
        await page.close();
      }
    },
  ],
  [
    "a click is refused when no clock comes within the answer time, nothing sent",
    async () => {
      const page = await plant.OpenPage("operator1", { init: HoldClock, initArg: plant.Prefix + "/$clock" });
      const heard = await FollowCommands("operator1");
      try {
        await Front(page);
        await WaitLive(page);
        await page.click('[data-var="DO_011"]');
        await WaitFor("the refusal", async () => /DO_011\b[^:]*: not sent, the plant bridge is not answering/.test(await Message(page)));
        Assert((await page.evaluate(() => window.clocks.dropped)) > 0, "no clock was held back");
        // The clock now comes; a click refused must not be sent late. It would come before the
        // next click's command, on the same connection.
        await page.evaluate(() => (window.holdClock = false));
        await WaitFor("a clock on the page", async () => (await page.evaluate(() => window.clocks.passed)) > 0);
        await page.click('[data-var="DO_012"]');
        await WaitFor("DO_012 = 1 in the registry", () => Registry("DO_012") === 1);
        await WaitFor("the command for DO_012 on the broker", () => Commands(heard, "operator1", "DO_012").length > 0);
        Assert(!Commands(heard, "operator1", "DO_011").length && Registry("DO_011") === 0, "DO_011 was sent");
      } finally {
        heard.End();
        await page.close();
      }
    },
  ],
  [
    "a viewer is read-only from the login on: lamps not operable, said so, and a click sends nothing",
    async () => {
      const heard = await FollowCommands("viewer1");
      try {
        ctx.viewer = await plant.OpenPage("viewer1", { init: WatchFirstRack });
        await WaitLive(ctx.viewer);
        Assert(Registry("DO_006") === 0, "DO_006 not 0 at the start");
        // Drawn read-only from the first, and no message: nothing was tried and refused.
        const first = await ctx.viewer.evaluate(() => window.firstRack);
        Assert(first && first.readOnly && /readonly/.test(first.output) && !/writable/.test(first.output), "first rack: " + JSON.stringify(first));
        await ReadOnlyShown(ctx.viewer);
        Assert((await ctx.viewer.evaluate(() => window.firstRack.messages)).length === 0, "messages: " + (await Message(ctx.viewer)));
        await ctx.viewer.click('[data-var="DO_006"]', { force: true });
        await WaitFor("the read-only message", async () => /DO_006.*: not sent, this login may only watch/.test(await Message(ctx.viewer)));
        await Behind(ctx.viewer, heard);
      } finally {
        heard.End();
      }
      Assert(!Commands(heard, "viewer1", "DO_006").length && Registry("DO_006") === 0, "DO_006 was sent");
    },
  ],
  [
    "a viewer whose broker tells nothing at the login is refused at the first click with the broker's reason, then read-only",
    async () => {
      // As with a broker whose answer to the login's question says nothing: the first command decides.
      const silent = (page) => page.route("**/role.js", (route) => route.fulfill({ contentType: "text/javascript", body: "window.Omni = window.Omni || {}; Omni.Role = { Ask() {} };" }));
      const heard = await FollowCommands("viewer1");
      const page = await plant.OpenPage("viewer1", { prepare: silent });
      try {
        await WaitLive(page);
        Assert(!/read-only/.test(await page.textContent("#who")), "read-only before a click: the role.js stand-in was not used");
        await page.click('[data-var="DO_006"]');
        const text = await WaitFor("the refusal", async () => {
          const m = await Message(page);
          return m.includes("refused by the broker") && m;
        });
        Assert(/not authori[sz]ed|135/i.test(text), "reason: " + text);
        // The broker refused it: neither form of the command reached anyone.
        await Behind(page, heard);
        Assert(!Commands(heard, "viewer1", "DO_006").length && Registry("DO_006") === 0, "DO_006 was sent");
        // From then on the page knows: read-only, said so, and the next click goes nowhere.
        await ReadOnlyShown(page);
        await page.click('[data-var="DO_006"]', { force: true });
        await WaitFor("the read-only message", async () => /may only watch/.test(await Message(page)));
      } finally {
        heard.End();
        await page.close();
      }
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
      const heard = await FollowCommands("operator1");
      try {
        await WaitFor("the description to forbid writes", async () =>
          !(await page.getAttribute('[data-var="DO_007"]', "class")).includes("writable"));
        await page.click('[data-var="DO_007"]');
        await WaitFor("the reason", async () => /switched off/.test(await Message(page)));
        await Behind(page, heard);
      } finally {
        heard.End();
      }
      Assert(!Commands(heard, "operator1", "DO_007").length && Registry("DO_007") === 0, "DO_007 was sent");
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
        await WaitFor("the Run lamp to blink", async () => (await page.$eval("#run", (e) => e.classList.contains("lit"))) !== lit);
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
        // The page waits 5 s for a description before it gives up; the usual bound on top.
        await WaitFor("the form again", async () => (await page.isVisible("#login")) && /No plant answers at omnikvtlink\/nosuchplant/.test(await page.textContent("#login-error")), 5000 + 10000);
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
      // Saved again until it holds a few points and one after the last outage: on a slow machine
      // the texts come slowly, the first after the broker's restart too.
      let csv = [];
      await WaitFor("points in the CSV, the last one after the outages", async () => {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#trend-csv")]);
        csv = fs.readFileSync(await download.path(), "utf8").trim().split("\n");
        return csv.length > 3 && !csv[csv.length - 1].endsWith(",");
      }, 15000, 250).catch((e) => {
        throw new Error(e.message + "; points: " + (csv.length - 1) + ", last " + csv[csv.length - 1]);
      });
      Assert(csv[0] === "time,value", "header " + csv[0]);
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

// Kept in window.firstRack: how the rack looked when first drawn (an output lamp's class, the
// role the page knew then) and every text of the message line from the login on.
function WatchFirstRack() {
  window.addEventListener("DOMContentLoaded", () => {
    const seen = { output: null, readOnly: null, operated: null, messages: [] };
    window.firstRack = seen;
    const rack = document.getElementById("rack");
    const line = document.getElementById("message");
    new MutationObserver(() => {
      const lamp = rack.querySelector('.lamp[data-var^="DO_"]');
      if (seen.output !== null || !lamp) return;
      seen.output = lamp.className;
      seen.readOnly = Omni.page.readOnly;
      seen.operated = Omni.page.operated;
    }).observe(rack, { childList: true, subtree: true });
    new MutationObserver(() => line.textContent && seen.messages.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
  });
}

// A viewer's page as it must look once it knows: outputs not operable and named so, the role said.
async function ReadOnlyShown(page) {
  const lamp = await WaitFor("the outputs marked read-only", () =>
    page.$eval('[data-var="DO_006"]', (e) => /readonly/.test(e.className) && [e.className, e.getAttribute("aria-disabled"), e.tabIndex, e.getAttribute("aria-label")]));
  Assert(!/writable/.test(lamp[0]) && lamp[1] === "true" && lamp[2] === -1 && /read-only/.test(lamp[3]), "lamp " + lamp);
  const who = await page.textContent("#who");
  Assert(who === "viewer1 · viewer (read-only) · " + plant.Prefix, "who: " + who);
  Assert((await page.title()).includes(plant.Prefix), "title " + (await page.title()));
}

// Every command on the broker, either form, and everything in `login`'s own subtree.
function FollowCommands(login) {
  return Follow([plant.Prefix + "/$instance", plant.Prefix + "/+/set", plant.Prefix + "/$user/" + login + "/#"], true);
}

function Commands(heard, login, varName) {
  return [plant.Prefix + "/" + varName + "/set", plant.Prefix + "/$user/" + login + "/" + varName + "/set"].flatMap((t) => heard.byTopic[t] || []);
}

// Returns once everything the page sent before has reached `heard` (or was refused by the
// broker): a mark the page sends now arrived, and one connection's messages arrive in order. The
// login's own history query is one any login may send, and nothing in this plant answers it.
async function Behind(page, heard) {
  const mark = "mark-" + Math.random().toString(16).slice(2);
  const topic = await page.evaluate((text) => {
    const p = Omni.page;
    const t = p.prefix + "/$user/" + p.login + "/$history/query";
    p.client.publish(t, text, { qos: 1 });
    return t;
  }, mark);
  await WaitFor("the page's mark on the broker", () => (heard.byTopic[topic] || []).includes(mark));
}

// Has the page drop the bridge's $clock publishes while window.holdClock is true (QoS 0: nothing
// in the stream answers them); the page's own WebSocket is filtered, so no message leaves the
// browser for it. window.clocks counts those dropped and those let through.
function HoldClock(clockTopic) {
  window.holdClock = true;
  window.clocks = { dropped: 0, passed: 0 };
  const topic = new TextEncoder().encode(clockTopic);
  const IsClock = (packet, at) => {
    if (packet[0] >> 4 !== 3 || packet.length < at + 3) return false;
    const length = (packet[at + 1] << 8) | packet[at + 2];
    return length === topic.length && topic.every((b, i) => packet[at + 3 + i] === b);
  };
  const add = WebSocket.prototype.addEventListener;
  WebSocket.prototype.addEventListener = function (type, listener, options) {
    if (type !== "message") return add.call(this, type, listener, options);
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
}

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

RunRows(plant, Rows);
