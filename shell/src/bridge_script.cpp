#include "bridge_script.h"

#include <cstdint>

#include "platform/secret.h"

namespace shell {

std::string new_bridge_key() {
    std::uint8_t bytes[32];
    platform::random_bytes(bytes);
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
//
// Page code runs after this script and may replace any global or prototype method, so the script
// keeps its own references to all it calls and never hands the key to anything the page can
// reach: the message is put together as text, with only the page's own `args` going through
// JSON.stringify (a toJSON or getter there sees the args, never the key).
// Console lines reach the log in development and automation runs, posted to the console
// channel and written out by the shell (which escapes what a terminal would act on); the media
// server's token never does.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  if (window.__TESSALY_IPC__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers['@CHANNEL@'];
  if (!channel) return;
  var bind = Function.prototype.call.bind(Function.prototype.bind);
  var post = bind(channel.postMessage, channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var text = String;
  var then = bind(Function.prototype.call, Promise.prototype.then);
  var reject = bind(Promise.reject, Promise);
  var forEach = bind(Function.prototype.call, Array.prototype.forEach);
  var map = bind(Function.prototype.call, Array.prototype.map);
  var split = bind(Function.prototype.call, String.prototype.split);
  var join = bind(Function.prototype.call, Array.prototype.join);
  var apply = bind(Function.prototype.call, Function.prototype.apply);
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var encode = encodeURIComponent;
  var MapType = Map;
  var mapGet = bind(Function.prototype.call, Map.prototype.get);
  var mapSet = bind(Function.prototype.call, Map.prototype.set);
  var mapDelete = bind(Function.prototype.call, Map.prototype.delete);
  var logError = bind(console.error, console);
  var key = '@KEY@';
  var fileBase = '@FILE_BASE@';
  var secret = '@SECRET@';
  var consoleChannel = @FORWARD_CONSOLE@ && window.webkit.messageHandlers['@CONSOLE_CHANNEL@'];
  var postLine = consoleChannel ? bind(consoleChannel.postMessage, consoleChannel) : null;
  var callbacks = new MapType();
  var nextHandler = 1;

  function invoke(cmd, args) {
    var message;
    try {
      var argsText = args === undefined ? '{}' : stringify(args);
      if (argsText === undefined) argsText = 'null';
      message = '{"cmd":' + stringify(text(cmd)) + ',"args":' + argsText + ',"key":"' + key + '"}';
    } catch (e) {
      return reject(text(e));
    }
    return then(post(message), function (reply) {
      var answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }

  function unlisten(event, id) {
    mapDelete(callbacks, id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    var id = nextHandler++;
    mapSet(callbacks, id, handler);
    return then(invoke('plugin:event|listen', { event: event, handler: id }),
      function () { return function () { return unlisten(event, id); }; },
      function (e) { mapDelete(callbacks, id); throw e; });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function convertFileSrc(path) {
    return fileBase + encode(path);
  }

  function deliver(event, payload, ids) {
    forEach(ids, function (id) {
      var handler = mapGet(callbacks, id);
      if (!handler) return;
      try { handler({ event: event, id: id, payload: payload }); } catch (e) { logError(e); }
    });
  }

  function hidden(value) {
    if (typeof value === 'string') return join(split(value, secret), '\u2026');
    if (value instanceof Error && typeof value.message === 'string' && split(value.message, secret).length > 1)
      return text(value.name) + ': ' + join(split(value.message, secret), '\u2026');
    return value;
  }
  function shown(value) {
    if (typeof value === 'string') return value;
    try {
      if (value instanceof Error) return text(value.name) + ': ' + text(value.message);
      if (value !== null && typeof value === 'object') {
        var json = stringify(value);
        if (json !== undefined) return json;
      }
      return text(value);
    } catch (e) {
      return '(a value that cannot be shown)';
    }
  }
  function forward(level, values) {
    try {
      postLine(level + ' ' + hidden(join(map(values, shown), ' ')));
    } catch (e) {}
  }
  if (secret || postLine) {
    forEach([['log', 'log'], ['info', 'info'], ['warn', 'warn'], ['error', 'error'], ['debug', 'debug'],
             ['trace', 'log']], function (pair) {
      var name = pair[0], level = pair[1];
      var original = console[name];
      if (typeof original !== 'function') return;
      console[name] = function () {
        if (postLine) forward(level, arguments);
        return apply(original, console, map(arguments, hidden));
      };
    });
  }
  if (postLine) {
    window.addEventListener('error', function (e) { forward('error', ['Uncaught ' + shown(e.message)]); });
    window.addEventListener('unhandledrejection', function (e) {
      forward('error', ['Unhandled Promise Rejection: ' + shown(e.reason)]);
    });
  }

  defineProperty(window, '__TESSALY_IPC__', {
    value: freeze({ invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, convertFileSrc: convertFileSrc,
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

std::string bridge_script(std::string_view key, std::string_view file_base, std::string_view hidden,
                          bool forward_console) {
    std::string out(script_template);
    replace_all(out, "@CHANNEL@", bridge_channel);
    replace_all(out, "@CONSOLE_CHANNEL@", console_channel);
    replace_all(out, "@FORWARD_CONSOLE@", forward_console ? "true" : "false");
    replace_all(out, "@KEY@", key);  // hex digits only: nothing to escape
    replace_all(out, "@FILE_BASE@", file_base);  // made by the shell: URL characters, no quotes
    replace_all(out, "@SECRET@", hidden);        // hex digits too
    return out;
}

}  // namespace shell
