// The plant's topics: what a topic is, where commands and answers go, and the checks on what the
// bridge publishes (clock readings, packed texts, the rack description). Pure, tested in Node.
"use strict";

(function (Omni) {
  const VariableName = /^[A-Za-z_][A-Za-z0-9_]{0,63}$/;
  const Fixed = new Set(["$rack", "status", "$driver", "$instance", "$clock"]);

  // [kind, name] of a topic below `prefixLevel` (the prefix and its slash).
  function Kind(prefixLevel, topic) {
    if (!topic.startsWith(prefixLevel)) return ["foreign", ""];
    const rest = topic.slice(prefixLevel.length);
    if (Fixed.has(rest)) return [rest, ""];
    if (rest === "$alarms") return ["$alarms", ""];
    if (rest.startsWith("$alarm/") && rest.indexOf("/", 7) < 0) return ["$alarm", rest.slice(7)];
    if (rest.startsWith("$reply/") || /^\$user\/[^/]+\/\$reply\//.test(rest)) return ["reply", ""];
    const texts = /^\$texts\/(\d)$/.exec(rest);
    if (texts) return ["texts", texts[1]];
    if (rest.endsWith("/text") && rest.indexOf("/") === rest.length - 5) return ["text", rest.slice(0, -5)];
    if (rest.indexOf("/") < 0 && !rest.startsWith("$")) return ["value", rest];
    return ["other", ""];
  }

  // A login can name a topic level only without the separators and wildcards of MQTT.
  function LoginUsable(login) {
    return typeof login === "string" && login.length > 0 && !/[/+#\u0000]/.test(login);
  }

  // Commands of a logged-in sender go below its own level, which the broker's ACL binds to the
  // login; `loginBound` false: the plain form of bridges without it, which carries no identity.
  function CommandTopic(prefix, login, varName, loginBound) {
    return loginBound ? prefix + "/$user/" + login + "/" + varName + "/set" : prefix + "/" + varName + "/set";
  }

  function ReplyTopic(prefix, login, token, loginBound) {
    return loginBound ? prefix + "/$user/" + login + "/$reply/" + token : prefix + "/$reply/" + token;
  }

  function RandomBytes(count) {
    const bytes = new Uint8Array(count);
    crypto.getRandomValues(bytes);
    return bytes;
  }

  function Hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // "INSTANCE MS" of the bridge now on $instance, or null.
  function ParseClock(payload, instance) {
    const m = /^(\S{1,64}) (\d{1,15})$/.exec(payload);
    return m && m[1] === instance ? { instance: m[1], ms: Number(m[2]) } : null;
  }

  // A module's eight texts as the bridge packs them: a JSON array of strings; null when damaged.
  function ParseTexts(payload) {
    if (payload === "") return [];
    try {
      const texts = JSON.parse(payload);
      if (Array.isArray(texts) && texts.length <= 8 && texts.every((t) => typeof t === "string" && t.length <= 32)) return texts;
    } catch {
      // reported by the caller
    }
    return null;
  }

  function IsPlace(p, width, height) {
    return Array.isArray(p) && p.length === 2 && Number.isInteger(p[0]) && Number.isInteger(p[1]) &&
      p[0] >= 0 && p[1] >= 0 && p[0] <= width && p[1] <= height;
  }

  // The rack description, checked before anything is drawn from it: {rack} or {error}. A bad one
  // never replaces the last good one.
  function ParseRack(payload) {
    let rack;
    try {
      rack = JSON.parse(payload);
    } catch (e) {
      return { error: "does not parse: " + e.message };
    }
    if (!rack || typeof rack !== "object" || !Array.isArray(rack.columns)) return { error: "has no columns" };
    const size = rack.size;
    if (!Array.isArray(size) || size.length !== 2 || !size.every((n) => Number.isInteger(n) && n > 0 && n <= 4096))
      return { error: "has no size (from an older kvtmqtt?)" };
    const [width, height] = size;
    if (!Number.isInteger(rack.lamp) || rack.lamp <= 0 || rack.lamp > 64) return { error: "has no lamp size" };
    if (!IsPlace(rack.label, 256, 64) || !IsPlace(rack.titleAt, width, height) || !IsPlace(rack.footer, height, height))
      return { error: "has no label, title or footer geometry" };
    const seen = new Set();
    for (const column of rack.columns) {
      if (!column || typeof column !== "object" || typeof column.kind !== "string") return { error: "has a column without a kind" };
      if (!Number.isInteger(column.left) || !Number.isInteger(column.width) || column.left < 0 || column.width <= 0 || column.left + column.width > width)
        return { error: "has a column outside the rack" };
      if (column.channels !== undefined && !Array.isArray(column.channels)) return { error: "has channels that are no list" };
      for (const ch of column.channels || []) {
        if (!ch || !VariableName.test(ch.var) || !Number.isInteger(ch.channel) || ch.channel < 0 || !IsPlace(ch.at, column.width, height))
          return { error: "has a damaged channel in column " + column.column };
        if (column.kind !== "analog-input" && !IsPlace(ch.numberAt, column.width, height))
          return { error: "has a damaged channel in column " + column.column };
        if (seen.has(ch.var)) return { error: "names " + ch.var + " twice" };
        seen.add(ch.var);
      }
      if (column.kind === "binary-output") {
        if (column.relay !== undefined && !VariableName.test(column.relay)) return { error: "has a damaged relay name" };
        for (const key of ["wdAt", "wdLettersAt", "power5VAt", "power5VLettersAt", "power24VAt", "power24VLettersAt"])
          if (!IsPlace(column[key], column.width, height)) return { error: "has no " + key + " in column " + column.column };
      }
      if (column.kind === "link")
        for (const key of ["runAt", "connectAt", "mediumAt", "connectLettersAt"])
          if (!IsPlace(column[key], column.width, height)) return { error: "has no " + key };
      if (column.kind === "analog-input" && column.texts !== undefined && !/^\$texts\/\d$/.test(column.texts))
        return { error: "has a damaged texts topic" };
    }
    const output = rack.columns.find((c) => c.kind === "binary-output" && c.relay);
    rack.relayVar = output ? output.relay : "KVTGetOutputRelay";
    rack.writes = rack.writes && typeof rack.writes === "object" ? rack.writes : {};
    return { rack };
  }

  Omni.Topics = { Kind, LoginUsable, CommandTopic, ReplyTopic, RandomBytes, Hex, ParseClock, ParseTexts, ParseRack, VariableName };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
