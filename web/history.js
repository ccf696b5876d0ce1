// The trend's past: the historian (kvthist) is asked over MQTT 5 request/response for a range in
// at most one bucket per pixel, and the page's own live points are appended as the same buckets.
// Without an answer the trend stays live only and says so. The rules below are pure, tested in
// Node; only Ask, OnAnswer and Tick touch the broker.
"use strict";

(function (Omni) {
  const AnswerWaitMs = 4000; // a month of minute aggregates takes longer to read than a command
  const RequeryMs = 5 * 60 * 1000; // the live points kept cover 15 minutes: the past is read again well before
  const Minute = 60 * 1000;
  const Hour = 60 * Minute;
  const Day = 24 * Hour;
  const Ranges = [
    ["15 min", 15 * Minute],
    ["1 h", Hour],
    ["8 h", 8 * Hour],
    ["24 h", Day],
    ["7 d", 7 * Day],
    ["30 d", 30 * Day],
  ];
  const LongestRangeMs = 400 * Day; // what the historian answers at most
  const MostPoints = 10000;
  const NotLiveHere = "no live data at the page";
  // A bucket row as the historian sends it.
  const Start = 0, Min = 1, Max = 2, Mean = 3, Last = 4, Count = 5, GapBefore = 6;

  // ---- Pure rules -----------------------------------------------------------------------------

  // A bucket may start up to one width before the range: long ranges are read from the minute or
  // hour aggregates, and their buckets are aligned to those.
  function IsRow(row, fromMs, toMs, bucketMs) {
    return Array.isArray(row) && row.length === 7 && row.every((n) => typeof n === "number" && Number.isFinite(n)) &&
      Number.isInteger(row[Start]) && row[Start] > fromMs - bucketMs && row[Start] < toMs && row[Count] >= 1 && (row[GapBefore] === 0 || row[GapBefore] === 1);
  }

  // The historian's answer, checked against what was asked: {bucketMs, series: Map var -> rows,
  // gaps, originMs: where the buckets' grid starts} or {error}. Anything else than the variables asked, in their order, is not believed.
  function ParseAnswer(asked, answer) {
    if (!answer || typeof answer !== "object") return { error: "the historian's answer is not an object" };
    if (answer.ok !== true) return { error: typeof answer.reason === "string" ? answer.reason : "refused without a reason" };
    const bucketMs = answer.bucket_ms;
    if (!Number.isInteger(bucketMs) || bucketMs < 1) return { error: "the historian's answer has no bucket width" };
    if (!Array.isArray(answer.series) || answer.series.length !== asked.vars.length) return { error: "the historian answered other variables" };
    const series = new Map();
    for (let i = 0; i < asked.vars.length; i++) {
      const s = answer.series[i];
      if (!s || s.var !== asked.vars[i] || !Array.isArray(s.buckets)) return { error: "the historian answered other variables" };
      let before = -Infinity;
      for (const row of s.buckets) {
        if (!IsRow(row, asked.fromMs, asked.toMs, bucketMs) || row[Start] <= before) return { error: "the historian's answer has a damaged bucket" };
        before = row[Start];
      }
      series.set(s.var, s.buckets);
    }
    const gaps = [];
    for (const g of Array.isArray(answer.gaps) ? answer.gaps : []) {
      if (!g || !Number.isInteger(g.from) || !(g.to === null || Number.isInteger(g.to))) return { error: "the historian's answer has a damaged gap" };
      gaps.push({ from: g.from, to: g.to, reason: typeof g.reason === "string" ? g.reason : "" });
    }
    gaps.sort((a, b) => a.from - b.from);
    // The live tail goes on the same grid.
    let originMs = asked.fromMs;
    for (const rows of series.values()) if (rows.length) originMs = rows[0][Start];
    return { bucketMs, series, gaps, originMs };
  }

  // The page's own points (t in seconds, v a number or null for a gap) from `sinceMs` on, as
  // buckets of `bucketMs` on the grid from `originMs`, and the gaps the nulls mark. A bucket a
  // gap ran through is cut there: what follows goes into the next bucket, at most one bucket
  // (one pixel) late, so the gap is never drawn across.
  function BucketTail(t, v, originMs, bucketMs, sinceMs, untilMs = Infinity) {
    const rows = [];
    const sums = [];
    const gaps = [];
    let gapFrom = null;
    for (let i = 0; i < t.length; i++) {
      const ms = Math.round(t[i] * 1000);
      if (ms < sinceMs) continue;
      if (ms >= untilMs) break;
      const value = v[i];
      if (value === null) {
        if (gapFrom === null) gapFrom = ms;
        continue;
      }
      const cur = rows[rows.length - 1];
      let start = originMs + Math.floor((ms - originMs) / bucketMs) * bucketMs;
      if (cur && gapFrom !== null && start <= cur[Start]) start = cur[Start] + bucketMs;
      if (!cur || start > cur[Start]) {
        rows.push([start, value, value, value, value, 1, gapFrom !== null ? 1 : 0]);
        sums.push(value);
        if (gapFrom !== null) gaps.push({ from: gapFrom, to: ms, reason: NotLiveHere });
        gapFrom = null;
      } else {
        cur[Min] = Math.min(cur[Min], value);
        cur[Max] = Math.max(cur[Max], value);
        cur[Last] = value;
        cur[Count]++;
        sums[sums.length - 1] += value;
        cur[Mean] = sums[sums.length - 1] / cur[Count];
      }
    }
    if (gapFrom !== null) gaps.push({ from: gapFrom, to: null, reason: NotLiveHere });
    return { rows, gaps };
  }

  function Merge(into, row) {
    const count = into[Count] + row[Count];
    into[Mean] = (into[Mean] * into[Count] + row[Mean] * row[Count]) / count;
    into[Min] = Math.min(into[Min], row[Min]);
    into[Max] = Math.max(into[Max], row[Max]);
    into[Last] = row[Last];
    into[Count] = count;
  }

  // One variable's rows: the historian's, then the page's live tail. Where both hold the same
  // bucket it is merged; where the plant was not live between the two, a gap lies before the tail
  // (and the tail's bucket after a gap moves on by one, as in BucketTail).
  function AppendTail(history, gaps, tail, bucketMs) {
    const rows = history.map((r) => r.slice());
    const last = rows[rows.length - 1];
    if (last && tail.rows.length && gaps.some((g) => (g.to === null || g.to > last[Start]) && g.from < tail.rows[0][Start] + bucketMs)) {
      tail = { rows: tail.rows.map((r) => r.slice()), gaps: tail.gaps };
      tail.rows[0][GapBefore] = 1;
    }
    for (const r of tail.rows) {
      const prev = rows[rows.length - 1];
      if (!prev || r[Start] > prev[Start]) rows.push(r.slice());
      else if (r[GapBefore]) rows.push([prev[Start] + bucketMs, ...r.slice(1)]);
      else Merge(prev, r);
    }
    return rows;
  }

  // uPlot's columns: x in seconds, then per variable its mean, min and max (the band). A gap is a
  // null just before the bucket after it; where another variable has no point, undefined, which
  // uPlot draws across.
  function Table(vars, rowsByVar, bucketMs) {
    const xs = new Set();
    const half = Math.max(1, Math.floor(bucketMs / 2));
    for (const name of vars) {
      const rows = rowsByVar.get(name) || [];
      rows.forEach((r, i) => {
        xs.add(r[Start]);
        if (r[GapBefore] && i > 0) xs.add(r[Start] - half);
      });
    }
    const x = [...xs].sort((a, b) => a - b);
    const at = new Map(x.map((ms, i) => [ms, i]));
    const columns = [x.map((ms) => ms / 1000)];
    for (const name of vars) {
      const mean = new Array(x.length).fill(undefined);
      const min = new Array(x.length).fill(undefined);
      const max = new Array(x.length).fill(undefined);
      const rows = rowsByVar.get(name) || [];
      rows.forEach((r, i) => {
        if (r[GapBefore] && i > 0) {
          const g = at.get(r[Start] - half);
          mean[g] = min[g] = max[g] = null;
        }
        const k = at.get(r[Start]);
        mean[k] = r[Mean];
        min[k] = r[Min];
        max[k] = r[Max];
      });
      columns.push(mean, min, max);
    }
    return columns;
  }

  // Live only, as before the historian: every point the page received, several channels on the
  // union of their times. min and max are the value itself.
  function LiveTable(vars, buffers) {
    if (vars.length === 1) {
      const b = buffers.get(vars[0]);
      const t = b ? b.t : [];
      const v = b ? b.v : [];
      return [t, v, v, v];
    }
    const xs = new Set();
    for (const name of vars) for (const t of (buffers.get(name) || { t: [] }).t) xs.add(t);
    const x = [...xs].sort((a, b) => a - b);
    const at = new Map(x.map((s, i) => [s, i]));
    const columns = [x];
    for (const name of vars) {
      const col = new Array(x.length).fill(undefined);
      const b = buffers.get(name);
      if (b) b.t.forEach((t, i) => (col[at.get(t)] = b.v[i]));
      columns.push(col, col, col);
    }
    return columns;
  }

  function Field(text) {
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function Iso(ms) {
    return new Date(ms).toISOString();
  }

  // What is shown, as `kvt history` writes it: per variable, in time order, its buckets and a row
  // with count 0, the reason and the end where the plant was not live.
  function Csv(vars, rowsByVar, gaps) {
    const out = ["time,variable,min,max,mean,last,count,gap,gap_end"];
    for (const name of vars) {
      const field = Field(name);
      let g = 0;
      const gapRow = (gap) => out.push(Iso(gap.from) + "," + field + ",,,,,0," + Field(gap.reason || "gap") + "," + (gap.to === null ? "" : Iso(gap.to)));
      for (const r of rowsByVar.get(name) || []) {
        while (g < gaps.length && gaps[g].from < r[Start]) gapRow(gaps[g++]);
        out.push([Iso(r[Start]), field, r[Min], r[Max], r[Mean], r[Last], r[Count], "", ""].join(","));
      }
      while (g < gaps.length) gapRow(gaps[g++]);
    }
    return out.join("\n") + "\n";
  }

  // The range asked: a relative one ends now; from-to is checked as the historian would.
  // The historian is asked up to now at most; `endMs` is where the axis ends.
  function Window(range, nowMs) {
    if (range.ms) return { fromMs: nowMs - range.ms, toMs: nowMs, endMs: nowMs, live: true };
    if (!Number.isFinite(range.fromMs) || !Number.isFinite(range.toMs) || range.toMs <= range.fromMs) return { error: "the range's end must come after its start" };
    if (range.toMs - range.fromMs > LongestRangeMs) return { error: "the range is longer than 400 days" };
    return { fromMs: range.fromMs, toMs: Math.min(range.toMs, nowMs), endMs: range.toMs, live: range.toMs >= nowMs };
  }

  // ---- The query ------------------------------------------------------------------------------

  let asked = null; // the request outstanding: {key, vars, fromMs, toMs, timer}
  let past = null; // the last answer believed: {vars, fromMs, toMs, bucketMs, series, gaps}
  let note = "";
  let changed = () => {};

  function QueryTopic(prefix, login) {
    return prefix + "/$user/" + login + "/$history/query";
  }

  function Unavailable(why) {
    past = null;
    note = "The past is not available: " + why + "; live only";
    changed();
  }

  // Asks for `vars` over the window; a newer request makes any older answer one to drop.
  function Ask(page, vars, range, points, onChange) {
    changed = onChange;
    if (asked) clearTimeout(asked.timer);
    asked = null;
    const w = Window(range, Date.now());
    if (w.error) return Unavailable(w.error);
    if (!page.client || !page.client.connected) return Unavailable("not connected");
    if (!Omni.Topics.LoginUsable(page.login)) return Unavailable("this login cannot name a topic");
    const correlation = Omni.Topics.RandomBytes(16);
    const request = { key: Omni.Topics.Hex(correlation), vars: vars.slice(), fromMs: Math.floor(w.fromMs), toMs: Math.floor(w.toMs), endMs: range.ms ? Infinity : w.endMs, live: w.live, timer: 0 };
    request.timer = setTimeout(() => {
      if (asked === request) {
        asked = null;
        Unavailable("no historian answered within " + AnswerWaitMs / 1000 + " s");
      }
    }, AnswerWaitMs);
    asked = request;
    note = "Reading the past…";
    changed();
    const body = JSON.stringify({ vars: request.vars, from: request.fromMs, to: request.toMs, points: Math.max(1, Math.min(MostPoints, Math.floor(points))) });
    page.client.publish(
      QueryTopic(page.prefix, page.login),
      body,
      {
        qos: 1,
        properties: {
          responseTopic: Omni.Topics.ReplyTopic(page.prefix, page.login, page.token, true),
          correlationData: correlation,
          messageExpiryInterval: Math.ceil(AnswerWaitMs / 1000),
        },
      },
      (err, packet) => {
        const code = err ? err.code : packet && packet.reasonCode;
        if (asked !== request || (!err && !(code !== undefined && code >= 0x80))) return;
        clearTimeout(request.timer);
        asked = null;
        Unavailable("the broker refused the query (" + (err ? err.message : "reason code " + code) + ")");
      },
    );
  }

  // A reply: true when it answers our outstanding query (believed or not), false when it is not
  // ours, so that the writes may look at it.
  function OnAnswer(payload, packet) {
    const data = packet && packet.properties && packet.properties.correlationData;
    if (!data || !asked || Omni.Topics.Hex(new Uint8Array(data)) !== asked.key) return false;
    const request = asked;
    clearTimeout(request.timer);
    asked = null;
    let answer = null;
    try {
      answer = JSON.parse(payload);
    } catch {
      answer = null;
    }
    const parsed = ParseAnswer(request, answer);
    if (parsed.error) {
      Unavailable(parsed.error);
      return true;
    }
    past = { vars: request.vars, fromMs: request.fromMs, toMs: request.toMs, endMs: request.endMs, live: request.live, ...parsed };
    note = "";
    changed();
    return true;
  }

  // The rows shown per variable, with the live tail when the range reaches now, and every gap.
  function Shown(vars, buffers) {
    const rowsByVar = new Map();
    const gapsByVar = new Map();
    for (const name of vars) {
      const b = buffers.get(name);
      const tail = past.live && b ? BucketTail(b.t, b.v, past.originMs, past.bucketMs, past.toMs, past.endMs) : { rows: [], gaps: [] };
      rowsByVar.set(name, AppendTail(past.series.get(name) || [], past.gaps, tail, past.bucketMs));
      gapsByVar.set(name, past.gaps.concat(tail.gaps));
    }
    return { rowsByVar, gapsByVar };
  }

  // The chart's columns: the past and the live tail when the historian answered for these
  // variables, else the live points only.
  function Data(vars, buffers) {
    if (!Believed(vars)) return LiveTable(vars, buffers);
    return Table(vars, Shown(vars, buffers).rowsByVar, past.bucketMs);
  }

  function Believed(vars) {
    return !!past && past.vars.length === vars.length && past.vars.every((v, i) => v === vars[i]);
  }

  function ExportText(vars, buffers) {
    if (!Believed(vars)) {
      if (vars.length === 1) return (buffers.get(vars[0]) || new Omni.Trend.TTrendBuffer()).Csv();
      const rowsByVar = new Map();
      const gaps = [];
      for (const name of vars) {
        const b = buffers.get(name) || { t: [], v: [] };
        const tail = BucketTail(b.t, b.v, 0, 1, -Infinity);
        rowsByVar.set(name, tail.rows);
        gaps.push(...tail.gaps);
      }
      return Csv(vars, rowsByVar, gaps.sort((a, b) => a.from - b.from));
    }
    const shown = Shown(vars, buffers);
    let text = "";
    for (const name of vars) {
      const one = Csv([name], shown.rowsByVar, shown.gapsByVar.get(name).sort((a, b) => a.from - b.from));
      text += text ? one.slice(one.indexOf("\n") + 1) : one;
    }
    return text;
  }

  // The chart's time axis: a relative range slides with now.
  function Axis(range, nowMs) {
    const w = Window(range, nowMs);
    return w.error ? null : [w.fromMs / 1000, w.endMs / 1000];
  }

  // Called from the frame: a relative range open for long is read again, so the live points,
  // which cover only the last minutes, always join the past.
  function Tick(page, vars, range, points) {
    if (past && past.live && range.ms && !asked && Date.now() - past.toMs > RequeryMs) Ask(page, vars, range, points, changed);
  }

  function Note() {
    return note;
  }

  // Forgotten when the chart closes or another login starts.
  function Reset() {
    if (asked) clearTimeout(asked.timer);
    asked = null;
    past = null;
    note = "";
    changed = () => {};
  }

  Omni.History = {
    AnswerWaitMs, Ranges, NotLiveHere, ParseAnswer, BucketTail, AppendTail, Table, LiveTable, Csv, Window, QueryTopic,
    Ask, OnAnswer, Data, ExportText, Axis, Tick, Note, Reset,
  };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
