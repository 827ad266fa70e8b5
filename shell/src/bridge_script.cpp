#include "bridge_script.h"

#include <openssl/rand.h>

#include "platform/process.h"

namespace shell {

std::string new_bridge_key() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) platform::fatal("no random bytes for the bridge key");
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

namespace {

// Messages are JSON texts {cmd, args, key}; the shell replies with the JSON text
// {"ok": bool, "value": <answer or error>}. Events arrive through __deliver.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  if (window.__TESSALY_IPC__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers['@CHANNEL@'];
  if (!channel) return;
  var key = '@KEY@';
  var fileBase = '@FILE_BASE@';
  var callbacks = new Map();
  var nextHandler = 1;

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key: key });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return channel.postMessage(text).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }

  function unlisten(event, id) {
    callbacks.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    var id = nextHandler++;
    callbacks.set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(
      function () { return function () { return unlisten(event, id); }; },
      function (e) { callbacks.delete(id); throw e; });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function convertFileSrc(path) {
    return fileBase + encodeURIComponent(path);
  }

  function deliver(event, payload, ids) {
    ids.forEach(function (id) {
      var handler = callbacks.get(id);
      if (!handler) return;
      try { handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
    });
  }

  Object.defineProperty(window, '__TESSALY_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, convertFileSrc: convertFileSrc,
                           __deliver: deliver }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view key, std::string_view file_base) {
    std::string out(script_template);
    replace_all(out, "@CHANNEL@", bridge_channel);
    replace_all(out, "@KEY@", key);  // hex digits only: nothing to escape
    replace_all(out, "@FILE_BASE@", file_base);  // made by the shell: URL characters, no quotes
    return out;
}

}  // namespace shell
