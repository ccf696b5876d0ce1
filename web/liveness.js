// The rules that decide whether the rack may be shown as live, and what a lamp shows. Pure: no
// page, no clock of its own (times are performance.now() readings handed in), so Node tests them.
"use strict";

(function (Omni) {
  const StaleDefaultMs = 3000;
  // The bounds kvtmqtt --mirror takes for --stale-after: a link may not keep a dead plant live longer.
  const StaleMinMs = 500;
  const StaleMaxMs = 3600000;

  // The link time from the address's stale= (text or null): the default when absent, clamped to the
  // mirror's bounds otherwise; `note` says what the page shows when it is not the default.
  function StaleSetting(text) {
    if (text === null || text === undefined || text === "") return { ms: StaleDefaultMs, note: "" };
    const asked = Number(text);
    if (!Number.isFinite(asked) || !/^\d+$/.test(String(text).trim()))
      return { ms: StaleDefaultMs, note: "stale=" + String(text).slice(0, 20) + " ignored: link time " + StaleDefaultMs + " ms" };
    const ms = Math.min(StaleMaxMs, Math.max(StaleMinMs, asked));
    if (ms === StaleDefaultMs) return { ms, note: "" };
    return { ms, note: "link time " + ms + " ms" + (ms !== asked ? " (stale=" + asked + " is out of " + StaleMinMs + " to " + StaleMaxMs + ")" : " (set by the address)") };
  }

  // Why the rack is not live, or null when it is. `link`: what the page knows of the broker and
  // the plant since the last connect; `now` and link.indicatorChangedAt are performance.now() times.
  function Reason(link, values, hasRack, now, staleMs) {
    if (!link.connected) return "Broker not reached";
    if (!hasRack) return "No rack description from the plant bridge";
    if (link.status !== "online") return link.status === "offline" ? "Plant bridge offline" : "Plant bridge not heard";
    if (link.driver === "gone") return "Plant driver gone";
    const status = values.get("KVTConnectStatus");
    if (status === undefined) return "Plant link not heard";
    if (status !== 1) return "Plant link down";
    // A steady clock: a wall clock stepped back would keep a stalled plant live for the step.
    if (link.indicatorChangedAt === null || !(now - link.indicatorChangedAt <= staleMs))
      return "Plant link indicator stands still";
    return null;
  }

  // What a lamp shows: "unknown" while not live or without a value; an output is on only while
  // its value and the relay are both set, as the plant's outputs are.
  function LampState(kind, value, relay, up) {
    if (!up || value === undefined) return "unknown";
    if (kind === "out") {
      if (relay === undefined) return "unknown";
      return (value & relay & 0xff) !== 0 ? "on" : "off";
    }
    return value !== 0 ? "on" : "off";
  }

  // The Run lamp follows the bridge's clock (one blink a second), so a page that no longer hears
  // the bridge shows a lamp that stands still.
  function RunLit(clockMs) {
    return Math.floor(clockMs / 500) % 2 === 1;
  }

  Omni.Liveness = { StaleDefaultMs, StaleMinMs, StaleMaxMs, StaleSetting, Reason, LampState, RunLit };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
