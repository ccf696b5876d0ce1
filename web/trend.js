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
  const Colors = ["#f00", "#06c", "#090", "#c60", "#909", "#099", "#660", "#666"];
  let shown = []; // the channels in the chart: [{var, label}]
  let range = { ms: 15 * 60 * 1000 }; // or {fromMs, toMs}
  let plot = null;
  let drawnAt = 0;
  let dirty = false;
  let wake = 0;

  function Vars() {
    return shown.map((c) => c.var);
  }

  function Buffer(name) {
    let b = buffers.get(name);
    if (!b) buffers.set(name, (b = new TTrendBuffer()));
    return b;
  }

  function Record(name, text) {
    Buffer(name).Record(Date.now(), performance.now(), text);
    if (shown.some((c) => c.var === name)) dirty = true;
  }

  function GapAll() {
    const now = Date.now();
    for (const b of buffers.values()) b.Gap(now);
    if (shown.length) dirty = true;
  }

  // A new login (perhaps of another plant) starts with no points.
  function Reset() {
    buffers.clear();
    if (document.getElementById("trend").open) document.getElementById("trend").close();
  }

  function Data() {
    return Omni.History.Data(Vars(), buffers);
  }

  function Label(ch) {
    return ch.channel + " - " + (ch.name || ch.var);
  }

  function Open(ch) {
    shown = [{ var: ch.var, label: Label(ch) }];
    const dialog = document.getElementById("trend");
    if (!dialog.open) dialog.showModal();
    Build();
  }

  // Another channel into the same chart; its past is asked for with the others'.
  function Add(ch) {
    if (!plot || shown.length >= Colors.length || shown.some((c) => c.var === ch.var)) return;
    shown.push({ var: ch.var, label: Label(ch) });
    Build();
  }

  function SetRange(newRange) {
    range = newRange;
    if (plot) Build();
  }

  function ShowNote() {
    const el = document.getElementById("trend-note");
    if (el) el.textContent = Omni.History.Note();
  }

  // The range choice, the from-to fields and the channels that may be added.
  function Wire() {
    const $ = (id) => document.getElementById(id);
    const select = $("trend-range");
    for (const [text, ms] of Omni.History.Ranges) select.add(new Option(text, String(ms), ms === range.ms, ms === range.ms));
    select.add(new Option("from-to", "span"));
    select.addEventListener("change", () => {
      $("trend-span").hidden = select.value !== "span";
      if (select.value === "span" && !$("trend-from").value) {
        // The hour before now, in local time as the fields show it.
        const local = (ms) => new Date(ms - new Date(ms).getTimezoneOffset() * 60000).toISOString().slice(0, 19);
        $("trend-to").value = local(Date.now());
        $("trend-from").value = local(Date.now() - 3600000);
      }
      if (select.value !== "span") SetRange({ ms: Number(select.value) });
    });
    $("trend-show").addEventListener("click", () => SetRange({ fromMs: new Date($("trend-from").value).getTime(), toMs: new Date($("trend-to").value).getTime() }));
    $("trend-add").addEventListener("change", () => {
      const ch = Channels().find((c) => c.var === $("trend-add").value);
      $("trend-add").value = "";
      if (ch) Add(ch);
    });
  }

  function Channels() {
    const rack = Omni.page && Omni.page.rack;
    if (!rack) return [];
    return rack.columns.filter((c) => c.kind === "analog-input").flatMap((c) => c.channels || []);
  }

  function FillAdd() {
    const add = document.getElementById("trend-add");
    add.replaceChildren(new Option("Add a channel…", ""));
    if (shown.length >= Colors.length) return;
    for (const ch of Channels()) if (!shown.some((c) => c.var === ch.var)) add.add(new Option(Label(ch), ch.var));
  }

  function Build() {
    FillAdd();
    document.getElementById("trend-title").textContent = shown.map((c) => c.label).join(", ");
    if (plot) plot.destroy();
    const width = Math.min(window.innerWidth * 0.9, 900) - 40;
    const series = [{}];
    const bands = [];
    shown.forEach((c, i) => {
      const color = Colors[i];
      // spanGaps false: a null is drawn as a break in the line; min and max are the band.
      series.push({ label: c.var, stroke: color, points: { show: false }, spanGaps: false });
      series.push({ label: c.var + " min", stroke: color + "4", width: 0.5, points: { show: false }, spanGaps: false });
      series.push({ label: c.var + " max", stroke: color + "4", width: 0.5, points: { show: false }, spanGaps: false });
      bands.push({ series: [3 * i + 3, 3 * i + 2], fill: color + "2" });
    });
    plot = new uPlot(
      {
        width: width,
        height: Math.max(160, Math.min(360, window.innerHeight * 0.6)),
        scales: { x: { time: true, range: (u, min, max) => Omni.History.Axis(range, Date.now()) || [min, max] } },
        series,
        bands,
      },
      Data(),
      document.getElementById("trend-chart"),
    );
    drawnAt = performance.now();
    dirty = false;
    // One bucket per pixel of the chart, whatever the range's length.
    Omni.History.Ask(Omni.page, Vars(), range, plot.bbox.width / devicePixelRatio || width, () => {
      dirty = true;
      ShowNote();
      if (plot) plot.setData(Data());
    });
  }

  function Close() {
    if (plot) plot.destroy();
    plot = null;
    shown = [];
    Omni.History.Reset();
    ShowNote();
  }

  function DrawIfDue(now, schedule) {
    if (plot) Omni.History.Tick(Omni.page, Vars(), range, plot.bbox.width / devicePixelRatio);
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

  function CsvText() {
    return Omni.History.ExportText(Vars(), buffers);
  }

  function ExportCsv() {
    const blob = new Blob([CsvText()], { type: "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "trend-" + Vars().join("-") + ".csv";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // What the chart holds now, for a look from outside (the browser test).
  function Drawn() {
    return plot ? plot.data : null;
  }

  Omni.Trend = { TTrendBuffer, GapAfterMs, Record, GapAll, Reset, Open, Add, SetRange, Wire, Close, DrawIfDue, ExportCsv, CsvText, Drawn };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
