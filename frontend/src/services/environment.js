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
export function isDevOrigin() {
  return typeof window !== 'undefined' && String(window.location.origin).includes('localhost')
}
