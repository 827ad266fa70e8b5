// What kind of page this is: inside the application shell or a plain browser tab, and whether it
// is served from a local origin.
import { isBridgePresent } from '../shell/bridge.js'

export const SHELL_ABSENT = 'Tessaly Shell não detectado: a página está rodando fora do aplicativo.'
// What callers test for, so the rest of the wording may change.
export const SHELL_ABSENT_OPENING = 'Tessaly Shell não detectado'

export function isShellPresent() {
  return isBridgePresent()
}

// The shell serves the packaged page from a pseudo-host ending in "localhost", so this holds there too.
// A scheme of the shell's own may give the opaque origin "null"; its scheme and host still tell.
export function isDevOrigin() {
  if (typeof window === 'undefined') return false
  const { origin, protocol, host } = window.location
  return (origin === 'null' ? protocol + '//' + host : String(origin)).includes('localhost')
}
