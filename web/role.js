// The login's role, asked of the broker at each connect rather than learnt from the first refused
// click: an empty QoS 1 message on the login's own PREFIX/$user/LOGIN/$operate/set, which the
// broker's ACL lets through exactly for the logins that may command (the bridge ignores it). A
// subscription would tell nothing: the broker grants every one and only filters what it delivers.
// Asked in both forms a command takes at once, the plain PREFIX/$operate/set too (an ACL of before
// the login-bound topics), so that both answers come before the rack description. Granted either
// way, the login may operate, in that form; "not authorized" (135) both ways, it may only watch.
// Anything else tells nothing, and the first command's answer decides.
"use strict";

(function (Omni) {
  const Granted = (code) => code !== null && !(code >= 0x80);

  function Ask(page, client) {
    // The form the commands take first; a login that names no topic level has the plain one only.
    const forms = Omni.Topics.LoginUsable(page.login) ? [page.loginBound, !page.loginBound] : [false];
    const codes = new Map(); // form -> reason code, null when the answer was no PUBACK at all
    for (const loginBound of forms) {
      const topic = Omni.Topics.CommandTopic(page.prefix, page.login, "$operate", loginBound);
      client.publish(topic, "", { qos: 1 }, (err, packet) => {
        if (page.client !== client) return; // the answer of a connection since ended
        const code = err ? (typeof err.code === "number" ? err.code : null) : packet && typeof packet.reasonCode === "number" ? packet.reasonCode : 0;
        codes.set(loginBound, code);
        if (codes.size < forms.length) return;
        const granted = forms.find((form) => Granted(codes.get(form)));
        if (granted !== undefined) {
          page.loginBound = granted;
          page.OnOperated();
        } else if (forms.every((form) => codes.get(form) === 135)) page.OnReadOnly();
      });
    }
  }

  Omni.Role = { Ask };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
