// The page's start: the login form, the broker connection, the messages that arrive and the frame
// that shows them (at most one per 20 ms, writing only what changed).
"use strict";

(function (Omni) {
  const FrameGapMs = 20;
  const RackWaitMs = 5000; // a plant that sends no description by then is not at this prefix
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const stale = Omni.Liveness.StaleSetting(params.get("stale"));
  const decoder = new TextDecoder();

  // The one object the scripts share: what the page knows, reset at each connect.
  const page = {
    client: null,
    prefix: "",
    prefixLevel: "",
    login: "",
    loginBound: true, // commands on the login's own topics (false: the plain form, no identity)
    token: "", // the reply topics' random part, one per login; never the client id
    readOnly: false,
    operated: false, // the broker let a command of this login through
    rack: null,
    values: new Map(), // var -> number, only what arrived since the last connect
    texts: new Map(), // AI var -> text
    link: { connected: false, status: null, driver: null, indicatorChangedAt: null, instance: null, clock: null, reason: null, since: 0, lostAt: Date.now() },
    OnReadOnly: () => MarkReadOnly(),
    OnOperated: () => {
      if (page.operated) return;
      page.operated = true;
      ShowWho();
    },
  };
  Omni.page = page;

  const pending = new Set(); // vars whose element must be looked at in the next frame
  const shown = { link: null, reason: null, connect: null };
  let rackChanged = false;
  let frameRequested = false;
  let lastFrame = -Infinity;
  let rackTimer = 0;

  function TimeText(ms) {
    return new Date(ms).toLocaleTimeString([], { hour12: false });
  }

  function LookAtAll() {
    for (const v of Omni.Rack.lamps.keys()) pending.add(v);
    for (const v of Omni.Rack.labels.keys()) pending.add(v);
  }

  // ---- Drawing --------------------------------------------------------------------------------

  function Operate(ch, isRelay) {
    const rack = page.rack;
    const name = isRelay ? "WD relay" : ch.var + (ch.name ? " " + ch.name : "");
    if (!(isRelay ? rack.writes.relay : rack.writes.outputs && ch.writable !== false)) {
      Omni.Writes.Show(name + ": " + Omni.Writes.NoWrites, true);
      return;
    }
    const value = page.values.get(isRelay ? ch.relay : ch.var) ? 0 : 1;
    const go = () => Omni.Writes.Write(page, ch.var, value, name);
    if (page.readOnly) return go(); // says so without asking first
    // Switching the relay de-energises every output: never on one slip of the finger.
    if (isRelay || ch.critical === true) Confirm(name + (value ? " on" : " off") + "?" + (isRelay && !value ? " Every output is switched off." : ""), go);
    else go();
  }

  function Confirm(question, go) {
    const dialog = $("confirm");
    $("confirm-text").textContent = question;
    dialog.returnValue = "";
    dialog.onclose = () => {
      if (dialog.returnValue === "yes") go();
    };
    dialog.showModal();
    $("confirm-no").focus();
  }

  function MarkReadOnly() {
    page.readOnly = true;
    $("rack").classList.add("readonly");
    for (const list of Omni.Rack.lamps.values())
      for (const e of list) {
        if (!e.operate) continue;
        e.el.classList.remove("writable");
        e.el.classList.add("readonly");
        e.el.setAttribute("aria-disabled", "true");
        e.el.tabIndex = -1;
        Omni.Rack.Label(e);
      }
    Omni.AlarmList.MarkReadOnly();
    ShowWho();
  }

  function DrawRack() {
    Omni.Rack.Draw($("rack"), page.rack, Operate, (ch) => Omni.Trend.Open(ch));
    if (page.readOnly) MarkReadOnly();
    Object.keys(shown).forEach((k) => (shown[k] = null));
    LookAtAll();
    rackChanged = true;
    Fit();
  }

  function Fit() {
    Omni.Rack.Fit(page.rack, $("bar").offsetHeight + $("alarm-banner").offsetHeight + 48);
  }

  function ShowWho() {
    // The broker alone knows the role: asked at connect, or learnt from the first command.
    const role = page.readOnly ? " · viewer (read-only)" : page.operated ? " · operator" : "";
    $("who").textContent = page.login + role + " · " + page.prefix;
    document.title = page.prefix ? page.prefix + " · omniKVTlink" : "omniKVTlink";
  }

  // ---- The frame ------------------------------------------------------------------------------

  function Frame() {
    frameRequested = false;
    lastFrame = performance.now();
    const now = lastFrame;
    const link = page.link;
    const reason = Omni.Liveness.Reason(link, page.values, page.rack !== null, now, stale.ms);
    if (reason !== link.reason) {
      if (link.reason === null && reason !== null) Omni.Trend.GapAll();
      link.reason = reason;
      link.since = reason === "Broker not reached" ? link.lostAt : Date.now();
    }
    const up = reason === null;
    const linkText = up ? "up" : "down";
    if (shown.link !== linkText || rackChanged) {
      LookAtAll(); // every lamp depends on the link
      $("rack").dataset.link = linkText;
      shown.link = linkText;
      rackChanged = false;
    }
    const reasonText = up ? "" : reason + " since " + TimeText(link.since);
    if (shown.reason !== reasonText) $("reason").textContent = shown.reason = reasonText;
    const connect = Omni.Rack.Connect();
    if (connect && shown.connect !== linkText) {
      connect.classList.toggle("down", !up);
      shown.connect = linkText;
    }
    const run = Omni.Rack.Run();
    if (run && link.clock) {
      const lit = Omni.Liveness.RunLit(link.clock.ms);
      if (run.lit !== lit) run.el.classList.toggle("lit", (run.lit = lit));
    }
    const relay = page.values.get(page.rack ? page.rack.relayVar : "KVTGetOutputRelay");
    for (const v of pending) {
      const entries = Omni.Rack.lamps.get(v);
      if (entries) {
        for (const entry of entries) {
          const state = Omni.Liveness.LampState(entry.kind, page.values.get(v), relay, up);
          if (entry.state !== state) {
            entry.el.dataset.state = entry.state = state;
            Omni.Rack.Label(entry);
          }
        }
      }
      const label = Omni.Rack.labels.get(v);
      if (label) {
        const text = page.texts.get(v) || "";
        if (label.text.data !== text) {
          if (label.text.data.length !== text.length) label.el.style.fontSize = Omni.Rack.ValueFontPx(text.length) + "px";
          label.text.data = text;
        }
      }
    }
    pending.clear();
    Omni.Writes.ClearIfOld(now);
    Omni.Alarms.Draw();
    Omni.AlarmList.Draw(Schedule);
    Omni.Trend.DrawIfDue(now, Schedule);
  }

  // At most one frame per 20 ms: messages arriving faster are drawn together.
  function Schedule() {
    if (frameRequested) return;
    frameRequested = true;
    const wait = lastFrame + FrameGapMs - performance.now();
    if (wait > 0) setTimeout(() => requestAnimationFrame(Frame), wait);
    else requestAnimationFrame(Frame);
  }

  // ---- Messages -------------------------------------------------------------------------------

  function OnValue(name, payload) {
    const value = Number(payload);
    if (payload === "" || !Number.isInteger(value)) return;
    if (name === "KVTConnectIndikator" && page.values.has(name) && page.values.get(name) !== value) page.link.indicatorChangedAt = performance.now();
    if (page.values.get(name) === value) return;
    page.values.set(name, value);
    if (page.rack && name === page.rack.relayVar) {
      for (const [v, list] of Omni.Rack.lamps) if (list.some((e) => e.kind === "out")) pending.add(v);
    }
    pending.add(name);
  }

  function OnText(name, text) {
    if (page.texts.get(name) === text) return;
    page.texts.set(name, text);
    pending.add(name);
    if (page.link.reason === null) Omni.Trend.Record(name, text);
  }

  function OnRack(payload) {
    if (payload === "") return;
    const parsed = Omni.Topics.ParseRack(payload);
    if (parsed.error) {
      // The last good rack stays; the plant bridge's next description replaces it.
      Omni.Writes.Show("The plant's rack description " + parsed.error + "; the rack drawn before stays", true);
      return;
    }
    clearTimeout(rackTimer);
    page.rack = parsed.rack;
    DrawRack();
    if (page.client && page.client.connected) SubscribeRack();
  }

  // What a topic is, worked out once per topic rather than once per message.
  const topicKinds = new Map(); // topic -> [kind, name]
  const TopicKindsKept = 4096; // the subscriptions' few hundred topics; the rest are not kept

  function TopicKind(topic) {
    let kind = topicKinds.get(topic);
    if (kind) return kind;
    kind = Omni.Topics.Kind(page.prefixLevel, topic);
    if (topicKinds.size < TopicKindsKept) topicKinds.set(topic, kind);
    return kind;
  }

  function OnMessage(topic, message, packet) {
    const [kind, name] = TopicKind(topic);
    // The channels' own text topics are for other clients: the page reads the packed ones.
    if (kind === "foreign" || kind === "other" || kind === "text") return;
    const payload = decoder.decode(message);
    const link = page.link;
    if (kind === "texts") {
      const vars = Omni.Rack.modules.get(Number(name));
      const texts = Omni.Topics.ParseTexts(payload);
      if (vars && texts) vars.forEach((v, i) => OnText(v, texts[i] || ""));
    } else if (kind === "value") OnValue(name, payload);
    else if (kind === "$rack") OnRack(payload);
    else if (kind === "status") link.status = payload;
    else if (kind === "$driver") link.driver = payload;
    else if (kind === "$instance") link.instance = payload.split(" ")[0];
    else if (kind === "$clock") {
      const clock = Omni.Topics.ParseClock(payload, link.instance);
      if (clock) {
        link.clock = { ...clock, at: performance.now() };
        Omni.Writes.OnClock(page);
      }
    } else if (kind === "reply") {
      if (!Omni.AlarmList.OnAnswer(payload, packet) && !Omni.History.OnAnswer(payload, packet)) Omni.Writes.OnAnswer(payload, packet);
    } else if (kind === "$alarms") Omni.Alarms.OnSummary(payload);
    else if (kind === "$alarm") Omni.AlarmList.OnAlarm(name, payload);
    Schedule();
  }

  // ---- The broker -----------------------------------------------------------------------------

  function Subscribe(topics) {
    // rh 1: retained values only for a new subscription, so a rack republished sends none again.
    const filters = topics.map((t) => page.prefix + "/" + t);
    page.client.subscribe(filters, { qos: 0, rh: 1 }, (err, granted) => {
      const refused = err ? [err.message] : (granted || []).filter((g) => g.qos >= 0x80).map((g) => g.topic);
      if (refused.length) Omni.Writes.Show("Subscription refused: " + refused.join(", "), true);
    });
  }

  // The lamps' variables, once the description names them.
  function SubscribeRack() {
    const names = new Set(Omni.Rack.lamps.keys());
    names.add(page.rack.relayVar);
    names.delete("KVTConnectIndikator");
    Subscribe([...names]);
  }

  function ResetForConnect() {
    // After a reconnect only what arrives from now on is shown.
    page.values.clear();
    page.texts.clear();
    Object.assign(page.link, { status: null, driver: null, indicatorChangedAt: null, instance: null, clock: null });
    LookAtAll();
    Omni.Alarms.Reset();
  }

  function BackToForm(error) {
    clearTimeout(rackTimer);
    if (page.client) page.client.end(true);
    page.client = null;
    Omni.Writes.Reset();
    $("login-error").textContent = error;
    $("view").hidden = true;
    $("bar").hidden = true;
    $("login").hidden = false;
    document.title = "omniKVTlink";
  }

  function Connect(url, user, password) {
    page.token = Omni.Topics.Hex(Omni.Topics.RandomBytes(16));
    // Random and nowhere published, so nobody can take this connection's place at the broker.
    const id = "okweb-" + Omni.Topics.Hex(Omni.Topics.RandomBytes(12));
    const client = mqtt.connect(url, {
      protocolVersion: 5,
      clientId: id,
      username: user,
      password: password,
      clean: true,
      reconnectPeriod: 1000,
      connectTimeout: 5000,
      resubscribe: false,
    });
    page.client = client;
    client.on("connect", () => {
      ResetForConnect();
      page.link.connected = true;
      // Asked before subscribing: the broker answers in order, so the role is known before the
      // rack description comes, and a viewer's rack is never drawn operable.
      Omni.Role.Ask(page, client);
      // Not PREFIX/#: the raw analog values change far more often than anything drawn from them.
      const replies = [true, false].map((bound) => Omni.Topics.ReplyTopic("", page.login, page.token, bound).slice(1));
      if (!Omni.Topics.LoginUsable(page.login)) replies.shift();
      Subscribe(["status", "$rack", "$driver", "$instance", "$clock", ...replies, "$texts/+", "KVTConnectStatus", "KVTConnectIndikator", "$alarms", "$alarm/+"]);
      if (page.rack) SubscribeRack();
      else {
        clearTimeout(rackTimer);
        rackTimer = setTimeout(() => {
          if (!page.rack) BackToForm("No plant answers at " + page.prefix + " (no rack description within " + RackWaitMs / 1000 + " s): check the plant");
        }, RackWaitMs);
      }
      Schedule();
    });
    const lost = () => {
      if (page.link.connected) page.link.lostAt = Date.now();
      page.link.connected = false;
      Omni.Writes.OnLost();
      Schedule();
    };
    client.on("close", lost);
    client.on("offline", lost);
    client.on("error", (err) => {
      // A refused login ends the attempt: back to the form, nothing kept.
      if (err && (err.code === 134 || err.code === 135 || err.code === 4 || err.code === 5)) BackToForm("Login refused: " + err.message);
    });
    client.on("message", OnMessage);
  }

  // From the page's own server only, never from the address: a crafted link must not send the
  // password elsewhere. Another broker can be typed into the form.
  function DefaultBroker() {
    if (location.protocol === "https:") return "wss://" + location.host + "/";
    if (location.protocol === "http:") return "ws://" + location.host + "/";
    return "ws://localhost:8080/";
  }

  function Start() {
    $("broker").value = DefaultBroker();
    $("prefix").value = params.get("prefix") || "";
    $("setting").textContent = stale.note;
    $("login").addEventListener("submit", (event) => {
      event.preventDefault();
      if (page.client) page.client.end(true);
      Omni.Writes.Reset();
      Omni.Trend.Reset();
      $("login-error").textContent = "";
      page.prefix = $("prefix").value.replace(/\/+$/, "");
      page.prefixLevel = page.prefix + "/";
      topicKinds.clear();
      page.login = $("user").value;
      page.readOnly = false;
      page.operated = false;
      page.rack = null;
      page.loginBound = Omni.Topics.LoginUsable(page.login);
      $("rack").replaceChildren();
      $("rack").classList.remove("readonly");
      const password = $("password").value;
      // The password lives only in the client's connect options, never in the page.
      $("password").value = "";
      Connect($("broker").value, page.login, password);
      ShowWho();
      $("view").hidden = false;
      $("bar").hidden = false;
      $("login").hidden = true;
      Schedule();
    });
    $("logout").addEventListener("click", () => BackToForm(""));
    $("trend-close").addEventListener("click", () => $("trend").close());
    $("trend").addEventListener("close", () => Omni.Trend.Close());
    $("trend-csv").addEventListener("click", Omni.Trend.ExportCsv);
    Omni.Trend.Wire();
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
          Omni.Writes.Show(target.title, false);
        }, 500);
    });
    for (const end of ["pointerup", "pointercancel"]) $("rack").addEventListener(end, () => clearTimeout(press));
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
    window.addEventListener("resize", Fit);
    // The stale watch needs a look even when nothing arrives.
    setInterval(Schedule, 250);
  }

  window.addEventListener("DOMContentLoaded", Start);
})(window.Omni = window.Omni || {});
