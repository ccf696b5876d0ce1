// The alarms as kvtalarm keeps them on the broker: the rules of what the banner, the list and the
// sound show (pure, tested in Node), and the banner with its sound drawn in the page's frame.
"use strict";

(function (Omni) {
  const States = ["normal", "unacknowledged", "acknowledged", "returned-unacknowledged", "shelved", "suppressed", "out-of-service", "unknown"];
  // The list holds what an operator must see or may bring back: hidden by design or out of
  // service is the rules file's business, not the shift's.
  const Listed = new Set(["unacknowledged", "acknowledged", "returned-unacknowledged", "shelved", "unknown"]);
  const Waiting = new Set(["unacknowledged", "returned-unacknowledged"]);
  const Priorities = [1, 2, 3, 4];
  const AlarmId = /^[A-Za-z0-9._-]{1,64}$/;

  // One alarm's retained state, checked before anything is drawn from it; null when damaged
  // (an empty payload, the alarm removed from the rules, is told apart by the caller).
  function Parse(id, payload) {
    let a;
    try {
      a = JSON.parse(payload);
    } catch {
      return null;
    }
    if (!a || typeof a !== "object" || a.id !== id || !AlarmId.test(id)) return null;
    if (!States.includes(a.state) || !Priorities.includes(a.priority) || !Number.isFinite(a.since)) return null;
    return {
      id,
      state: a.state,
      priority: a.priority,
      since: a.since,
      active: a.active === true,
      acknowledged: a.acknowledged === true,
      text: typeof a.text === "string" ? a.text : id,
      variable: typeof a.variable === "string" ? a.variable : "",
      value: typeof a.value === "string" ? a.value : a.value === null || a.value === undefined ? "" : String(a.value),
      shelvedUntil: Number.isFinite(a.shelvedUntil) ? a.shelvedUntil : null,
      reason: typeof a.reason === "string" ? a.reason : "",
    };
  }

  function IsListed(alarm) {
    return Listed.has(alarm.state);
  }

  // Acknowledging it is possible (and asked for): the banner's and "acknowledge all shown"'s.
  function IsWaiting(alarm) {
    return Waiting.has(alarm.state);
  }

  // The list's order: the most urgent priority first, within it the newest, then by name so
  // that equal alarms never swap places between frames.
  function Compare(a, b) {
    return a.priority - b.priority || b.since - a.since || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  }

  // Where `alarm` goes in `sorted` (ascending by Compare), by halving.
  function InsertAt(sorted, alarm) {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (Compare(sorted[mid], alarm) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  function Count(counts, key) {
    return Number.isInteger(counts && counts[key]) && counts[key] > 0 ? counts[key] : 0;
  }

  // What the banner shows from the summary: {kind, text, counts: [{priority, waiting, shown}]}.
  // kind: "none" (no summary), "offline", "alarm" (something waits), "quiet". Without the broker
  // nothing new can arrive: the last summary is not shown as if it were current.
  function Banner(summary, timeText, connected = true) {
    if (!connected) return { kind: "offline", text: "Alarms: the broker is not reached; the list shows the last states known", counts: [] };
    if (!summary || typeof summary !== "object") return { kind: "none", text: "Alarms: no alarm manager answers for this plant", counts: [] };
    if (summary.online !== true) return { kind: "offline", text: "Alarms: the alarm manager is offline; the states shown are the last it knew", counts: [] };
    const by = summary.byPriority && typeof summary.byPriority === "object" ? summary.byPriority : {};
    const counts = [];
    for (const p of Priorities) {
      const c = by[p] || by[String(p)];
      if (!c || typeof c !== "object") continue;
      const waiting = Count(c, "unacknowledged") + Count(c, "returned-unacknowledged");
      const shown = Object.keys(c).reduce((sum, k) => sum + (Listed.has(k) ? Count(c, k) : 0), 0);
      if (shown || waiting) counts.push({ priority: p, waiting, shown });
    }
    const notLive = summary.live === false ? " (the plant is not live: alarms not known)" : "";
    const m = summary.mostSevere;
    if (m && typeof m === "object" && Priorities.includes(m.priority)) {
      const text = (typeof m.text === "string" && m.text) || String(m.id);
      const gone = m.state === "returned-unacknowledged" ? " (gone)" : "";
      const since = Number.isFinite(m.since) ? " since " + timeText(m.since) : "";
      return { kind: "alarm", priority: m.priority, id: String(m.id), text: "P" + m.priority + " " + text + gone + since + notLive, counts };
    }
    return { kind: "quiet", text: "No alarm waits for acknowledgement" + notLive, counts };
  }

  // The sound: on while an alarm waits, unless this page is muted; "blocked" until the browser
  // lets the page play (after a click or key on it).
  function Sound(summary, muted, unlocked, connected = true) {
    const waits = connected && !!summary && summary.online === true && !!summary.mostSevere && typeof summary.mostSevere === "object";
    if (!waits) return "off";
    if (muted) return "muted";
    return unlocked ? "on" : "blocked";
  }

  Omni.Alarms = { States, Parse, IsListed, IsWaiting, Compare, InsertAt, Banner, Sound };
  if (typeof window === "undefined") return;

  // ---- In the page ----------------------------------------------------------------------------

  const MuteKey = "omnikvtlink.alarmsMuted";
  const $ = (id) => document.getElementById(id);
  let summary = null;
  let summaryChanged = true;
  let shownSound = null;
  let shownBanner = "";
  let shownConnected = null;
  let audio = null;
  let tone = null;
  let muted = ReadMuted();

  function ReadMuted() {
    try {
      return sessionStorage.getItem(MuteKey) === "1";
    } catch {
      return false;
    }
  }

  function SetMuted(on) {
    muted = on;
    try {
      if (on) sessionStorage.setItem(MuteKey, "1");
      else sessionStorage.removeItem(MuteKey);
    } catch {
      // storage refused: muted for this page's life only
    }
    summaryChanged = true;
    Draw();
  }

  // Browsers play sound only after a gesture on the page: the audio starts (silent) at the first.
  function Unlock() {
    if (!audio) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      audio = new Context();
      // A 880 Hz tone switched on and off twice a second by a slow square wave.
      const osc = audio.createOscillator();
      osc.frequency.value = 880;
      const beat = audio.createOscillator();
      beat.type = "square";
      beat.frequency.value = 2;
      const depth = audio.createGain();
      depth.gain.value = 0.05;
      const level = audio.createGain();
      level.gain.value = 0.05;
      tone = audio.createGain();
      tone.gain.value = 0;
      beat.connect(depth).connect(level.gain);
      osc.connect(level).connect(tone).connect(audio.destination);
      osc.start();
      beat.start();
      audio.onstatechange = () => {
        shownSound = null;
        Draw();
      };
    }
    if (audio.state === "suspended") audio.resume().catch(() => {});
  }

  function Unlocked() {
    return !!audio && audio.state === "running";
  }

  function OnSummary(payload) {
    let s = null;
    if (payload !== "") {
      try {
        s = JSON.parse(payload);
      } catch {
        s = null;
      }
    }
    summary = s && typeof s === "object" ? s : null;
    summaryChanged = true;
  }

  function CountsNode(counts) {
    const frag = document.createDocumentFragment();
    for (const c of counts) {
      const span = document.createElement("span");
      span.className = "count p" + c.priority + (c.waiting ? " waiting" : "");
      span.textContent = "P" + c.priority + " " + c.waiting + "/" + c.shown;
      span.title = "priority " + c.priority + ": " + c.waiting + " waiting for acknowledgement of " + c.shown + " shown";
      frag.append(span);
    }
    return frag;
  }

  // Called from the page's frame: the banner and the sound only when the summary changed.
  function Draw() {
    const connected = !!Omni.page && Omni.page.link.connected;
    if (!summaryChanged && shownSound !== null && connected === shownConnected) return;
    summaryChanged = false;
    shownConnected = connected;
    const view = Banner(summary, (ms) => new Date(ms).toLocaleTimeString([], { hour12: false }), connected);
    const banner = $("alarm-banner");
    const key = JSON.stringify(view);
    if (key !== shownBanner) {
      shownBanner = key;
      banner.dataset.kind = view.kind;
      banner.dataset.priority = view.priority || "";
      $("alarm-text").textContent = view.text;
      $("alarm-counts").replaceChildren(CountsNode(view.counts));
    }
    const sound = Sound(summary, muted, Unlocked(), connected);
    if (sound !== shownSound) {
      shownSound = sound;
      banner.dataset.sound = sound;
      const button = $("alarm-mute");
      button.setAttribute("aria-pressed", String(muted));
      button.textContent = muted ? "Muted" : sound === "blocked" ? "Sound: click the page" : "Mute";
      button.title = muted ? "This page plays no alarm sound: click to hear it again" : "Silence the alarm sound on this page";
      if (tone) tone.gain.setValueAtTime(sound === "on" ? 1 : 0, audio.currentTime);
    }
  }

  function Reset() {
    summary = null;
    summaryChanged = true;
    if (Omni.AlarmList) Omni.AlarmList.Reset();
  }

  function Start() {
    for (const kind of ["pointerdown", "keydown"]) document.addEventListener(kind, Unlock, { capture: true });
    $("alarm-mute").addEventListener("click", () => SetMuted(!muted));
  }

  function SoundState() {
    return { shown: shownSound, context: audio ? audio.state : "none", gain: tone ? tone.gain.value : 0, muted };
  }

  Object.assign(Omni.Alarms, { OnSummary, Draw, Reset, Start, SoundState });
  window.addEventListener("DOMContentLoaded", Start);
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
