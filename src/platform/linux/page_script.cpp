/*
 * Builds the script injected into the page by putting a per-window token into a fixed JavaScript
 * template. The script sends each request as JSON with the token in field `t` over the `ipc`
 * message handler, and reads a reply starting with "1" as JSON success and anything else as error
 * text. Events from the native side arrive through __nativeDeliver and __nativeDeliverBatch and go
 * to listeners kept per event name.
 */
#include "platform/linux/page_script.hpp"

namespace wimbler::linux_platform {
namespace {

// The script stops early when the handler is absent or window.native already exists, so a second
// injection changes nothing. listen wraps each handler, so registering one function twice gives
// two entries with their own unlisten. dispatch iterates over a copy of the set so handlers may
// unlisten meanwhile, and a throwing handler is logged without stopping the others. deliver parses
// the JSON only when the event has listeners.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.ipc;
  if (!channel || window.native) return;
  const token = '@TOKEN@';
  const post = channel.postMessage.bind(channel);
  const text = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  const send = (message) => {
    message.t = token;
    let wire;
    try {
      wire = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(wire).then((reply) => {
      const s = String(reply);
      if (s.charAt(0) === '1') return JSON.parse(s.slice(1));
      throw s.slice(1);
    }, (e) => { throw text(e); });
  };
  const listeners = new Map();
  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, set = new Set());
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const dispatch = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (e) { console.error(e); }
    }
  };
  const deliver = (name, json) => {
    const set = listeners.get(name);
    if (set && set.size > 0) dispatch(name, JSON.parse(json));
  };
  const deliverBatch = (json) => {
    for (const [name, payload] of JSON.parse(json)) dispatch(name, payload);
  };
  const win = Object.freeze({
    setIgnoreCursorEvents: (ignore) =>
        send({k: 'window', op: 'setIgnoreCursorEvents', v: Boolean(ignore)}),
    setInputBoxes: (boxes) => send({k: 'window', op: 'setInputBoxes', v: boxes}),
    startDragging: () => send({k: 'window', op: 'startDragging', v: null}),
    onMoved: (handler) => listen('native://moved', handler),
    close: () => send({k: 'window', op: 'close', v: null}),
  });
  const api = Object.freeze({
    invoke: (cmd, args) => send({k: 'invoke', c: String(cmd), a: args === undefined ? {} : args}),
    listen,
    window: win,
  });
  Object.defineProperty(window, 'native', {value: api, enumerable: true});
  Object.defineProperty(window, '__nativeDeliver', {value: deliver});
  Object.defineProperty(window, '__nativeDeliverBatch', {value: deliverBatch});
})();
)JS";

}  // namespace

// The template holds one "@TOKEN@", so find always succeeds and the token is inserted once, as the
// text of a single-quoted string.
std::string page_script(const std::string& token) {
  std::string script = kScript;
  const std::string marker = "@TOKEN@";
  script.replace(script.find(marker), marker.size(), token);
  return script;
}

}  // namespace wimbler::linux_platform
