// The plant in a browser: draws the rack that kvtmqtt --panel describes and keeps it in step
// with the broker. Classic script (Mosquitto's http_dir sends no MIME type, so no modules).
"use strict";

(function () {
  const ColumnPitch = 47;
  const RackWidth = 21 * ColumnPitch;
  const RackHeight = 240;
  const FirstRowTop = 60;
  const RowPitch = 12;
  const TrendKeepMs = 15 * 60 * 1000; // more than the 10 minutes promised
  const TrendMaxPoints = 60000; // per channel: 10 minutes at the panel's 30 ms pass, and some
  const AnswerWaitMs = 1000;
  // What the description says when it forbids a write; it does not say which of the two.
  const NoWrites = "not sent: the plant's bridge takes no writes here (switched off in its tuning file, or not writable)";
  const params = new URLSearchParams(location.search);
  // The mirror's rule: the link is live only while its indicator changes within this time.
  const StaleAfterMs = Number(params.get("stale")) > 0 ? Number(params.get("stale")) : 3000;

  let client = null;
  let prefix = "";
  let prefixLevel = ""; // prefix + "/", what every topic of the plant begins with
  const decoder = new TextDecoder();
  let replyTopic = "";
  let rack = null; // the description as published
  const values = new Map(); // var -> number, only what arrived since the last connect
  const texts = new Map(); // AI var -> text
  const pending = new Set(); // vars whose element must be looked at in the next frame
  const lamps = new Map(); // var -> [{el, kind, state}]
  const labels = new Map(); // AI var -> {el, text: its one text node}
  const trends = new Map(); // AI var -> {t: [], v: []}
  let frameRequested = false;
  let rackChanged = false;

  // What the link looks like; every field is reset at each connect.
  const link = {
    connected: false,
    brokerLostAt: Date.now(),
    status: null, // "online" / "offline"
    driver: null,
    indicatorChangedAt: 0, // 0: not seen to change since the connect
    instance: null, // the id on PREFIX/$instance: the publisher holding the prefix
    clock: null, // its latest $clock reading {instance, ms, at: performance.now() on arrival}
    reason: null,
    since: 0,
  };
  const shown = { link: null, reason: null, connectClass: null };

  const $ = (id) => document.getElementById(id);

  function TimeText(ms) {
    return new Date(ms).toLocaleTimeString([], { hour12: false });
  }

  // ---- Drawing ---------------------------------------------------------------------------------

  function Element(parent, tag, className, left, top, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (left !== undefined) el.style.left = left + "px";
    if (top !== undefined) el.style.top = top + "px";
    if (text !== undefined) el.textContent = text;
    parent.appendChild(el);
    return el;
  }

  function Hint(channel) {
    return channel.channel + " - " + (channel.inverted ? "NOT " : "") + (channel.name || "");
  }

  function AddLamp(parent, varName, left, top, kind, hint) {
    const el = Element(parent, "div", "lamp " + kind, left, top);
    el.dataset.var = varName;
    el.dataset.state = "unknown";
    el.title = hint;
    if (!lamps.has(varName)) lamps.set(varName, []);
    lamps.get(varName).push({ el, kind, state: "unknown" });
    return el;
  }

  function Column(root, column) {
    const el = Element(root, "div", "col " + column.kind);
    el.style.left = column.column * ColumnPitch + (column.kind === "logo" ? 1 : 0) + "px";
    if (column.kind !== "logo") Element(el, "div", "footer");
    if (column.title && column.kind !== "logo") Element(el, "div", "title", undefined, undefined, column.title);
    return el;
  }

  function DrawLogo(el) {
    const word = (text, cls, left, top) => Element(el, "span", "word " + cls, left, top, text);
    word("omni", "blue", 6, 18);
    word("KVT", "red", 32, 18);
    word("link", "blue", 54, 18);
    word("K", "k red", 6, 38);
    word("ey", "k blue", 9, 38);
    word("V", "k red", 26, 53);
    word("alue", "k blue", 34, 53);
    word("T", "k red", 46, 68);
    word("able", "k blue", 53, 68);
    const img = document.createElement("img");
    img.src = "logo.bmp";
    img.alt = "";
    el.appendChild(img);
  }

  function DrawLink(el) {
    const letters = el.querySelector(".title") ? el.querySelector(".title").textContent : "";
    const medium = letters.startsWith("TEK") ? ["N", " C"] : letters.startsWith("PEL") ? ["P", " S"] : ["", ""];
    Element(el, "span", "small", 2, 156, medium[0]);
    Element(el, "span", "small", 35, 156, medium[1]);
    const run = Element(el, "div", "power", 11, 156);
    run.style.background = "#808080";
    run.title = "Run";
    const connect = AddLamp(el, "KVTConnectIndikator", 24, 156, "connect", "Connect");
    connect.id = "connect";
  }

  function DrawBinary(el, column, writesOutputs) {
    const output = column.kind === "binary-output";
    el.title = (output ? "Binary Output " : "Binary Input ") + column.module;
    for (const ch of column.channels || []) {
      const line = ch.channel % 16;
      const row = line % 8;
      const left = line < 8 ? [3, 11] : [36, 24];
      const top = FirstRowTop + RowPitch * row;
      Element(el, "span", "small", left[0], top, String(line));
      const lamp = AddLamp(el, ch.var, left[1], top, output ? "out" : "in", Hint(ch));
      if (output && writesOutputs && ch.writable !== false) {
        lamp.classList.add("writable");
        lamp.addEventListener("click", () => Write(ch.var, values.get(ch.var) ? 0 : 1));
      } else if (output) {
        lamp.addEventListener("click", () => Show(ch.var + ": " + NoWrites, true));
      }
    }
    if (output) {
      Element(el, "span", "small tiny", 2, 158, "5V");
      Element(el, "div", "power", 11, 156).title = "Power +5V";
      Element(el, "span", "small tiny", 35, 158, "24V");
      Element(el, "div", "power", 24, 156).title = "Power +24V";
      Element(el, "span", "small tiny", 2, 170, "WD");
      const wd = AddLamp(el, column.relay || "KVTGetOutputRelay", 11, 168, "wd", "WD");
      if (rack.writes && rack.writes.relay) {
        wd.classList.add("writable");
        wd.addEventListener("click", () =>
          Write("KVTSetOutputRelay", values.get(column.relay || "KVTGetOutputRelay") ? 0 : 1));
      } else {
        wd.addEventListener("click", () => Show("KVTSetOutputRelay: " + NoWrites, true));
      }
    }
  }

  function DrawAnalog(el, column) {
    el.title = "Analog Input " + column.module;
    for (const ch of column.channels || []) {
      const label = Element(el, "div", "ai", undefined, FirstRowTop + RowPitch * (ch.channel % 8));
      label.dataset.var = ch.var;
      label.title = Hint(ch);
      label.addEventListener("click", () => OpenTrend(ch));
      // A new value changes this node's data: no node is replaced, so no layout object is rebuilt.
      labels.set(ch.var, { el: label, text: label.appendChild(document.createTextNode("")) });
    }
  }

  function DrawRack() {
    const root = $("rack");
    root.replaceChildren();
    lamps.clear();
    labels.clear();
    Object.keys(shown).forEach((k) => (shown[k] = null));
    const writesOutputs = !!(rack.writes && rack.writes.outputs);
    for (const column of rack.columns || []) {
      const el = Column(root, column);
      if (column.kind === "logo") DrawLogo(el);
      else if (column.kind === "link") DrawLink(el);
      else if (column.kind === "binary-input" || column.kind === "binary-output") DrawBinary(el, column, writesOutputs);
      else if (column.kind === "analog-input") DrawAnalog(el, column);
    }
    for (const v of lamps.keys()) pending.add(v);
    for (const v of labels.keys()) pending.add(v);
    Fit();
  }

  function Fit() {
    const scale = Math.min(window.innerWidth / RackWidth, (window.innerHeight - 48) / RackHeight);
    $("rack").style.transform = "scale(" + Math.max(scale, 0.1) + ")";
    $("frame").style.height = Math.ceil(RackHeight * scale) + "px";
  }

  // ---- Applying what arrived, once per frame ----------------------------------------------------

  function LinkReason(now) {
    if (!link.connected) return ["Broker not reached", link.brokerLostAt];
    if (rack === null) return ["No rack description from the plant bridge", null];
    if (link.status !== "online") return [link.status === "offline" ? "Plant bridge offline" : "Plant bridge not heard", null];
    if (link.driver === "gone") return ["Plant driver gone", null];
    const status = values.get("KVTConnectStatus");
    if (status === undefined) return ["Plant link not heard", null];
    if (status !== 1) return ["Plant link down", null];
    if (link.indicatorChangedAt === 0 || now - link.indicatorChangedAt > StaleAfterMs)
      return ["Plant link indicator stands still", null];
    return [null, null];
  }

  function LampState(entry, varName, up) {
    if (!up) return "unknown";
    const value = values.get(varName);
    if (value === undefined) return "unknown";
    if (entry.kind === "out") {
      const relay = values.get(rack.relayVar || "KVTGetOutputRelay");
      if (relay === undefined) return "unknown";
      return (value & relay & 0xff) !== 0 ? "on" : "off";
    }
    return value !== 0 ? "on" : "off";
  }

  function Frame() {
    frameRequested = false;
    const now = Date.now();
    const [reason, since] = LinkReason(now);
    if (reason !== link.reason) {
      link.reason = reason;
      link.since = since || now;
    }
    const up = reason === null;
    const linkText = up ? "up" : "down";
    if (shown.link !== linkText || rackChanged) {
      // Every lamp depends on the link: look at all of them.
      for (const v of lamps.keys()) pending.add(v);
      for (const v of labels.keys()) pending.add(v);
      $("rack").dataset.link = linkText;
      shown.link = linkText;
      rackChanged = false;
    }
    const reasonText = up ? "" : reason + " since " + TimeText(link.since);
    if (shown.reason !== reasonText) {
      $("reason").textContent = reasonText;
      shown.reason = reasonText;
    }
    const connect = $("connect");
    if (connect) {
      const cls = up ? "" : "down";
      if (shown.connectClass !== cls) {
        connect.classList.toggle("down", !up);
        shown.connectClass = cls;
      }
    }
    for (const v of pending) {
      const entries = lamps.get(v);
      if (entries) {
        for (const entry of entries) {
          const state = LampState(entry, v, up);
          if (entry.state !== state) entry.el.dataset.state = entry.state = state;
        }
      }
      const label = labels.get(v);
      if (label) {
        const text = texts.get(v) || "";
        if (label.text.data !== text) label.text.data = text;
      }
    }
    pending.clear();
    DrawTrendIfDue(now);
  }

  function Schedule() {
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(Frame);
    }
  }

  // ---- The broker --------------------------------------------------------------------------------

  function OnValue(name, payload) {
    const value = Number(payload);
    if (payload === "" || !Number.isInteger(value)) return;
    if (name === "KVTConnectIndikator" && values.has(name) && values.get(name) !== value)
      link.indicatorChangedAt = Date.now();
    if (values.get(name) === value) return;
    values.set(name, value);
    if (name === "KVTGetOutputRelay" || name === (rack && rack.relayVar)) {
      for (const [v, list] of lamps) if (list.some((e) => e.kind === "out")) pending.add(v);
    }
    pending.add(name);
  }

  function OnText(name, payload) {
    if (texts.get(name) === payload) return;
    texts.set(name, payload);
    pending.add(name);
    if (link.reason === null) Record(name, payload);
  }

  // What a topic is, worked out once per topic rather than once per message.
  const topicKinds = new Map(); // topic -> [kind, variable]
  const TopicKindsKept = 4096; // topics are the subscriptions' few hundred; the rest are not kept

  function TopicKind(topic) {
    let kind = topicKinds.get(topic);
    if (kind) return kind;
    kind = ["foreign", ""];
    if (topic.startsWith(prefixLevel)) {
      const rest = topic.slice(prefixLevel.length);
      if (rest === "$rack" || rest === "status" || rest === "$driver" || rest === "$instance" || rest === "$clock")
        kind = [rest, ""];
      else if (rest.startsWith("$reply/")) kind = ["reply", ""];
      else if (rest.endsWith("/text") && rest.indexOf("/") === rest.length - 5) kind = ["text", rest.slice(0, -5)];
      else if (rest.indexOf("/") < 0 && !rest.startsWith("$")) kind = ["value", rest];
      else kind = ["other", ""];
    }
    if (topicKinds.size < TopicKindsKept) topicKinds.set(topic, kind);
    return kind;
  }

  function OnMessage(topic, message, packet) {
    const [kind, name] = TopicKind(topic);
    if (kind === "foreign") return;
    const payload = decoder.decode(message);
    if (kind === "text") {
      OnText(name, payload);
    } else if (kind === "value") {
      OnValue(name, payload);
    } else if (kind === "$rack") {
      if (payload === "") return;
      try {
        rack = JSON.parse(payload);
      } catch (e) {
        Show("The rack description does not parse: " + e.message, true);
        return;
      }
      const output = (rack.columns || []).find((c) => c.kind === "binary-output" && c.relay);
      rack.relayVar = output ? output.relay : "KVTGetOutputRelay";
      DrawRack();
      rackChanged = true;
      if (client && client.connected) SubscribeRack();
    } else if (kind === "status") {
      link.status = payload;
    } else if (kind === "$driver") {
      link.driver = payload;
    } else if (kind === "$instance") {
      link.instance = payload.split(" ")[0];
    } else if (kind === "$clock") {
      const m = /^(\S{1,64}) (\d{1,15})$/.exec(payload);
      if (m && m[1] === link.instance) {
        link.clock = { instance: m[1], ms: Number(m[2]), at: performance.now() };
        EndClockWaits(true);
      }
    } else if (kind === "reply") {
      OnAnswer(payload, packet);
    }
    Schedule();
  }

  function ResetForConnect() {
    // After a reconnect only what arrives from now on is shown.
    values.clear();
    texts.clear();
    link.status = null;
    link.driver = null;
    link.indicatorChangedAt = 0;
    link.instance = null;
    link.clock = null;
    for (const v of lamps.keys()) pending.add(v);
    for (const v of labels.keys()) pending.add(v);
  }

  function Subscribe(topics) {
    // rh 1: retained values only for a new subscription, so a rack republished sends none again.
    const filters = topics.map((t) => prefix + "/" + t);
    client.subscribe(filters, { qos: 0, rh: 1 }, (err, granted) => {
      const refused = err ? [err.message] : (granted || []).filter((g) => g.qos >= 0x80).map((g) => g.topic);
      if (refused.length) Show("Subscription refused: " + refused.join(", "), true);
    });
  }

  // The lamps' variables, once the description names them.
  function SubscribeRack() {
    const names = new Set(lamps.keys());
    names.add(rack.relayVar);
    names.delete("KVTConnectIndikator");
    Subscribe([...names]);
  }

  function Connect(url, user, password) {
    const id = "okweb-" + Math.random().toString(16).slice(2, 10);
    replyTopic = prefix + "/$reply/" + id;
    client = mqtt.connect(url, {
      protocolVersion: 5,
      clientId: id,
      username: user,
      password: password,
      clean: true,
      reconnectPeriod: 1000,
      connectTimeout: 5000,
      resubscribe: false,
    });
    client.on("connect", () => {
      ResetForConnect();
      link.connected = true;
      $("login").hidden = true;
      $("view").hidden = false;
      // Not PREFIX/#: the raw analog values change far more often than anything drawn from them.
      Subscribe(["status", "$rack", "$driver", "$instance", "$clock", "$reply/" + id, "+/text", "KVTConnectStatus", "KVTConnectIndikator"]);
      if (rack) SubscribeRack();
      Schedule();
    });
    const lost = () => {
      if (link.connected) link.brokerLostAt = Date.now();
      link.connected = false;
      EndClockWaits(false);
      Schedule();
    };
    client.on("close", lost);
    client.on("offline", lost);
    client.on("error", (err) => {
      // A refused login ends the attempt: back to the form, nothing kept.
      if (err && (err.code === 134 || err.code === 135 || err.code === 4 || err.code === 5)) {
        client.end(true);
        client = null;
        $("login-error").textContent = "Login refused: " + err.message;
        $("view").hidden = true;
        $("login").hidden = false;
      }
    });
    client.on("message", OnMessage);
  }

  // ---- Operating ---------------------------------------------------------------------------------

  const waiting = new Map(); // correlation -> {var, timer}
  let sequence = 0;

  function Show(text, refused) {
    const el = $("message");
    el.textContent = text;
    el.classList.toggle("refused", !!refused);
  }

  function Write(varName, value) {
    if (!client || !client.connected || link.reason !== null) {
      Show(varName + ": not sent, the plant is not live", true);
      return;
    }
    // The latest moment, in the bridge's own clock, at which it may still carry the command out:
    // its latest reading plus the time since (a lower bound of its clock now) plus our answer
    // time, so a command held up on the way is never carried out after we said "no answer".
    const clock = link.clock;
    if (!clock || clock.instance !== link.instance) {
      WaitForClock(varName, value);
      return;
    }
    const deadline = clock.instance + " " + (clock.ms + Math.floor(performance.now() - clock.at) + AnswerWaitMs);
    const correlation = String(++sequence);
    const timer = setTimeout(() => {
      if (waiting.delete(correlation)) Show(varName + ": no answer from the plant bridge", true);
    }, AnswerWaitMs);
    waiting.set(correlation, { var: varName, timer });
    Show(varName + " := " + value + " sent", false);
    client.publish(
      prefix + "/" + varName + "/set",
      String(value),
      {
        qos: 1,
        properties: {
          responseTopic: replyTopic,
          correlationData: new TextEncoder().encode(correlation),
          userProperties: { deadline },
          // A broker that held it longer drops it (whole seconds, rounded up).
          messageExpiryInterval: Math.ceil(AnswerWaitMs / 1000),
        },
      },
      (err, packet) => {
        const code = err ? err.code : packet && packet.reasonCode;
        if (err || (code !== undefined && code >= 0x80)) {
          const entry = waiting.get(correlation);
          if (entry) clearTimeout(entry.timer);
          waiting.delete(correlation);
          Show(varName + ": refused by the broker: " + (err ? err.message : "reason code " + code), true);
        }
      },
    );
  }

  // A click made before the bridge's clock came (its first reading takes up to a quarter second
  // after the subscription) is sent when the clock comes, in click order; refused only when none
  // comes within the answer time, or the link is lost meanwhile.
  const clockWaits = []; // [{varName, value, timer}]

  function WaitForClock(varName, value) {
    const entry = { varName, value };
    entry.timer = setTimeout(() => {
      const i = clockWaits.indexOf(entry);
      if (i < 0) return;
      clockWaits.splice(i, 1);
      Show(varName + ": not sent, the plant bridge is not answering", true);
    }, AnswerWaitMs);
    clockWaits.push(entry);
    Show(varName + " := " + value + " waits for the plant bridge", false);
  }

  function EndClockWaits(send) {
    for (const entry of clockWaits.splice(0)) {
      clearTimeout(entry.timer);
      if (send) Write(entry.varName, entry.value);
      else Show(entry.varName + ": not sent, the plant is not live", true);
    }
  }

  function OnAnswer(payload, packet) {
    let answer;
    try {
      answer = JSON.parse(payload);
    } catch {
      return;
    }
    const data = packet && packet.properties && packet.properties.correlationData;
    const correlation = data ? new TextDecoder().decode(data) : null;
    const entry = correlation !== null ? waiting.get(correlation) : null;
    if (!entry) return; // another page's answer
    clearTimeout(entry.timer);
    waiting.delete(correlation);
    if (answer.ok) Show(entry.var + ": taken by the plant", false);
    else Show(entry.var + ": refused by the plant bridge: " + (answer.reason || "no reason given"), true);
  }

  // ---- Trends ------------------------------------------------------------------------------------

  let trendVar = null;
  let plot = null;
  let trendDrawnAt = 0;
  let trendDirty = false;
  let trendWake = 0;

  function Record(name, text) {
    const value = parseFloat(text);
    if (!Number.isFinite(value)) return;
    let t = trends.get(name);
    if (!t) trends.set(name, (t = { t: [], v: [], text: [] }));
    const now = Date.now();
    t.t.push(now / 1000);
    t.v.push(value);
    t.text.push(text);
    // Trimmed in batches: the oldest points go once there are too many or they are well past due.
    if (t.t.length > TrendMaxPoints || now / 1000 - t.t[0] > (TrendKeepMs + 60000) / 1000) {
      let drop = 0;
      while (t.t.length - drop > TrendMaxPoints - 1000 || now / 1000 - t.t[drop] > TrendKeepMs / 1000) drop++;
      t.t.splice(0, drop);
      t.v.splice(0, drop);
      t.text.splice(0, drop);
    }
    if (name === trendVar) trendDirty = true;
  }

  function OpenTrend(ch) {
    trendVar = ch.var;
    $("trend-title").textContent = ch.channel + " - " + (ch.name || ch.var);
    const dialog = $("trend");
    if (!dialog.open) dialog.showModal();
    if (plot) plot.destroy();
    const width = Math.min(window.innerWidth * 0.9, 900) - 40;
    plot = new uPlot(
      {
        width: width,
        height: Math.max(160, Math.min(360, window.innerHeight * 0.6)),
        scales: { x: { time: true } },
        series: [{}, { label: ch.var, stroke: "#f00", points: { show: false } }],
      },
      TrendData(),
      $("trend-chart"),
    );
    trendDrawnAt = Date.now();
    trendDirty = false;
  }

  function TrendData() {
    const t = trends.get(trendVar) || { t: [], v: [] };
    return [t.t, t.v];
  }

  function DrawTrendIfDue(now) {
    if (plot && trendDirty && now - trendDrawnAt >= 250) {
      plot.setData(TrendData());
      trendDrawnAt = now;
      trendDirty = false;
    }
    // One wake-up for the held-back points, not one per frame.
    if (plot && trendDirty && !trendWake) {
      trendWake = setTimeout(() => {
        trendWake = 0;
        Schedule();
      }, trendDrawnAt + 250 - now);
    }
  }

  function Csv() {
    const t = trends.get(trendVar) || { t: [], text: [] };
    const lines = ["time,value"];
    for (let i = 0; i < t.t.length; i++) {
      lines.push(new Date(t.t[i] * 1000).toISOString() + "," + String(t.text[i]).trim());
    }
    return lines.join("\n") + "\n";
  }

  function ExportCsv() {
    const blob = new Blob([Csv()], { type: "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "trend-" + trendVar + ".csv";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // ---- Start -------------------------------------------------------------------------------------

  // From the page's own server only, never from the address: a crafted link must not send the
  // password elsewhere. Another broker can be typed into the form.
  function DefaultBroker() {
    if (location.protocol === "https:") return "wss://" + location.host + "/";
    if (location.protocol === "http:") return "ws://" + location.host + "/";
    return "ws://localhost:8080/";
  }

  window.addEventListener("DOMContentLoaded", () => {
    $("broker").value = DefaultBroker();
    $("prefix").value = params.get("prefix") || "";
    $("login").addEventListener("submit", (event) => {
      event.preventDefault();
      if (client) client.end(true);
      $("login-error").textContent = "";
      prefix = $("prefix").value.replace(/\/+$/, "");
      prefixLevel = prefix + "/";
      topicKinds.clear();
      const password = $("password").value;
      // The password lives only in the client's connect options, never in the page.
      $("password").value = "";
      Connect($("broker").value, $("user").value, password);
      $("view").hidden = false;
      $("login").hidden = true;
      Schedule();
    });
    $("trend-close").addEventListener("click", () => {
      $("trend").close();
    });
    $("trend").addEventListener("close", () => {
      if (plot) plot.destroy();
      plot = null;
      trendVar = null;
    });
    $("trend-csv").addEventListener("click", ExportCsv);
    // Touch screens show no tool tips: a long press shows the hint, and is not a click.
    let press = null;
    let pressed = false;
    $("rack").addEventListener("pointerdown", (event) => {
      if (event.pointerType !== "touch") return;
      const target = event.target.closest("[title]");
      pressed = false;
      clearTimeout(press);
      if (target)
        press = setTimeout(() => {
          pressed = true;
          Show(target.title, false);
        }, 500);
    });
    for (const end of ["pointerup", "pointercancel"])
      $("rack").addEventListener(end, () => clearTimeout(press));
    $("rack").addEventListener(
      "click",
      (event) => {
        if (pressed) {
          pressed = false;
          event.stopPropagation();
        }
      },
      true,
    );
    window.addEventListener("resize", () => {
      if (rack) Fit();
    });
    // The stale watch needs a look even when nothing arrives.
    setInterval(Schedule, 250);
  });
})();
