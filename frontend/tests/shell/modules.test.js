import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeIpc, removeFakeIpc } from './fakeIpc.js'
import { BRIDGE_ABSENT, invoke, isBridgePresent, listen, unlisten } from '../../src/shell/bridge.js'
import { bodyBytes, fromBase64, toBase64 } from '../../src/shell/bytes.js'
import * as fs from '../../src/shell/fs.js'
import * as path from '../../src/shell/path.js'
import * as win from '../../src/shell/window.js'
import { convertFileSrc } from '../../src/shell/assetUrl.js'

afterEach(removeFakeIpc)

describe('bridge', () => {
  it('hands calls to the page global and passes its answers and errors on unchanged', async () => {
    const ipc = installFakeIpc({ list_games: () => [], 'plugin:fs|exists': () => true })
    expect(isBridgePresent()).toBe(true)
    await expect(invoke('list_games')).resolves.toEqual([])
    await expect(invoke('plugin:fs|exists', { path: '/x' })).resolves.toBe(true)
    await expect(invoke('nope')).rejects.toBe('Command nope not found')
    expect(ipc.calls).toEqual([
      { cmd: 'list_games', args: {} },
      { cmd: 'plugin:fs|exists', args: { path: '/x' } },
      { cmd: 'nope', args: {} },
    ])
  })

  it('fails clearly outside the shell', async () => {
    expect(isBridgePresent()).toBe(false)
    await expect(invoke('list_games')).rejects.toThrow(BRIDGE_ABSENT)
    await expect(listen('progress', () => {})).rejects.toThrow(BRIDGE_ABSENT)
  })

  it('subscribes through the global and ends a subscription once', async () => {
    const ipc = installFakeIpc()
    const stop = await listen('progress', () => {})
    expect(ipc.listeners).toHaveLength(1)
    await unlisten(stop)
    await unlisten(stop)
    await unlisten(undefined)
    expect(ipc.listeners[0].active).toBe(false)
    await expect(listen('progress', 'not a function')).rejects.toThrow(TypeError)
  })

  it('asks a fixed question once per shell, shares it between callers and asks again after a refusal', async () => {
    let refuse = true
    const ipc = installFakeIpc({
      'plugin:path|resolve_directory': () => {
        if (refuse) throw 'no appData folder'
        return '/data'
      },
      'plugin:path|join': ({ paths }) => paths.join('/'),
      'plugin:path|resolve': ({ paths }) => paths.join('/'),
    })
    await expect(path.appDataDir()).rejects.toBe('no appData folder')
    refuse = false
    const both = await Promise.all([path.appDataDir(), path.appDataDir()])
    expect(both).toEqual(['/data', '/data'])
    await expect(path.appDataDir()).resolves.toBe('/data')
    await path.join('/data', 'assets')
    await path.join('/data', 'assets')
    await path.join('/data', 'assets', 'x')
    await path.resolve('a')
    await path.resolve('a') // depends on the working folder: asked every time
    expect(ipc.calls.map((c) => c.cmd + ' ' + JSON.stringify(c.args))).toEqual([
      'plugin:path|resolve_directory {"directory":"appData"}',
      'plugin:path|resolve_directory {"directory":"appData"}',
      'plugin:path|join {"paths":["/data","assets"]}',
      'plugin:path|join {"paths":["/data","assets","x"]}',
      'plugin:path|resolve {"paths":["a"]}',
      'plugin:path|resolve {"paths":["a"]}',
    ])
    // A new shell (a reloaded page) answers for itself.
    removeFakeIpc()
    const next = installFakeIpc({ 'plugin:path|resolve_directory': () => '/other' })
    await expect(path.appDataDir()).resolves.toBe('/other')
    expect(next.calls).toHaveLength(1)
  })

  it('writes a refused end of a subscription to the console instead of rejecting', async () => {
    const ipc = installFakeIpc()
    ipc.listen = async () => () => Promise.reject('plugin:event|unlisten failed')
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const stop = await listen('progress', () => {})
    await expect(stop()).resolves.toBeUndefined()
    expect(errors).toHaveBeenCalledWith('Falha ao encerrar a escuta de "progress":', 'plugin:event|unlisten failed')
    errors.mockRestore()
  })
})

// Replaces an own property and gives back the function that puts back exactly what was there:
// the same descriptor, or no own property at all.
function replaceOwn(target, key, value) {
  const had = Object.getOwnPropertyDescriptor(target, key)
  if (value === undefined) delete target[key]
  else Object.defineProperty(target, key, { value, writable: true, configurable: true, enumerable: false })
  return () => {
    if (had) Object.defineProperty(target, key, had)
    else delete target[key]
  }
}

const ownConverters = () => [
  Object.getOwnPropertyDescriptor(Uint8Array, 'fromBase64'),
  Object.getOwnPropertyDescriptor(Uint8Array.prototype, 'toBase64'),
]

// Node has no native converters yet and web views have had them for a while: the module is
// tested on both kinds of engine, whichever this one is, with a stand-in for the native pair.
const nativeFrom = (text) => new Uint8Array(Buffer.from(text, 'base64'))
function nativeTo() {
  return Buffer.from(this.buffer, this.byteOffset, this.byteLength).toString('base64')
}

describe.each([
  ['an engine without native converters', undefined, undefined],
  ['an engine with native converters', nativeFrom, nativeTo],
])('bytes on %s', (_, from, to) => {
  let restoreEngine
  beforeEach(() => {
    const restoreFrom = replaceOwn(Uint8Array, 'fromBase64', from)
    const restoreTo = replaceOwn(Uint8Array.prototype, 'toBase64', to)
    restoreEngine = () => {
      restoreTo()
      restoreFrom()
    }
  })
  afterEach(() => restoreEngine())

  it('round-trips every byte value and large buffers', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i)
    expect(fromBase64(toBase64(all))).toEqual(all)
    // Past several conversion chunks, each bigger than an argument list may safely be.
    const big = new Uint8Array(3 * 0x8000 + 1).map((_, i) => (i * 7) & 255)
    const back = fromBase64(toBase64(big))
    expect(back.length).toBe(big.length)
    expect(back.every((b, i) => b === big[i])).toBe(true)
    expect(toBase64(new Uint8Array())).toBe('')
  })

  it('gives the standard padded form, and leaves the work to the engine when it has converters', () => {
    const cases = [['', ''], ['f', 'Zg=='], ['fo', 'Zm8='], ['foo', 'Zm9v'], ['\u00ff\u00fe', 'w7/Dvg==']]
    for (const [text, b64] of cases) {
      const bytes = new TextEncoder().encode(text)
      expect(toBase64(bytes)).toBe(b64)
      expect([...fromBase64(b64)]).toEqual([...bytes])
    }
    const engine = ownConverters()
    const mockFrom = vi.fn(() => Uint8Array.of(1))
    const mockTo = vi.fn(() => 'AQ==')
    const restoreFrom = replaceOwn(Uint8Array, 'fromBase64', mockFrom)
    const restoreTo = replaceOwn(Uint8Array.prototype, 'toBase64', mockTo)
    try {
      expect([...fromBase64('AQ==')]).toEqual([1])
      expect(toBase64(Uint8Array.of(1))).toBe('AQ==')
      expect(mockFrom).toHaveBeenCalledWith('AQ==')
      expect(mockTo).toHaveBeenCalledTimes(1)
    } finally {
      restoreTo()
      restoreFrom()
    }
    // Exactly the engine's own pair again (or none), so no later test reads a mock's answer.
    expect(ownConverters()).toEqual(engine)
    expect([...fromBase64('AAEC')]).toEqual([0, 1, 2])
    expect(toBase64(Uint8Array.of(0, 1, 2))).toBe('AAEC')
  })

  it('takes text as UTF-8 and views by their own window', () => {
    expect([...bodyBytes('ç')]).toEqual([0xc3, 0xa7])
    const backing = Uint8Array.from([9, 1, 2, 3, 9])
    expect([...bodyBytes(backing.subarray(1, 4))]).toEqual([1, 2, 3])
    expect([...bodyBytes(new Uint16Array([0x0201]))]).toEqual([1, 2])
    expect(bodyBytes(null)).toBeNull()
    expect(() => bodyBytes({})).toThrow(TypeError)
  })
})

describe('fs, path, window and local-file URLs', () => {
  it('send the argument shapes the shell reads', async () => {
    const ipc = installFakeIpc(new Proxy({}, { get: () => () => null }))
    await fs.writeFile('/d/f.bin', Uint8Array.from([0, 255]))
    await fs.mkdir('/d/a')
    await fs.mkdir('/d/b', { recursive: true })
    await fs.remove('/d/element', { recursive: true })
    await fs.readTextFile('/d/m.json')
    await path.appDataDir()
    await path.join('/d', 'assets', 'videos', 'bg4.mp4')
    await path.basename('/d/x.mp4', '.mp4')
    await path.basename('/d/x.mp4')
    await win.startDragging()
    expect(ipc.calls).toEqual([
      { cmd: 'plugin:fs|write_file', args: { path: '/d/f.bin', data: 'AP8=' } },
      { cmd: 'plugin:fs|mkdir', args: { path: '/d/a', recursive: false } },
      { cmd: 'plugin:fs|mkdir', args: { path: '/d/b', recursive: true } },
      { cmd: 'plugin:fs|remove', args: { path: '/d/element', recursive: true } },
      { cmd: 'plugin:fs|read_text_file', args: { path: '/d/m.json' } },
      { cmd: 'plugin:path|resolve_directory', args: { directory: 'appData' } },
      { cmd: 'plugin:path|join', args: { paths: ['/d', 'assets', 'videos', 'bg4.mp4'] } },
      { cmd: 'plugin:path|basename', args: { path: '/d/x.mp4', ext: '.mp4' } },
      { cmd: 'plugin:path|basename', args: { path: '/d/x.mp4' } },
      { cmd: 'plugin:window|start_dragging', args: {} },
    ])
  })

  it('makes local-file URLs that keep every character of the path', () => {
    const cases = [
      ['/home/p/.local/share/com.quillmoor/assets/videos/bg4.mp4',
        'asset://localhost/%2Fhome%2Fp%2F.local%2Fshare%2Fcom.quillmoor%2Fassets%2Fvideos%2Fbg4.mp4'],
      ['/a b/#1?.mp3', 'asset://localhost/%2Fa%20b%2F%231%3F.mp3'],
      ['C:\\Users\\Zé\\x.png', 'asset://localhost/C%3A%5CUsers%5CZ%C3%A9%5Cx.png'],
    ]
    for (const [p, url] of cases) expect(convertFileSrc(p)).toBe(url)
    installFakeIpc().convertFileSrc = (p) => 'tessaly-file:' + p
    expect(convertFileSrc('/x')).toBe('tessaly-file:/x')
  })
})

describe('dialog', () => {
  it('is loaded on demand and asks for a folder', async () => {
    const ipc = installFakeIpc({ 'plugin:dialog|open': () => '/home/p/KrellVD' })
    const { open } = await import('../../src/shell/dialog.js')
    await expect(open({ directory: true, multiple: false, title: 'Escolha onde instalar o Valdrune Online' }))
      .resolves.toBe('/home/p/KrellVD')
    expect(ipc.calls[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Escolha onde instalar o Valdrune Online' },
    })
  })
})
