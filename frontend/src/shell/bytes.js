// Bytes cross the bridge as base64 text. The web view's own converters (Uint8Array.fromBase64
// and toBase64) do a media file in a fraction of the time a script loop takes, and that time is
// time in which the page answers nothing; the loops below are for engines without them. They
// convert without building one argument per byte, so a body of tens of MiB does not overflow the
// call stack.

const CHUNK = 0x8000

function toBase64Portable(view) {
  let binary = ''
  for (let i = 0; i < view.length; i += CHUNK) binary += String.fromCharCode.apply(null, view.subarray(i, i + CHUNK))
  return btoa(binary)
}

function fromBase64Portable(text) {
  const binary = atob(text)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}

export function toBase64(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
  return typeof view.toBase64 === 'function' ? view.toBase64() : toBase64Portable(view)
}

export function fromBase64(text) {
  // The native decoder is strict where atob is lenient (it throws on stray whitespace);
  // the shell's base64 is always the strict form.
  return typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64(text) : fromBase64Portable(text)
}

// Any body a caller may hand over (text, bytes, a buffer) as bytes; null for none.
export function bodyBytes(body) {
  if (body === undefined || body === null) return null
  if (typeof body === 'string') return new TextEncoder().encode(body)
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength)
  if (body instanceof ArrayBuffer) return new Uint8Array(body)
  throw new TypeError('unsupported body type')
}
