// The only page code that calls native commands. The shell injects its bridge as a page global at
// document start; the bridge key travels inside it, so nothing here sees the key.

const GLOBAL = '__TESSALY_IPC__'

export const BRIDGE_ABSENT = 'Tessaly Shell não detectado: a ponte de comandos não existe nesta página.'

function bridge() {
  const g = typeof window === 'undefined' ? undefined : window[GLOBAL]
  if (g == null || typeof g.invoke !== 'function') throw new Error(BRIDGE_ABSENT)
  return g
}

export function isBridgePresent() {
  return typeof window !== 'undefined' && window[GLOBAL] != null
}

// Calls a back-end command or "plugin:<group>|<command>" with one argument object. Resolves with
// the answer; rejects with the error text the shell or the command gave.
export async function invoke(cmd, args = {}) {
  return bridge().invoke(cmd, args)
}

// For questions whose answer cannot change while the shell runs (its base folders, the text
// operations on paths): each distinct one crosses the bridge once, and callers asking at the same
// time share that answer. A refused question is asked again the next time. The answers belong to
// the bridge that gave them, so a new shell (a reloaded page, a test's stand-in) starts afresh.
const fixedAnswers = new WeakMap()
const MAX_FIXED_ANSWERS = 1024

export function invokeFixed(cmd, args = {}) {
  const g = bridge()
  let answers = fixedAnswers.get(g)
  if (answers === undefined) fixedAnswers.set(g, (answers = new Map()))
  const key = cmd + '\u0000' + JSON.stringify(args)
  let answer = answers.get(key)
  if (answer === undefined) {
    if (answers.size >= MAX_FIXED_ANSWERS) answers.clear()
    answer = invoke(cmd, args)
    answers.set(key, answer)
    answer.catch(() => {
      if (answers.get(key) === answer) answers.delete(key)
    })
  }
  return answer
}

// Calls `handler` with { event, payload } for each event of that name from any sender. Resolves
// with the function that ends the subscription.
export async function listen(event, handler) {
  if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function')
  const stop = await bridge().listen(event, handler)
  // A subscription is ended on the way out, where nobody waits for the answer: a refused end is
  // written to the console instead of rejecting unseen. The shell drops it with the document anyway.
  return async () => {
    try {
      if (typeof stop === 'function') await stop()
    } catch (err) {
      console.error('Falha ao encerrar a escuta de "' + event + '":', err)
    }
  }
}

// Ends a subscription made by listen; ending one twice, or one that failed, does nothing.
export async function unlisten(stop) {
  if (typeof stop === 'function') await stop()
}

// The bridge's own local-file URL maker, when it offers one.
export function bridgeFileUrl(path) {
  const g = typeof window === 'undefined' ? undefined : window[GLOBAL]
  return g && typeof g.convertFileSrc === 'function' ? g.convertFileSrc(path) : null
}
