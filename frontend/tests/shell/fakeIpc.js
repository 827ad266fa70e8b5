// A stand-in for the shell's page global: records every call and answers from a table of
// handlers (cmd -> (args) => answer, throwing to fail).
export function installFakeIpc(handlers = {}) {
  const calls = []
  const listeners = []
  const ipc = {
    calls,
    listeners,
    handlers,
    async invoke(cmd, args) {
      calls.push({ cmd, args })
      const handler = handlers[cmd]
      if (!handler) throw 'Command ' + cmd + ' not found'
      return handler(args)
    },
    async listen(event, handler) {
      const entry = { event, handler, active: true }
      listeners.push(entry)
      return () => {
        entry.active = false
      }
    },
  }
  window.__TESSALY_IPC__ = ipc
  return ipc
}

export function removeFakeIpc() {
  delete window.__TESSALY_IPC__
}
