import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'

const { shell, resetShell, putFile, readFileText } = await import('../support/fakeShell.js')
const { convertFileSrc } = await import('../../src/shell/assetUrl.js')
const { captureConsole } = await import('../support/consoleLines.js')
const { endpoints } = await import('../../src/services/endpoints.js')
const store = await import('../../src/services/assetStore.js')
const { assetState, syncAssets, getAssetUrl, getVideo, getImage, getSound } = store

const MEDIA = 'http://media.example/m/'
const CACHE = '/home/player/.local/share/com.quillmoor/assets'

function manifest(version, lists = {}) {
  const entries = (names) => names.map((name) => ({ name, url: MEDIA + name }))
  return {
    version,
    assets: {
      videos: entries(lists.videos ?? ['bg4.mp4']),
      images: entries(lists.images ?? ['logo.png', 'char01.png']),
      sounds: entries(lists.sounds ?? ['theme_valdrune.mp3', 'click.wav']),
    },
  }
}

// Serves the manifest and a body for every listed media URL.
function serve(doc, { missing = [] } = {}) {
  shell.routes.set(endpoints.manifest, { body: doc })
  for (const type of ['videos', 'images', 'sounds']) {
    for (const { name, url } of (doc.assets?.[type] ?? []).filter(Boolean)) {
      if (!missing.includes(name)) shell.routes.set(url, { body: new Uint8Array([1, 2, 3]) })
    }
  }
}

const mediaRequests = () => shell.requests.map((r) => r.url).filter((url) => url.startsWith(MEDIA))
const cachedFiles = () => [...shell.files.keys()].sort()

let out
beforeEach(() => {
  resetShell()
  Object.assign(assetState, { isDownloading: false, downloadProgress: 0, currentAsset: '', cachedManifest: null })
  out = captureConsole()
})
afterEach(() => vi.restoreAllMocks())

describe('first start with the server reachable', () => {
  it('creates the folders, fetches videos, images, sounds in order and saves the manifest', async () => {
    const doc = manifest(3)
    serve(doc)
    await syncAssets()

    for (const dir of [CACHE, CACHE + '/videos', CACHE + '/images', CACHE + '/sounds']) expect(shell.dirs.has(dir)).toBe(true)
    expect(mediaRequests()).toEqual(['bg4.mp4', 'logo.png', 'char01.png', 'theme_valdrune.mp3', 'click.wav'].map((n) => MEDIA + n))
    expect(readFileText(CACHE + '/manifest.json')).toBe(JSON.stringify(doc, null, 2))
    expect(assetState).toMatchObject({ isDownloading: false, downloadProgress: 100, currentAsset: '', cachedManifest: doc })
    expect(out.texts('log')).toContain('[ASSETS] UPDATE_DETECTED: none -> 3')
    expect(out.texts('log')).toContain('[ASSETS] PROGRESS: 2/5 (40%)')
    expect(out.texts('log')).toContain('[ASSETS] SAVED: logo.png (0.00 MB)')

    expect(await getVideo('bg4.mp4')).toBe(convertFileSrc(CACHE + '/videos/bg4.mp4'))
    expect(await getImage('char01.png')).toBe(convertFileSrc(CACHE + '/images/char01.png'))
    expect(await getSound('click.wav')).toBe(convertFileSrc(CACHE + '/sounds/click.wav'))
  })

  it('shows each file while it is fetched and raises the flag for the pass only', async () => {
    const doc = manifest(1)
    serve(doc)
    const seen = []
    shell.routes.set(MEDIA + 'logo.png', () => {
      seen.push({ ...assetState, cachedManifest: undefined })
      return { body: 'png' }
    })
    await syncAssets()
    expect(seen).toEqual([{ isDownloading: true, downloadProgress: 20, currentAsset: 'logo.png', cachedManifest: undefined }])
  })
})

describe('later starts', () => {
  it('fetches nothing when the version is new but every file is already cached', async () => {
    serve(manifest(1))
    await syncAssets()
    shell.requests.length = 0
    const doc = manifest(2)
    serve(doc)
    await syncAssets()
    expect(mediaRequests()).toEqual([])
    expect(out.texts('log')).toContain('[ASSETS] UPDATE_DETECTED: 1 -> 2')
    expect(JSON.parse(readFileText(CACHE + '/manifest.json')).version).toBe(2)
  })

  it('fetches only a cached file deleted by hand when the version is the same', async () => {
    serve(manifest(5))
    await syncAssets()
    shell.requests.length = 0
    shell.files.delete(CACHE + '/images/char01.png')
    await syncAssets()
    expect(mediaRequests()).toEqual([MEDIA + 'char01.png'])
    expect(out.texts('log')).toContain('[ASSETS] MISSING_ASSET: images/char01.png')
    expect(out.texts('log')).toContain('[ASSETS] SAME_VERSION_WITH_MISSING_FILES. REDOWNLOADING_MISSING_ASSETS.')
  })

  it('runs no pass when nothing changed, and compares versions strictly', async () => {
    serve(manifest(3))
    await syncAssets()
    serve(manifest(3))
    out.lines.length = 0
    await syncAssets()
    expect(out.texts('log')).toContain('[ASSETS] ASSETS_ALREADY_UP_TO_DATE')
    expect(assetState.cachedManifest.version).toBe(3)

    serve(manifest('3'))
    out.lines.length = 0
    await syncAssets()
    expect(out.texts('log')).toContain('[ASSETS] UPDATE_DETECTED: 3 -> 3')
  })

  it('saves the manifest though a file failed, and fetches only that file next time', async () => {
    serve(manifest(4), { missing: ['char01.png'] })
    shell.routes.set(MEDIA + 'char01.png', { status: 404 })
    await syncAssets()
    expect(out.lines).toContainEqual(['error', '[ASSETS] DOWNLOAD_ERROR char01.png:'])
    expect(assetState.downloadProgress).toBe(100)
    expect(readFileText(CACHE + '/manifest.json')).toBeDefined()

    shell.requests.length = 0
    serve(manifest(4))
    await syncAssets()
    expect(mediaRequests()).toEqual([MEDIA + 'char01.png'])
  })

  it('logs a pass of 0 files for empty lists and still saves the new manifest', async () => {
    const doc = manifest(9, { videos: [], images: [], sounds: [] })
    serve(doc)
    await syncAssets()
    expect(out.texts('log')).toContain('[ASSETS] STARTING_DOWNLOAD_OF_0_ASSETS')
    expect(assetState.downloadProgress).toBe(0)
    expect(readFileText(CACHE + '/manifest.json')).toBe(JSON.stringify(doc, null, 2))
  })
})

describe('offline and unreadable manifests', () => {
  it.each([
    ['unreachable', () => {}],
    ['not ok', () => shell.routes.set(endpoints.manifest, { status: 503, body: 'busy' })],
    ['not JSON', () => shell.routes.set(endpoints.manifest, { body: '<html>' })],
    ['without the lists', () => shell.routes.set(endpoints.manifest, { body: { version: 1, assets: { videos: [] } } })],
    ['lists that are texts', () => shell.routes.set(endpoints.manifest, {
      body: { version: 1, assets: { videos: 'a', images: 'b', sounds: 'c' } } })],
    ['null', () => shell.routes.set(endpoints.manifest, { body: 'null' })],
  ])('%s: offline mode, nothing fetched or saved, server URLs for uncached files', async (_, arrange) => {
    arrange()
    const before = { ...assetState }
    await syncAssets()
    expect(out.has('warn', '[ASSETS] REMOTE_MANIFEST_FETCH_FAILED_OFFLINE_MODE')).toBe(true)
    expect(out.texts('error')).toContain('[ASSETS] MANIFEST_DOWNLOAD_ERROR:')
    expect(mediaRequests()).toEqual([])
    expect(cachedFiles()).toEqual([])
    expect({ ...assetState }).toEqual(before)
    expect(await getVideo('bg4.mp4')).toBe(endpoints.assetsBase + '/videos/bg4.mp4')
  })

  it('keeps serving the files cached earlier', async () => {
    putFile(CACHE + '/sounds/click.wav', 'wav')
    await syncAssets()
    expect(await getSound('click.wav')).toBe(convertFileSrc(CACHE + '/sounds/click.wav'))
    expect(await getSound('theme_valdrune.mp3')).toBe(endpoints.assetsBase + '/sounds/theme_valdrune.mp3')
  })

  it('treats a broken cached manifest as none', async () => {
    putFile(CACHE + '/manifest.json', '{broken')
    serve(manifest(2))
    await syncAssets()
    expect(out.texts('error')).toContain('[ASSETS] LOCAL_MANIFEST_LOAD_ERROR:')
    expect(out.texts('log')).toContain('[ASSETS] UPDATE_DETECTED: none -> 2')
  })
})

describe('hostile manifest names', () => {
  const hostile = ['../escape.mp4', '..', '.', 'sub/dir.png', 'sub\\dir.png', 'C:evil.wav', '/abs.wav', '', 42, null]

  it('writes none of them anywhere, counts them as failed and fetches the rest', async () => {
    const doc = manifest(1, { videos: ['bg4.mp4'], images: [], sounds: ['click.wav'] })
    doc.assets.images = hostile.map((name) => ({ name, url: MEDIA + 'x' }))
    doc.assets.sounds.push(null)
    serve(doc)
    shell.routes.set(MEDIA + 'x', { body: 'payload' })
    await syncAssets()

    expect(cachedFiles()).toEqual([CACHE + '/manifest.json', CACHE + '/sounds/click.wav', CACHE + '/videos/bg4.mp4'])
    expect(mediaRequests()).toEqual([MEDIA + 'bg4.mp4', MEDIA + 'click.wav'])
    expect(out.texts('error').filter((t) => t.startsWith('[ASSETS] DOWNLOAD_ERROR'))).toHaveLength(hostile.length + 1)
    expect(out.texts('log')).toContain('[ASSETS] PROGRESS: 13/13 (100%)')
  })

  it('skip a name the shell refuses with a line naming it, and check and fetch every other entry', async () => {
    // The scope's wildcards never match a name that starts with a dot.
    shell.refusesPath = (path) => path.split('/').pop().startsWith('.')
    serve(manifest(1, { videos: ['.x.mp4', 'bg4.mp4'] }))
    await syncAssets()
    expect(out.lines).toContainEqual(['warn', '[ASSETS] REFUSED_ASSET: videos/.x.mp4:'])
    expect(out.lines).toContainEqual(['error', '[ASSETS] DOWNLOAD_ERROR .x.mp4:'])
    expect(out.texts('error')).not.toContain('[ASSETS] SYNC_ERROR:')
    expect(mediaRequests()).toEqual(['bg4.mp4', 'logo.png', 'char01.png', 'theme_valdrune.mp3', 'click.wav'].map((n) => MEDIA + n))
    expect(readFileText(CACHE + '/manifest.json')).toBeDefined()

    // Every later start still sees the files behind it.
    shell.requests.length = 0
    shell.files.delete(CACHE + '/sounds/click.wav')
    await syncAssets()
    expect(mediaRequests()).toEqual([MEDIA + 'click.wav'])
    expect(out.texts('log')).toContain('[ASSETS] MISSING_ASSET: sounds/click.wav')
  })

  it('are passed over by the missing-file test, so a cache with the rest is up to date', async () => {
    const doc = manifest(1, { videos: ['bg4.mp4'], images: ['../x.png'], sounds: [] })
    serve(doc)
    await syncAssets()
    out.lines.length = 0
    await syncAssets()
    expect(out.texts('log')).toContain('[ASSETS] ASSETS_ALREADY_UP_TO_DATE')
  })
})

describe('folders and concurrency', () => {
  it('logs folder failures and goes on, the writes then failing one by one', async () => {
    shell.failMkdir = true
    serve(manifest(1))
    await syncAssets()
    expect(out.texts('error')).toContain('[ASSETS] BASE_FOLDER_CREATE_ERROR')
    expect(out.texts('error')).toContain('[ASSETS] SUBFOLDER_CREATE_ERROR videos:')
    expect(out.texts('error').filter((t) => t.startsWith('[ASSETS] DOWNLOAD_ERROR'))).toHaveLength(5)
    expect(out.texts('error')).toContain('[ASSETS] MANIFEST_SAVE_ERROR:')
    expect(assetState.isDownloading).toBe(false)
  })

  it('returns at once when another sync is in its download pass', async () => {
    serve(manifest(1))
    let release
    const gate = new Promise((resolve) => { release = resolve })
    shell.routes.set(MEDIA + 'bg4.mp4', async () => {
      await gate
      return { body: 'mp4' }
    })
    const first = syncAssets()
    await vi.waitFor(() => expect(assetState.isDownloading).toBe(true))
    await syncAssets()
    expect(out.texts('log')).toContain('[ASSETS] SYNC_ALREADY_RUNNING')
    release()
    await first
    expect(assetState.isDownloading).toBe(false)
  })
})

describe('getAssetUrl', () => {
  it('answers the server folder, not the manifest url, for a file not cached', async () => {
    serve(manifest(1, { videos: [], images: [], sounds: [] }))
    await syncAssets()
    expect(await getAssetUrl('images', 'logo.png')).toBe(endpoints.assetsBase + '/images/logo.png')
    expect(out.texts('log')).toContain('[ASSETS] EXISTS=false FILE=logo.png')
  })

  it('answers the server URL when the shell fails on the way', async () => {
    shell.failDirectories = true
    expect(await getAssetUrl('sounds', 'click.wav')).toBe(endpoints.assetsBase + '/sounds/click.wav')
    expect(out.texts('error')).toContain('[ASSETS] GET_URL_ERROR:')
  })
})
