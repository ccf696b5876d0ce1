// Operating: a click becomes one command to the bridge, and its answer (matched by a random
// correlation and the variable asked for) becomes the line under the rack.
"use strict";

(function (Omni) {
  const AnswerWaitMs = 1000;
  const MessageKeepMs = 30000; // a message about a write is old news after this
  // What the description says when it forbids a write; it does not say which of the two.
  const NoWrites = "not sent: the plant's bridge takes no writes here (switched off in its tuning file, or not writable)";

  const waiting = new Map(); // correlation hex -> {var, name, timer}
  const early = []; // clicks made before the bridge's clock came: [{varName, value, name, timer}]
  let shownAt = 0;

  // A pure check, so Node can test it: the answer belongs to a request of ours about that variable.
  function Matches(entry, answer) {
    return !!entry && !!answer && typeof answer === "object" && answer.var === entry.var;
  }

  function Show(text, refused) {
    const el = document.getElementById("message");
    el.textContent = text ? new Date().toLocaleTimeString([], { hour12: false }) + " " + text : "";
    el.classList.toggle("refused", !!refused);
    shownAt = performance.now();
  }

  function ClearIfOld(now) {
    if (shownAt && now - shownAt > MessageKeepMs) {
      shownAt = 0;
      Show("", false);
      shownAt = 0;
    }
  }

  // The bridge's clock: its latest reading plus the time since it arrived (a lower bound of its
  // clock now) plus our answer time, so a command held up on the way is never carried out after
  // we said "no answer".
  function Deadline(clock) {
    return clock.instance + " " + (clock.ms + Math.floor(performance.now() - clock.at) + AnswerWaitMs);
  }

  // `loginBound`: the login's own command topic, or the plain one of brokers and bridges
  // without it. The broker refusing the first form is asked the other once; refused both ways,
  // the login may only watch.
  function Send(page, varName, value, name, loginBound = page.loginBound, retried = false) {
    const correlation = Omni.Topics.RandomBytes(16);
    const key = Omni.Topics.Hex(correlation);
    const timer = setTimeout(() => {
      if (waiting.delete(key)) Show(name + ": no answer from the plant bridge", true);
    }, AnswerWaitMs);
    waiting.set(key, { var: varName, name, timer });
    if (!retried) Show(name + " := " + value + " sent", false);
    page.client.publish(
      Omni.Topics.CommandTopic(page.prefix, page.login, varName, loginBound),
      String(value),
      {
        qos: 1,
        properties: {
          responseTopic: Omni.Topics.ReplyTopic(page.prefix, page.login, page.token, loginBound),
          correlationData: correlation,
          userProperties: { deadline: Deadline(page.link.clock) },
          // A broker that held it longer drops it (whole seconds, rounded up).
          messageExpiryInterval: Math.ceil(AnswerWaitMs / 1000),
        },
      },
      (err, packet) => {
        const code = err ? err.code : packet && packet.reasonCode;
        if (!err && !(code !== undefined && code >= 0x80)) {
          page.loginBound = loginBound; // this form reaches the bridge: keep it
          page.OnOperated();
          return;
        }
        const entry = waiting.get(key);
        if (entry) clearTimeout(entry.timer);
        waiting.delete(key);
        const other = loginBound || Omni.Topics.LoginUsable(page.login);
        if (code === 135 && !retried && other && Live(page)) {
          Send(page, varName, value, name, !loginBound, true);
          return;
        }
        Show(name + ": refused by the broker: " + (err ? err.message : "reason code " + code), true);
        if (code === 135) page.OnReadOnly();
      },
    );
  }

  function Live(page) {
    return page.client && page.client.connected && page.link.reason === null;
  }

  // A click on a lamp. Before the first clock reading of the bridge now holding the plant the
  // click waits for one, up to the answer time, and is refused only if none comes.
  function Write(page, varName, value, name) {
    if (page.readOnly) {
      Show(name + ": not sent, this login may only watch", true);
      return;
    }
    if (!Live(page)) {
      Show(name + ": not sent, the plant is not live", true);
      return;
    }
    const clock = page.link.clock;
    if (clock && clock.instance === page.link.instance) {
      Send(page, varName, value, name);
      return;
    }
    const click = { varName, value, name, timer: 0 };
    click.timer = setTimeout(() => {
      const at = early.indexOf(click);
      if (at >= 0) {
        early.splice(at, 1);
        Show(name + ": not sent, the plant bridge is not answering", true);
      }
    }, AnswerWaitMs);
    early.push(click);
    Show(name + " := " + value + " waits for the plant bridge", false);
  }

  // The connection was lost: clicks that waited for a clock are dropped, never sent later.
  function OnLost() {
    for (const click of early.splice(0)) {
      clearTimeout(click.timer);
      Show(click.name + ": not sent, the plant is not live", true);
    }
  }

  // A clock reading arrived: the clicks that waited for it go now, in click order.
  function OnClock(page) {
    while (early.length) {
      const click = early.shift();
      clearTimeout(click.timer);
      if (Live(page)) Send(page, click.varName, click.value, click.name);
      else Show(click.name + ": not sent, the plant is not live", true);
    }
  }

  function OnAnswer(payload, packet) {
    const data = packet && packet.properties && packet.properties.correlationData;
    if (!data) return;
    const key = Omni.Topics.Hex(new Uint8Array(data));
    const entry = waiting.get(key);
    let answer = null;
    try {
      answer = JSON.parse(payload);
    } catch {
      return;
    }
    // An answer for another request, or about another variable, is not ours to believe.
    if (!Matches(entry, answer)) return;
    clearTimeout(entry.timer);
    waiting.delete(key);
    if (answer.ok === true) Show(entry.name + ": taken by the plant", false);
    else Show(entry.name + ": refused by the plant bridge: " + (typeof answer.reason === "string" ? answer.reason : "no reason given"), true);
  }

  // Forgotten at a new login: no answer or waiting click of the last one is carried over.
  function Reset() {
    for (const entry of waiting.values()) clearTimeout(entry.timer);
    waiting.clear();
    for (const click of early.splice(0)) clearTimeout(click.timer);
  }

  Omni.Writes = { AnswerWaitMs, NoWrites, Matches, Show, ClearIfOld, Write, OnClock, OnLost, OnAnswer, Reset };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
