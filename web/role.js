// The login's role, asked of the broker at each connect rather than learnt from the first refused
// click: an empty QoS 1 message on the login's own PREFIX/$user/LOGIN/$operate/set, which the
// broker's ACL lets through exactly for the logins that may command (the bridge ignores it). A
// subscription would tell nothing: the broker grants every one and only filters what it delivers.
// Granted, the login may operate; "not authorized" (135), it may only watch. Anything else tells
// nothing, and the first command's answer decides.
"use strict";

(function (Omni) {
  function Ask(page, client) {
    if (!page.loginBound) return; // the plain command form has no topic of the login's own
    const topic = Omni.Topics.CommandTopic(page.prefix, page.login, "$operate", true);
    client.publish(topic, "", { qos: 1 }, (err, packet) => {
      if (page.client !== client) return; // the answer of a connection since ended
      const code = err ? err.code : packet && packet.reasonCode;
      if (code === 135) page.OnReadOnly();
      else if (!err && !(code >= 0x80)) page.OnOperated();
    });
  }

  Omni.Role = { Ask };
})(typeof window !== "undefined" ? (window.Omni = window.Omni || {}) : (globalThis.Omni = globalThis.Omni || {}));
