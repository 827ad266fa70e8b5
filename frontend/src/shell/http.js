// A fetch for the page over the shell's HTTP service, limited by its URL scope: a URL outside it
// (another host, say) fails before anything is sent. The exchange runs in steps that each hold an
// id on the shell's side: fetch (request kept), fetch_send (performed, body kept),
// fetch_read_body (body handed over and freed).
import { invoke } from './bridge.js'
import { bodyBytes, fromBase64, toBase64 } from './bytes.js'

function headerPairs(headers) {
  if (headers == null) return []
  if (typeof headers.entries === 'function' && !Array.isArray(headers)) return [...headers.entries()]
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)])
  return Object.entries(headers).map(([name, value]) => [name, String(value)])
}

function abortError() {
  return typeof DOMException === 'function'
    ? new DOMException('The operation was aborted.', 'AbortError')
    : Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' })
}

// Bodies the page never reads are dropped on the shell's side when their response goes away.
const unread =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((rid) => invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {}))
    : null

export class ResponseHeaders {
  constructor(pairs) {
    this.pairs = pairs
  }
  get(name) {
    const wanted = String(name).toLowerCase()
    const values = this.pairs.filter(([n]) => n.toLowerCase() === wanted).map(([, v]) => v)
    return values.length === 0 ? null : values.join(', ')
  }
  has(name) {
    return this.get(name) !== null
  }
  entries() {
    return this.pairs[Symbol.iterator]()
  }
}

export class ShellResponse {
  constructor(meta) {
    this.status = meta.status
    this.statusText = meta.statusText ?? ''
    this.ok = meta.ok === true
    this.url = meta.url
    this.headers = new ResponseHeaders(meta.headers ?? [])
    this.bodyUsed = false
    this._rid = meta.rid
    this._token = {}
    unread?.register(this, meta.rid, this._token)
  }

  // The body as bytes; it can be read once, as with fetch.
  async bytes() {
    if (this.bodyUsed) throw new TypeError('body already read')
    this.bodyUsed = true
    unread?.unregister(this._token)
    const { data } = await invoke('plugin:http|fetch_read_body', { rid: this._rid })
    return fromBase64(data)
  }

  async arrayBuffer() {
    const bytes = await this.bytes()
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
  }

  async text() {
    return new TextDecoder().decode(await this.bytes())
  }

  async json() {
    return JSON.parse(await this.text())
  }

  // Drops the body without reading it.
  async cancel() {
    if (this.bodyUsed) return
    this.bodyUsed = true
    unread?.unregister(this._token)
    await invoke('plugin:http|fetch_cancel_body', { rid: this._rid })
  }
}

// init: method (GET), headers (object, [name, value] pairs or Headers), body (text or bytes),
// signal (AbortSignal), timeoutMs (the shell's own limit when absent).
export async function fetch(url, init = {}) {
  const { method = 'GET', headers, body, signal, timeoutMs } = init
  if (signal?.aborted) throw abortError()
  const args = { url: String(url), method, headers: headerPairs(headers) }
  const bytes = bodyBytes(body)
  if (bytes !== null) args.data = toBase64(bytes)
  if (timeoutMs !== undefined) args.timeoutMs = timeoutMs

  const rid = await invoke('plugin:http|fetch', args)
  let aborted = false
  const onAbort = () => {
    aborted = true
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => {})
  }
  if (signal?.aborted) onAbort()
  signal?.addEventListener('abort', onAbort, { once: true })
  try {
    const meta = await invoke('plugin:http|fetch_send', { rid })
    if (aborted) {
      invoke('plugin:http|fetch_cancel_body', { rid: meta.rid }).catch(() => {})
      throw abortError()
    }
    return new ShellResponse(meta)
  } catch (err) {
    if (aborted) throw abortError()
    throw err
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}
