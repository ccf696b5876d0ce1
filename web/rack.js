// Draws the rack from its description (PREFIX/$rack): every place and size comes from there, so
// the page never holds a copy of the panel's geometry. Keeps the lamps and labels it made.
"use strict";

(function (Omni) {
  const lamps = new Map(); // var -> [{el, kind, state, name}]
  const labels = new Map(); // AI var -> {el, text: its one text node}
  const modules = new Map(); // analog module number -> [AI var, ...] in channel order
  let run = null; // {el, lit}
  let connect = null;

  function Element(parent, tag, className, at, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (at) {
      el.style.left = at[0] + "px";
      el.style.top = at[1] + "px";
    }
    if (text !== undefined) el.textContent = text;
    parent.appendChild(el);
    return el;
  }

  function Hint(channel) {
    return channel.channel + " - " + (channel.inverted ? "NOT " : "") + (channel.name || "");
  }

  // A lamp the operator can switch is a button for the keyboard and for screen readers too.
  function AddLamp(parent, varName, at, kind, hint, name, operate) {
    const el = Element(parent, "div", "lamp " + kind, at);
    el.dataset.var = varName;
    el.dataset.state = "unknown";
    el.title = hint;
    const entry = { el, kind, state: "unknown", name: name || varName, operate };
    if (operate) {
      el.tabIndex = 0;
      el.setAttribute("role", "button");
      el.addEventListener("click", () => entry.operate());
      el.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          entry.operate();
        }
      });
    } else {
      el.setAttribute("role", "img");
    }
    Label(entry);
    if (!lamps.has(varName)) lamps.set(varName, []);
    lamps.get(varName).push(entry);
    return entry;
  }

  // The accessible name says what the lamp is and what it shows.
  function Label(entry) {
    entry.el.setAttribute("aria-label", entry.name + ": " + entry.state + (entry.el.classList.contains("readonly") ? ", read-only" : ""));
  }

  function DrawLogo(el) {
    const word = (text, cls, left, top) => Element(el, "span", "word " + cls, [left, top], text);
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

  function DrawLink(el, column) {
    const letters = column.title || "";
    const medium = letters.startsWith("TEK") ? ["N", " C"] : letters.startsWith("PEL") ? ["P", " S"] : ["", ""];
    Element(el, "span", "small", column.mediumAt, medium[0]);
    Element(el, "span", "small", column.connectLettersAt, medium[1]);
    run = { el: Element(el, "div", "power run", column.runAt), lit: null };
    run.el.title = "Run";
    run.el.id = "run";
    connect = AddLamp(el, "KVTConnectIndikator", column.connectAt, "connect", "Connect", "Connect").el;
    connect.id = "connect";
  }

  function DrawBinary(el, column, rack, operate) {
    const output = column.kind === "binary-output";
    el.title = (output ? "Binary Output " : "Binary Input ") + column.module;
    for (const ch of column.channels || []) {
      Element(el, "span", "small number", ch.numberAt, String(ch.channel % 16));
      const name = ch.var + (ch.name ? " " + ch.name : "");
      const lamp = AddLamp(el, ch.var, ch.at, output ? "out" : "in", Hint(ch), name, output ? () => operate(ch, false) : null);
      if (output && rack.writes.outputs && ch.writable !== false) lamp.el.classList.add("writable");
    }
    if (output) {
      const relay = column.relay || "KVTGetOutputRelay";
      Element(el, "span", "small tiny", column.power5VLettersAt, "5V");
      Element(el, "div", "power", column.power5VAt).title = "Power +5V";
      Element(el, "span", "small tiny", column.power24VLettersAt, "24V");
      Element(el, "div", "power", column.power24VAt).title = "Power +24V";
      Element(el, "span", "small tiny", column.wdLettersAt, "WD");
      const wd = AddLamp(el, relay, column.wdAt, "wd", "WD", "WD relay", () => operate({ var: "KVTSetOutputRelay", relay }, true));
      if (rack.writes.relay) wd.el.classList.add("writable");
    }
  }

  function DrawAnalog(el, column, rack, openTrend) {
    el.title = "Analog Input " + column.module;
    const vars = [];
    for (const ch of column.channels || []) {
      const label = Element(el, "div", "ai", ch.at);
      label.style.width = rack.label[0] + "px";
      label.style.height = rack.label[1] + "px";
      label.dataset.var = ch.var;
      label.title = Hint(ch);
      label.tabIndex = 0;
      label.setAttribute("role", "button");
      label.setAttribute("aria-label", "Trend of " + ch.var + (ch.name ? " " + ch.name : ""));
      label.addEventListener("click", () => openTrend(ch));
      label.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          openTrend(ch);
        }
      });
      // A new value changes this node's data: no node is replaced, so no layout object is rebuilt.
      labels.set(ch.var, { el: label, text: label.appendChild(document.createTextNode("")) });
      vars.push(ch.var);
    }
    modules.set(Number(column.module), vars);
  }

  // Replaces whatever was drawn; `operate(channel, isRelay)` and `openTrend(channel)` are the
  // page's to decide.
  function Draw(root, rack, operate, openTrend) {
    root.replaceChildren();
    lamps.clear();
    labels.clear();
    modules.clear();
    run = null;
    connect = null;
    root.style.width = rack.size[0] + "px";
    root.style.height = rack.size[1] + "px";
    for (const column of rack.columns) {
      const el = Element(root, "div", "col " + column.kind, [column.left, 0]);
      el.style.width = column.width + "px";
      el.style.height = rack.size[1] + "px";
      if (column.kind !== "logo") {
        const footer = Element(el, "div", "footer", [0, rack.footer[0]]);
        footer.style.width = column.width + "px";
        footer.style.height = rack.footer[1] + "px";
        if (column.title) Element(el, "div", "title", rack.titleAt, column.title);
      }
      if (column.kind === "logo") DrawLogo(el);
      else if (column.kind === "link") DrawLink(el, column);
      else if (column.kind === "binary-input" || column.kind === "binary-output") DrawBinary(el, column, rack, operate);
      else if (column.kind === "analog-input") DrawAnalog(el, column, rack, openTrend);
    }
    for (const list of lamps.values()) for (const e of list) e.el.style.width = e.el.style.height = rack.lamp + "px";
    for (const el of root.querySelectorAll(".power")) el.style.width = el.style.height = rack.lamp + "px";
  }

  // A wide window shows the panel's geometry scaled to fit; a narrow one (a phone) drops the
  // empty columns and wraps the modules, large enough that every lamp is a 24-pixel target.
  const MinTargetPx = 24;

  function Fit(rack, reserved) {
    const root = document.getElementById("rack");
    const frame = document.getElementById("frame");
    if (!rack) return;
    const [width, height] = rack.size;
    const wrapped = window.innerWidth < width;
    root.classList.toggle("wrapped", wrapped);
    if (!wrapped) {
      const scale = Math.max(0.1, Math.min(window.innerWidth / width, (window.innerHeight - reserved) / height));
      root.style.zoom = "";
      root.style.transform = "scale(" + scale + ")";
      frame.style.height = Math.ceil(height * scale) + "px";
      return;
    }
    const pitch = Math.min(...rack.columns.map((c) => c.width)) + 1; // wrapped columns keep a 1 px gap
    const least = MinTargetPx / rack.lamp;
    const perRow = Math.max(1, Math.floor(window.innerWidth / (pitch * least)));
    root.style.transform = "";
    root.style.zoom = String(Math.max(least, window.innerWidth / (perRow * pitch)) * 0.999);
    frame.style.height = "";
  }

  // A value's font: the panel's text in full within the label, however many glyphs it has.
  function ValueFontPx(length) {
    return Math.min(7.5, 64 / Math.max(1, length));
  }

  Omni.Rack = { Draw, Fit, Label, ValueFontPx, lamps, labels, modules, Run: () => run, Connect: () => connect };
})(window.Omni = window.Omni || {});
