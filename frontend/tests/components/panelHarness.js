// Stand-ins for the panel's services at their module boundary: the game manager, the media store,
// the event channel and the HTTP fetch service. Tests arrange `world` and emit progress records.
import { vi } from 'vitest'

export function makeWorld() {
  const listeners = new Set()
  const state = (stage, extra = {}) => ({
    storageRoot: '/home/player/KrellVD',
    zipExists: false,
    exeExists: false,
    zipSize: 0,
    stage,
    ...extra,
  })
  const world = {
    listeners,
    routes: new Map(), // url -> body, or an Error to fail the request; absent -> 404
    fetched: [],
    state,
    nextState: state('NEEDS_DOWNLOAD'),
    gm: {
      loadState: vi.fn(async () => ({ ...world.nextState })),
      downloadClient: vi.fn(async (url, size, cb) => {
        cb?.({ stage: 'downloading', downloaded: 0, total: size, progress: 0, speed: 0, etaSeconds: 0 })
      }),
      extract: vi.fn(async () => {}),
      applyUpdate: vi.fn(async () => {}),
      launch: vi.fn(async () => {}),
      chooseLocationManual: vi.fn(async () => ({})),
      syncDownloadState: vi.fn(async () => null),
      pauseDownload: vi.fn(async () => {}),
      resumeDownload: vi.fn(async () => {}),
      cancelDownload: vi.fn(async () => {}),
      deleteElementZip: vi.fn(async () => {}),
      deleteElementFolder: vi.fn(async () => {}),
      resetUpdateHistory: vi.fn(async () => {}),
    },
    emit(payload) {
      for (const handler of [...listeners]) handler({ event: 'progress', payload })
    },
    async fetch(url) {
      world.fetched.push(url)
      const body = world.routes.get(url)
      if (body instanceof Error) throw body
      if (body === undefined) return { ok: false, status: 404, json: async () => ({}) }
      return { ok: true, status: 200, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) }
    },
    reset() {
      listeners.clear()
      world.routes.clear()
      world.fetched.length = 0
      world.nextState = state('NEEDS_DOWNLOAD')
      for (const fn of Object.values(world.gm)) fn.mockClear()
    },
  }
  return world
}
