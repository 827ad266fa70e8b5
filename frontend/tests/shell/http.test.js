import { afterEach, describe, expect, it } from 'vitest'
import { installFakeIpc, removeFakeIpc } from './fakeIpc.js'
import { fetch } from '../../src/shell/http.js'
import { toBase64 } from '../../src/shell/bytes.js'

afterEach(removeFakeIpc)

// A fake HTTP service: one response per URL; the request and body ids as the shell would hand them.
function fakeHttp(responses) {
  let next = 1
  const requests = new Map()
  const bodies = new Map()
  const ipc = installFakeIpc({
    'plugin:http|fetch': (args) => {
      if (!(args.url in responses)) throw 'url not allowed on the configured scope: ' + args.url
      requests.set(next, args)
      return next++
    },
    'plugin:http|fetch_send': async ({ rid }) => {
      const req = requests.get(rid)
      if (!req) throw 'plugin:http|fetch_send: no pending request with id ' + rid
      const r = responses[req.url]
      if (r.wait) await r.wait
      if (r.error) throw r.error
      const bodyRid = next++
      bodies.set(bodyRid, new TextEncoder().encode(r.body ?? ''))
      return { status: r.status ?? 200, statusText: 'OK', ok: (r.status ?? 200) < 300, url: req.url,
        headers: r.headers ?? [], rid: bodyRid }
    },
    'plugin:http|fetch_read_body': ({ rid }) => {
      if (!bodies.has(rid)) throw 'plugin:http|fetch_read_body: no response body with id ' + rid
      const data = toBase64(bodies.get(rid))
      bodies.delete(rid)
      return { data }
    },
    'plugin:http|fetch_cancel': () => null,
    'plugin:http|fetch_cancel_body': ({ rid }) => {
      bodies.delete(rid)
      return null
    },
  })
  return { ipc, requests, bodies, commands: () => ipc.calls.map((c) => c.cmd.replace('plugin:http|', '')) }
}

describe('shell fetch', () => {
  it('answers status, ok, headers and a body readable once as text, JSON or bytes', async () => {
    const base = 'http://127.0.0.1:8780/updates'
    const h = fakeHttp({
      [base + '/assets.js']: { body: '{"version":"3"}', headers: [['Content-Type', 'application/json'], ['X-A', '1'], ['x-a', '2']] },
      [base + '/missing']: { status: 404, body: 'no' },
      [base + '/bin']: { body: 'ol\u00e1' },
    })
    const r = await fetch(base + '/assets.js', { method: 'GET', headers: { Accept: 'application/json' } })
    expect([r.status, r.ok, r.url]).toEqual([200, true, base + '/assets.js'])
    expect(r.headers.get('content-type')).toBe('application/json')
    expect(r.headers.get('X-A')).toBe('1, 2')
    expect(r.headers.get('nope')).toBeNull()
    await expect(r.json()).resolves.toEqual({ version: '3' })
    await expect(r.text()).rejects.toThrow('body already read')
    expect(h.requests.get(1)).toEqual({ url: base + '/assets.js', method: 'GET', headers: [['Accept', 'application/json']] })

    const missing = await fetch(base + '/missing')
    expect([missing.status, missing.ok]).toEqual([404, false])
    await missing.cancel()
    expect(h.bodies.size).toBe(0)

    const bin = await fetch(base + '/bin', { method: 'POST', body: 'x' })
    expect(new Uint8Array(await bin.arrayBuffer())).toEqual(new Uint8Array([0x6f, 0x6c, 0xc3, 0xa1]))
    expect(h.requests.get(5).data).toBe('eA==')
    expect(h.commands()).toEqual(['fetch', 'fetch_send', 'fetch_read_body', 'fetch', 'fetch_send', 'fetch_cancel_body',
      'fetch', 'fetch_send', 'fetch_read_body'])
  })

  it('passes the shell\'s refusal on and sends nothing more', async () => {
    const h = fakeHttp({})
    await expect(fetch('http://elsewhere.example/news.php')).rejects.toBe(
      'url not allowed on the configured scope: http://elsewhere.example/news.php')
    expect(h.commands()).toEqual(['fetch'])
  })

  it('an abort cancels the request and frees a body that arrives anyway', async () => {
    let release
    const url = 'http://127.0.0.1:8780/updates/slow'
    const h = fakeHttp({ [url]: { wait: new Promise((r) => { release = r }), body: 'late' } })
    const controller = new AbortController()
    const pending = fetch(url, { signal: controller.signal })
    await new Promise((r) => setTimeout(r, 0))
    controller.abort()
    release()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(h.commands()).toEqual(['fetch', 'fetch_send', 'fetch_cancel', 'fetch_cancel_body'])
    expect(h.bodies.size).toBe(0)

    const early = new AbortController()
    early.abort()
    await expect(fetch(url, { signal: early.signal })).rejects.toMatchObject({ name: 'AbortError' })
    expect(h.commands()).toHaveLength(4)
  })
})
