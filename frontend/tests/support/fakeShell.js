// A stand-in for the application shell at the boundary of the page's shell modules: an in-memory
// file system, a table of HTTP answers, a table of back-end commands and the event channel.
// Tests replace the modules under src/shell/ with the ones below (see mockShellModules) and
// arrange the world through `shell`.

const POSIX_HOME = '/home/player'

function freshWorld() {
  return {
    home: POSIX_HOME,
    appData: POSIX_HOME + '/.local/share/com.quillmoor',
    files: new Map(), // path -> Uint8Array
    dirs: new Set(['/']),
    // url -> { status, body } where body is a string, an object (sent as JSON) or a Uint8Array;
    // or a function (url) -> that record, or throwing to act as an unreachable server.
    routes: new Map(),
    requests: [],
    commands: {}, // name -> (args) => answer; throw to fail; absent -> "Command ... not found"
    calls: [],
    listeners: new Map(), // event -> Set(handler)
    failWrites: new Set(), // paths whose write fails
    failMkdir: false,
  }
}

export const shell = freshWorld()

export function resetShell() {
  Object.assign(shell, freshWorld())
}

function parentOf(path) {
  const cut = path.lastIndexOf('/')
  return cut <= 0 ? '/' : path.slice(0, cut)
}

// Files for tests: text or bytes written straight into the fake disk, with their folders.
export function putFile(path, content) {
  let dir = parentOf(path)
  while (!shell.dirs.has(dir)) {
    shell.dirs.add(dir)
    dir = parentOf(dir)
  }
  shell.files.set(path, typeof content === 'string' ? new TextEncoder().encode(content) : content)
}

export function readFileText(path) {
  const bytes = shell.files.get(path)
  return bytes === undefined ? undefined : new TextDecoder().decode(bytes)
}

export function callsOf(command) {
  return shell.calls.filter((call) => call.cmd === command).map((call) => call.args)
}

export function emit(event, payload) {
  for (const handler of shell.listeners.get(event) ?? []) handler({ event, payload })
}

export const bridgeModule = {
  async invoke(cmd, args) {
    shell.calls.push({ cmd, args })
    const body = shell.commands[cmd]
    if (!body) throw new Error('Command ' + cmd + ' not found')
    return body(args)
  },
  async listen(event, handler) {
    if (!shell.listeners.has(event)) shell.listeners.set(event, new Set())
    shell.listeners.get(event).add(handler)
    return () => shell.listeners.get(event).delete(handler)
  },
}

export const pathModule = {
  async appDataDir() {
    return shell.appData
  },
  async homeDir() {
    return shell.home
  },
  async join(...parts) {
    return parts.join('/').replace(/\/+/g, '/')
  },
}

export const fsModule = {
  async exists(path) {
    return shell.files.has(path) || shell.dirs.has(path)
  },
  async mkdir(path, options = {}) {
    if (shell.failMkdir) throw new Error('forbidden path: ' + path)
    if (!options.recursive && !shell.dirs.has(parentOf(path))) throw new Error('No such file or directory: ' + path)
    for (let dir = path; !shell.dirs.has(dir); dir = parentOf(dir)) shell.dirs.add(dir)
  },
  async writeFile(path, bytes) {
    // jsdom's TextEncoder answers a Uint8Array of another realm, so no instanceof here.
    if (!ArrayBuffer.isView(bytes)) throw new Error('writeFile wants bytes')
    if (shell.failWrites.has(path)) throw new Error('forbidden path: ' + path)
    if (!shell.dirs.has(parentOf(path))) throw new Error('No such file or directory: ' + path)
    shell.files.set(path, bytes)
  },
  async readTextFile(path) {
    if (!shell.files.has(path)) throw new Error('No such file or directory: ' + path)
    return readFileText(path)
  },
  async remove(path, options = {}) {
    const under = (p) => p.startsWith(path + '/')
    const inside = [...shell.files.keys(), ...shell.dirs].filter(under)
    if (shell.files.has(path)) {
      shell.files.delete(path)
      return
    }
    if (!shell.dirs.has(path)) throw new Error('No such file or directory: ' + path)
    if (inside.length > 0 && !options.recursive) throw new Error('Directory not empty: ' + path)
    for (const p of inside) {
      shell.files.delete(p)
      shell.dirs.delete(p)
    }
    shell.dirs.delete(path)
  },
}

function responseOf(record) {
  const { status = 200, body = '' } = record
  const bytes =
    body instanceof Uint8Array ? body : new TextEncoder().encode(typeof body === 'string' ? body : JSON.stringify(body))
  const text = () => new TextDecoder().decode(bytes)
  return {
    status,
    ok: status >= 200 && status < 300,
    async text() {
      return text()
    },
    async json() {
      return JSON.parse(text())
    },
    async arrayBuffer() {
      return bytes.slice().buffer
    },
  }
}

export const httpModule = {
  async fetch(url, init = {}) {
    shell.requests.push({ url, method: init.method ?? 'GET' })
    const route = shell.routes.get(url)
    if (route === undefined) throw new Error('error sending request for url (' + url + ')')
    return responseOf(typeof route === 'function' ? route(url) : route)
  },
}

export const assetUrlModule = {
  convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path)
  },
}
