// The strip chart of an analog channel: every text received while the rack was live, with the
// time without live data kept as a gap (a null value), never drawn as a line.
"use strict";

(function (Omni) {
  const KeepMs = 15 * 60 * 1000; // more than the 10 minutes promised
  const MaxPoints = 60000; // per channel: 10 minutes at the panel's 30 ms pass, and some
  // The packed texts come every 100 ms: a second without one is a second without data.
  const GapAfterMs = 1000;

  // One channel's points: t in seconds (wall clock, for the time axis), v the number or null.
  class TTrendBuffer {
    constructor() {
      this.t = [];
      this.v = [];
      this.text = [];
      this.lastSteady = null; // performance.now() of the last point; null after a gap
    }

    // `wallMs`: Date.now() for the axis; `steady`: performance.now(), which decides gaps.
    Record(wallMs, steady, text) {
      const value = parseFloat(text);
      if (!Number.isFinite(value)) return;
      if (this.lastSteady !== null && steady - this.lastSteady > GapAfterMs) this.Push(this.t[this.t.length - 1] * 1000 + 1, null, "");
      this.Push(wallMs, value, text);
      this.lastSteady = steady;
      this.Trim(wallMs);
    }

    // The data stopped being live (the rack went down): what follows starts after a gap.
    Gap(wallMs) {
      if (this.t.length && this.v[this.v.length - 1] !== null) this.Push(wallMs, null, "");
      this.lastSteady = null;
    }

    Push(wallMs, value, text) {
      this.t.push(wallMs / 1000);
      this.v.push(value);
      this.text.push(text);
    }

    // Trimmed in batches: the oldest points go once there are too many or they are well past due.
    Trim(wallMs) {
      const now = wallMs / 1000;
      if (this.t.length <= MaxPoints && now - this.t[0] <= (KeepMs + 60000) / 1000) return;
      let drop = 0;
      while (drop < this.t.length && (this.t.length - drop > MaxPoints - 1000 || now - this.t[drop] > KeepMs / 1000)) drop++;
      this.t.splice(0, drop);
      this.v.splice(0, drop);
      this.text.splice(0, drop);
    }

    // "time,value" lines; a gap is a line with an empty value at the time the data stopped.
    Csv() {
      const lines = ["time,value"];
      for (let i = 0; i < this.t.length; i++) lines.push(new Date(this.t[i] * 1000).toISOString() + "," + String(this.text[i]).trim());
      return lines.join("\n") + "\n";
    }
  }

  const buffers = new Map(); // AI var -> TTrendBuffer
  let shownVar = null;
  let plot = null;
  let drawnAt = 0;
  let dirty = false;
  let wake = 0;

  function Buffer(name) {
    let b = buffers.get(name);
    if (!b) buffers.set(name, (b = new TTrendBuffer()));
    return b;
  }

  function Record(name, text) {
    Buffer(name).Record(Date.now(), performance.now(), text);
    if (name === shownVar) dirty = true;
  }

  function GapAll() {
    const now = Date.now();
    for (const b of buffers.values()) b.Gap(now);
    if (shownVar) dirty = true;
  }

  // A new login (perhaps of another plant) starts with no points.
  function Reset() {
    buffers.clear();
    if (document.getElementById("trend").open) document.getElementById("trend").close();
  }

  function Data() {
    const b = buffers.get(shownVar) || new TTrendBuffer();
    return [b.t, b.v];
  }

  function Open(ch) {
    shownVar = ch.var;
    document.getElementById("trend-title").textContent = ch.channel + " - " + (ch.name || ch.var);
    const dialog = document.getElementById("trend");
    if (!dialog.open) dialog.showModal();
    if (plot) plot.destroy();
    const width = Math.min(window.innerWidth * 0.9, 900) - 40;
    plot = new uPlot(
      {
        width: width,
        height: Math.max(160, Math.min(360, window.innerHeight * 0.6)),
        scales: { x: { time: true } },
        // spanGaps false: a null is drawn as a break in the line.
        series: [{}, { label: ch.var, stroke: "#f00", points: { show: false }, spanGaps: false }],
      },
      Data(),
      document.getElementById("trend-chart"),
    );
    drawnAt = performance.now();
    dirty = false;
  }

  function Close() {
    if (plot) plot.destroy();
    plot = null;
    shownVar = null;
  }

  function DrawIfDue(now, schedule) {
    if (plot && dirty && now - drawnAt >= 250) {
      plot.setData(Data());
      drawnAt = now;
      dirty = false;
    }
    // One wake-up for the held-back points, not one per frame.
    if (plot && dirty && !wake) {
      wake = setTimeout(() => {
        wake = 0;
        schedule();
      }, drawnAt + 250 - now);
    }
  }

  function ExportCsv() {
    const blob = new Blob([(buffers.get(shownVar) || new TTrendBuffer()).Csv()], { type: "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "trend-" + shownVar + ".csv";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  Omni.Trend = { TTrendBuffer, GapAfterMs, Record, GapAll, Reset, Open, Close, DrawIfDue, ExportCsv };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
