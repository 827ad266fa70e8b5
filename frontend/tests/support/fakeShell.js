// A stand-in for the application shell behind its page global: the real page interface modules
// (src/shell/) run on top of it, so the services are tested through the same calls and argument
// shapes the shell receives. It holds an in-memory file system, a table of HTTP answers, a table of
// back-end commands and the event channel. Tests arrange the world through `shell`.

const GLOBAL = '__TESSALY_IPC__'

function freshWorld() {
  return {
    home: '/home/player',
    appData: '/home/player/.local/share/com.quillmoor',
    files: new Map(), // path -> Uint8Array
    dirs: new Set(['/']),
    // url -> { status, body } where body is a string, an object (sent as JSON) or a Uint8Array;
    // or a function (url) -> that record (or a promise of it); a throwing function or an absent
    // URL acts as an unreachable server.
    routes: new Map(),
    requests: [],
    commands: {}, // back-end command -> (args) => answer; throw to fail; absent -> "Command ... not found"
    calls: [], // back-end commands only, in order
    listeners: new Map(), // event -> Set(handler)
    failWrites: new Set(), // paths whose write fails
    failMkdir: false,
    failFiles: false, // every file call fails as if outside the scope
    refusesPath: () => false, // (path) -> true for a path the scope refuses
    failDirectories: false, // resolve_directory fails
    failUnlisten: false, // ending a subscription is refused
  }
}

export const shell = freshWorld()

const fail = (text) => {
  // The shell rejects with the error text itself, not an Error object.
  throw text
}

function parentOf(path) {
  const cut = path.lastIndexOf('/')
  return cut <= 0 ? '/' : path.slice(0, cut)
}

function joinPaths(paths) {
  return paths.join('/').replace(/\/+/g, '/')
}

function toBase64(bytes) {
  return Buffer.from(bytes).toString('base64')
}

function fromBase64(text) {
  return new Uint8Array(Buffer.from(text, 'base64'))
}

const files = {
  exists: ({ path }) => shell.files.has(path) || shell.dirs.has(path),
  mkdir: ({ path, recursive }) => {
    if (shell.failMkdir) fail('forbidden path: ' + path)
    if (!recursive && !shell.dirs.has(parentOf(path))) fail('No such file or directory: ' + path)
    for (let dir = path; !shell.dirs.has(dir); dir = parentOf(dir)) shell.dirs.add(dir)
    return null
  },
  write_file: ({ path, data }) => {
    if (shell.failWrites.has(path)) fail('forbidden path: ' + path)
    if (!shell.dirs.has(parentOf(path))) fail('No such file or directory: ' + path)
    shell.files.set(path, fromBase64(data))
    return null
  },
  read_text_file: ({ path }) => {
    if (!shell.files.has(path)) fail('No such file or directory: ' + path)
    return readFileText(path)
  },
  remove: ({ path, recursive }) => {
    const inside = [...shell.files.keys(), ...shell.dirs].filter((p) => p.startsWith(path + '/'))
    if (shell.files.delete(path)) return null
    if (!shell.dirs.has(path)) fail('No such file or directory: ' + path)
    if (inside.length > 0 && !recursive) fail('Directory not empty: ' + path)
    for (const p of inside) {
      shell.files.delete(p)
      shell.dirs.delete(p)
    }
    shell.dirs.delete(path)
    return null
  },
}

// Request ids of the HTTP service: one for the request, one for its body.
const pending = new Map()
const bodies = new Map()
let nextRid = 1

function bodyOf(body = '') {
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength)
  return new TextEncoder().encode(typeof body === 'string' ? body : JSON.stringify(body))
}

const http = {
  fetch: ({ url, method, headers }) => {
    const rid = nextRid++
    pending.set(rid, { url, method, headers })
    return rid
  },
  fetch_send: async ({ rid }) => {
    const request = pending.get(rid)
    pending.delete(rid)
    shell.requests.push({ url: request.url, method: request.method, headers: request.headers })
    const route = shell.routes.get(request.url)
    if (route === undefined) fail('error sending request for url (' + request.url + ')')
    let record
    try {
      record = typeof route === 'function' ? await route(request.url) : route
    } catch {
      fail('error sending request for url (' + request.url + ')')
    }
    const status = record.status ?? 200
    const bodyRid = nextRid++
    bodies.set(bodyRid, bodyOf(record.body))
    return { status, statusText: '', ok: status >= 200 && status < 300, url: request.url, headers: [], rid: bodyRid }
  },
  fetch_read_body: ({ rid }) => {
    const bytes = bodies.get(rid)
    bodies.delete(rid)
    return { data: toBase64(bytes) }
  },
  fetch_cancel_body: ({ rid }) => {
    bodies.delete(rid)
    return null
  },
}

const paths = {
  resolve_directory: ({ directory }) => {
    if (shell.failDirectories) fail('no ' + directory + ' folder')
    return { home: shell.home, appData: shell.appData }[directory] ?? fail('unknown folder ' + directory)
  },
  join: ({ paths: parts }) => joinPaths(parts),
}

const groups = { fs: files, http, path: paths }

async function invoke(cmd, args) {
  const plugin = /^plugin:(\w+)\|(\w+)$/.exec(cmd)
  if (plugin) {
    const [, group, command] = plugin
    if (group === 'fs' && (shell.failFiles || shell.refusesPath(args.path))) fail('forbidden path: ' + args.path)
    const body = groups[group]?.[command]
    if (!body) fail(cmd + ' not allowed')
    return body(args)
  }
  shell.calls.push({ cmd, args })
  const body = shell.commands[cmd]
  if (!body) fail('Command ' + cmd + ' not found')
  return body(args)
}

async function listen(event, handler) {
  if (!shell.listeners.has(event)) shell.listeners.set(event, new Set())
  shell.listeners.get(event).add(handler)
  return async () => {
    if (shell.failUnlisten) fail('plugin:event|unlisten failed')
    shell.listeners.get(event).delete(handler)
  }
}

// A fresh world with the page global in place, as inside the launcher's window.
export function resetShell() {
  Object.assign(shell, freshWorld())
  pending.clear()
  bodies.clear()
  window[GLOBAL] = { invoke, listen }
}

// The page as a plain browser tab sees it.
export function removeShell() {
  delete window[GLOBAL]
}

// Files for tests: text or bytes written straight onto the fake disk, with their folders.
export function putFile(path, content) {
  for (let dir = parentOf(path); !shell.dirs.has(dir); dir = parentOf(dir)) shell.dirs.add(dir)
  shell.files.set(path, bodyOf(content))
}

export function readFileText(path) {
  const bytes = shell.files.get(path)
  return bytes === undefined ? undefined : new TextDecoder().decode(bytes)
}

export function callsOf(command) {
  return shell.calls.filter((call) => call.cmd === command).map((call) => call.args)
}
