// Local cache of the launcher's media in the application's data folder, kept in step with the
// server's media manifest. Every getter answers a URL: the cached copy's, else the server's.
import { reactive } from 'vue'
import { appDataDir, join } from '../shell/path.js'
import { exists, mkdir, readTextFile, writeFile } from '../shell/fs.js'
import { fetch } from '../shell/http.js'
import { convertFileSrc } from '../shell/assetUrl.js'
import { endpoints } from './endpoints.js'

const ASSET_TYPES = Object.freeze(['videos', 'images', 'sounds'])

// One instance for the whole page: the boot screen and the game panel watch the same values.
export const assetState = reactive({
  isDownloading: false,
  downloadProgress: 0,
  currentAsset: '',
  cachedManifest: null,
})

// A manifest name becomes a file name inside its type's folder, so it must not name any other place.
export function isPlainFileName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[\\/:\0]/.test(name)
}

async function cacheFolder() {
  return join(await appDataDir(), 'assets')
}

async function assetPath(type, name) {
  return join(await cacheFolder(), type, name)
}

async function manifestPath() {
  return join(await cacheFolder(), 'manifest.json')
}

function serverUrl(type, name) {
  return endpoints.assetsBase + '/' + type + '/' + name
}

export async function getAssetUrl(type, name) {
  try {
    const path = await assetPath(type, name)
    console.log('[ASSETS] PATH: ' + path)
    const present = await exists(path)
    console.log('[ASSETS] EXISTS=' + present + ' FILE=' + name)
    if (present) {
      const url = convertFileSrc(path)
      console.log('[ASSETS] LOCAL_URL: ' + url)
      return url
    }
    const url = serverUrl(type, name)
    console.log('[ASSETS] FALLBACK_URL: ' + url)
    return url
  } catch (err) {
    console.error('[ASSETS] GET_URL_ERROR:', err)
    return serverUrl(type, name)
  }
}

export const getVideo = (name) => getAssetUrl('videos', name)
export const getImage = (name) => getAssetUrl('images', name)
export const getSound = (name) => getAssetUrl('sounds', name)

export async function fetchManifest() {
  try {
    console.log('[ASSETS] DOWNLOADING_MANIFEST...')
    const response = await fetch(endpoints.manifest, { method: 'GET' })
    if (!response.ok) throw new Error('HTTP ' + response.status)
    const manifest = await response.json()
    console.log('[ASSETS] MANIFEST_LOADED:', manifest.version)
    const lists = manifest.assets
    for (const type of ASSET_TYPES) {
      if (!Array.isArray(lists?.[type])) throw new Error('manifest without the list ' + type)
    }
    console.log('[ASSETS] ASSET_COUNTS:', {
      videos: lists.videos.length,
      images: lists.images.length,
      sounds: lists.sounds.length,
    })
    return manifest
  } catch (err) {
    console.error('[ASSETS] MANIFEST_DOWNLOAD_ERROR:', err)
    return null
  }
}

export async function loadLocalManifest() {
  try {
    const path = await manifestPath()
    if (!(await exists(path))) {
      console.log('[ASSETS] LOCAL_MANIFEST_NOT_FOUND')
      return null
    }
    const manifest = JSON.parse(await readTextFile(path))
    console.log('[ASSETS] LOCAL_MANIFEST_LOADED:', manifest?.version)
    return manifest
  } catch (err) {
    console.error('[ASSETS] LOCAL_MANIFEST_LOAD_ERROR:', err)
    return null
  }
}

async function saveLocalManifest(manifest) {
  try {
    const bytes = new TextEncoder().encode(JSON.stringify(manifest, null, 2))
    await writeFile(await manifestPath(), bytes)
    console.log('[ASSETS] MANIFEST_SAVED_LOCAL')
  } catch (err) {
    console.error('[ASSETS] MANIFEST_SAVE_ERROR:', err)
  }
}

async function ensureAssetFolders() {
  const base = await cacheFolder()
  try {
    if (!(await exists(base))) {
      await mkdir(base, { recursive: true })
      console.log('[ASSETS] BASE_FOLDER_CREATED')
    }
  } catch (err) {
    console.error('[ASSETS] BASE_FOLDER_CREATE_ERROR', err)
  }
  for (const type of ASSET_TYPES) {
    try {
      const folder = await join(base, type)
      if (!(await exists(folder))) {
        await mkdir(folder, { recursive: true })
        console.log('[ASSETS] SUBFOLDER_CREATED: ' + type)
      }
    } catch (err) {
      console.error('[ASSETS] SUBFOLDER_CREATE_ERROR ' + type + ':', err)
    }
  }
}

function manifestItems(manifest) {
  return ASSET_TYPES.flatMap((type) => manifest.assets[type].map((entry) => ({ type, entry })))
}

async function downloadAsset(type, entry) {
  const name = entry?.name
  try {
    if (!isPlainFileName(name)) throw new Error('nome de arquivo inválido')
    const path = await assetPath(type, name)
    if (await exists(path)) {
      console.log('[ASSETS] ALREADY_EXISTS: ' + name)
      return true
    }
    assetState.currentAsset = name
    console.log('[ASSETS] DOWNLOADING: ' + name + ' FROM ' + entry.url)
    const response = await fetch(entry.url, { method: 'GET' })
    if (!response.ok) throw new Error('HTTP ' + response.status)
    const bytes = new Uint8Array(await response.arrayBuffer())
    await writeFile(path, bytes)
    console.log('[ASSETS] SAVED: ' + name + ' (' + (bytes.length / 1024 / 1024).toFixed(2) + ' MB)')
    return true
  } catch (err) {
    console.error('[ASSETS] DOWNLOAD_ERROR ' + name + ':', err)
    return false
  }
}

export async function downloadAllAssets(manifest) {
  // Listed before the flag goes up, so a manifest without its lists leaves the state untouched.
  const items = manifestItems(manifest)
  assetState.isDownloading = true
  assetState.downloadProgress = 0
  const total = items.length
  console.log('[ASSETS] STARTING_DOWNLOAD_OF_' + total + '_ASSETS')
  let done = 0
  for (const { type, entry } of items) {
    await downloadAsset(type, entry)
    done += 1
    assetState.downloadProgress = Math.floor((done / total) * 100)
    console.log('[ASSETS] PROGRESS: ' + done + '/' + total + ' (' + assetState.downloadProgress + '%)')
  }
  assetState.isDownloading = false
  assetState.currentAsset = ''
  console.log('[ASSETS] ALL_ASSETS_DOWNLOADED')
}

async function hasMissingAssets(manifest) {
  for (const { type, entry } of manifestItems(manifest)) {
    if (!isPlainFileName(entry?.name)) continue
    let present
    try {
      present = await exists(await assetPath(type, entry.name))
    } catch (err) {
      // A name the shell's scope refuses (one starting with a dot, say) can never be cached:
      // passed over, so it stops neither this check nor the other entries.
      console.warn('[ASSETS] REFUSED_ASSET: ' + type + '/' + entry.name + ':', err)
      continue
    }
    if (!present) {
      console.log('[ASSETS] MISSING_ASSET: ' + type + '/' + entry.name)
      return true
    }
  }
  return false
}

export async function syncAssets() {
  if (assetState.isDownloading) {
    console.log('[ASSETS] SYNC_ALREADY_RUNNING')
    return
  }
  try {
    console.log('[ASSETS] STARTING_ASSET_SYNC...')
    await ensureAssetFolders()
    const remote = await fetchManifest()
    if (!remote) {
      console.warn('[ASSETS] REMOTE_MANIFEST_FETCH_FAILED_OFFLINE_MODE')
      return
    }
    const local = await loadLocalManifest()
    const missing = await hasMissingAssets(remote)
    if (!local || local.version !== remote.version || missing) {
      console.log('[ASSETS] UPDATE_DETECTED: ' + (local?.version || 'none') + ' -> ' + remote.version)
      if (missing && local && local.version === remote.version) {
        console.log('[ASSETS] SAME_VERSION_WITH_MISSING_FILES. REDOWNLOADING_MISSING_ASSETS.')
      }
      await downloadAllAssets(remote)
      await saveLocalManifest(remote)
      assetState.cachedManifest = remote
    } else {
      console.log('[ASSETS] ASSETS_ALREADY_UP_TO_DATE')
      assetState.cachedManifest = local
    }
  } catch (err) {
    console.error('[ASSETS] SYNC_ERROR:', err)
    assetState.isDownloading = false
  }
}
