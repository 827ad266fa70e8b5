// Everything the game panel does with the game: the folder's state, updates, the full-client
// download, extraction, the game start, pause/resume/cancel, clean-up and the folder choice.
import { invoke } from '../shell/bridge.js'
import { exists, remove } from '../shell/fs.js'
import { fetch } from '../shell/http.js'
import { backendApi, errorText } from './backendApi.js'
import { endpoints, hosts } from './endpoints.js'
import { isDevOrigin } from './environment.js'
import { GAME_ID } from './gameRegistry.js'
import { elementFolderOf, exeCandidates, normalizeRoot, zipPathOf } from './pathHelpers.js'
import {
  clearPromptedUpdateId,
  forgetAppliedUpdateIds,
  getLocalVersion,
  getPromptedUpdateId,
  getStorageLocation,
  setLocalVersion,
  setPromptedUpdateId,
  setStorageLocation,
} from './storage.js'
import { sleep } from './timing.js'

export const STAGES = Object.freeze({
  NEEDS_LOCATION: 'NEEDS_LOCATION',
  NEEDS_DOWNLOAD: 'NEEDS_DOWNLOAD',
  NEEDS_EXTRACT: 'NEEDS_EXTRACT',
  READY: 'READY',
  NEEDS_UPDATE: 'NEEDS_UPDATE',
})

export function buildGameState(folder, zipExists, exeExists, exePath, extraNotes = []) {
  const hasFolder = folder != null && folder !== ''
  const baseDir = hasFolder ? folder : null
  let stage = STAGES.NEEDS_DOWNLOAD
  if (!hasFolder) stage = STAGES.NEEDS_LOCATION
  else if (exeExists) stage = STAGES.READY
  else if (zipExists) stage = STAGES.NEEDS_EXTRACT

  const notes = []
  if (hasFolder) notes.push('StorageLocation: ' + folder)
  if (baseDir) notes.push('BaseDir (fixo): ' + baseDir)
  if (baseDir && !exeExists) notes.push('Executável procurado em ' + exeCandidates(baseDir).length + ' locais.')
  notes.push(...extraNotes)

  return {
    storageRoot: baseDir,
    baseDir,
    zipPath: baseDir ? zipPathOf(baseDir) : null,
    zipExists: Boolean(zipExists),
    exePath: exePath || null,
    exeExists: Boolean(exeExists),
    stage,
    notes,
    zipSize: 0,
  }
}

export async function probeGameFiles(folder) {
  try {
    const status = await invoke('check_game_files', { basePath: folder })
    return {
      zipPath: status.zipPath,
      zipExists: Boolean(status.zipExists),
      exePath: status.exePath || null,
      exeExists: Boolean(status.exeExists),
      zipSize: Number(status.zipSize) || 0,
    }
  } catch (err) {
    console.error('❌ Erro ao verificar arquivos:', err)
    return { zipPath: zipPathOf(folder), zipExists: false, exePath: null, exeExists: false, zipSize: 0 }
  }
}

function replaceFirst(text, search, replacement) {
  // A function replacement keeps "$" in the base from being read as a pattern.
  return text.replace(search, () => replacement)
}

export function migrateLegacyUrl(url) {
  if (!url) return url
  const rebase = (text, host) =>
    replaceFirst(replaceFirst(text, 'https://' + host + '/launcher', endpoints.base), 'http://' + host + '/launcher', endpoints.base)
  if (hosts.legacy && url.includes(hosts.legacy)) return replaceFirst(rebase(url, hosts.legacy), hosts.legacy, hosts.maker)
  if (url.includes(hosts.maker + '/launcher')) return rebase(url, hosts.maker)
  return url
}

function idOf(entry) {
  return Number(entry?.id)
}

function sizeOf(entry) {
  const size = Number(entry?.size)
  return Number.isFinite(size) ? size : 0
}

// The page's own reading of the update list, for when the back end cannot answer.
async function readUpdateList(url, local) {
  const response = await fetch(url, { method: 'GET' })
  if (!response.ok) throw new Error('Falha ao buscar updates')
  const body = await response.json()
  const entries = Array.isArray(body) ? body : (body?.updates ?? [])
  const pending = entries.filter((entry) => idOf(entry) > local)
  let remoteId = 0
  let newest = null
  for (const entry of entries) {
    if (idOf(entry) > remoteId) {
      remoteId = idOf(entry)
      newest = entry
    }
  }
  return {
    localId: local,
    remoteId,
    hasUpdate: remoteId > local,
    latestName: newest ? newest.title || newest.name || 'Update ' + remoteId : '',
    pendingCount: pending.length,
    totalSize: pending.reduce((sum, entry) => sum + sizeOf(entry), 0),
  }
}

async function checkUpdate(updateListUrl = endpoints.gameUpdates) {
  const local = getLocalVersion()
  try {
    const answer = await invoke('check_game_update', { gameId: GAME_ID, manifestUrl: updateListUrl })
    const remote = Number(answer.remoteId) || 0
    const has = Boolean(answer.hasUpdate)
    return {
      localId: answer.localId ?? local,
      remoteId: remote,
      hasUpdate: has,
      latestName: answer.latestName ?? '',
      pendingCount: answer.pendingCount ?? (has ? Math.max(0, remote - local) : 0),
      totalSize: answer.totalSize ?? 0,
    }
  } catch {
    // The back end cannot answer (older build, bad list): the page reads the list itself.
  }
  try {
    return await readUpdateList(updateListUrl, local)
  } catch (err) {
    console.error('Erro checkUpdate manual:', err)
    return { localId: local, remoteId: 0, hasUpdate: false, pendingCount: 0, totalSize: 0 }
  }
}

async function loadState(updateListUrl = endpoints.gameUpdates) {
  const folder = getStorageLocation()
  const files = await probeGameFiles(folder)
  const state = buildGameState(folder, files.zipExists, files.exeExists, files.exePath, ['Verificação concluída.'])
  state.zipSize = files.zipSize
  if (state.stage === STAGES.READY) {
    const info = await checkUpdate(updateListUrl)
    state.updateInfo = info
    if (info.hasUpdate) {
      state.updateAvailable = true
      state.stage = STAGES.NEEDS_UPDATE
      if (getPromptedUpdateId() !== info.remoteId) {
        state.shouldPromptUpdate = true
        setPromptedUpdateId(info.remoteId)
      }
    }
  }
  return state
}

async function download(url, size) {
  await backendApi.gameAction(GAME_ID, 'download', { storageLocation: getStorageLocation(), url, fileSize: size })
}

async function downloadClient(url, size, onProgress) {
  console.log('🚀 Iniciando Download do Cliente Full.')
  onProgress?.({ stage: 'downloading', downloaded: 0, total: size, progress: 0, speed: 0, etaSeconds: 0 })
  try {
    await download(url, size)
  } catch (err) {
    console.error('❌ Erro no download do cliente:', err)
    throw err
  }
}

const CLOSING_RECORDS = Object.freeze([
  { stage: 'verifying', fileName: 'Verificando...', statusText: 'VERIFICANDO INTEGRIDADE...', wait: 450 },
  { stage: 'validating', fileName: 'Validando...', statusText: 'VALIDANDO ATUALIZACAO...', wait: 450 },
  { stage: 'applied', fileName: 'Atualizacao aplicada', statusText: 'ATUALIZACAO APLICADA.', wait: 350 },
])

async function applyUpdate(updateListUrl = endpoints.gameUpdates, onProgress) {
  onProgress?.({
    stage: 'downloading', downloaded: 0, total: 1, progress: 0, speed: 0, etaSeconds: 0,
    statusText: 'BAIXANDO ATUALIZACAO...',
  })
  const answer = await backendApi.gameAction(GAME_ID, 'update', {
    storageLocation: getStorageLocation(),
    manifestUrl: migrateLegacyUrl(updateListUrl),
  })
  const id = Number(answer?.localId) || 0
  if (id > 0) setLocalVersion(id)
  if (!onProgress) return
  for (const { wait, ...record } of CLOSING_RECORDS) {
    onProgress({ ...record, progress: 100, downloaded: 1, total: 1, speed: 0, etaSeconds: 0 })
    await sleep(wait)
  }
}

async function extract(onProgress) {
  const folder = getStorageLocation()
  const zip = zipPathOf(folder)
  console.info('📦 Iniciando extração de ' + zip)
  let size = 0
  try {
    const info = await invoke('get_file_size', { path: zip })
    size = Number(info?.size) || 0
  } catch (err) {
    console.warn('⚠️ Não foi possível obter o tamanho do zip:', err)
  }
  onProgress?.({
    stage: 'extracting', progress: 0, downloaded: 0, total: size || 100,
    statusText: 'PREPARANDO EXTRAÇÃO...', etaSeconds: 0,
  })
  try {
    await invoke('extract_game_files', { storageLocation: folder, reportProgress: true, zipSize: size })
  } catch (err) {
    if (errorText(err).includes('Cancelado')) {
      console.warn('⚠️ Extração cancelada pelo usuário (Backend).')
      throw new Error('Extração cancelada pelo usuário')
    }
    console.error('❌ Erro durante extração:', err)
    throw err
  }
  console.info('✅ Extração concluída com sucesso.')
  onProgress?.({ stage: 'finished', progress: 100, downloaded: size, total: size, statusText: 'EXTRAÇÃO CONCLUÍDA' })
}

async function launch() {
  await backendApi.gameAction(GAME_ID, 'launch', { storageLocation: getStorageLocation() })
}

async function chooseLocationManual(folderText, updateListUrl = endpoints.gameUpdates) {
  let text = String(folderText ?? '').trim()
  if (/^[A-Za-z]:$/.test(text)) text += '\\'
  setStorageLocation(normalizeRoot(text))
  clearPromptedUpdateId()
  return loadState(updateListUrl)
}

async function answerOrNull(command) {
  try {
    return (await invoke(command, {})) ?? null
  } catch (err) {
    console.error('❌ Erro em ' + command + ':', err)
    return null
  }
}

async function cancelDownload() {
  await invoke('cancel_extraction', {})
  await invoke('cancel_download', {})
}

async function deleteElementZip() {
  const path = zipPathOf(getStorageLocation())
  console.log('🗑️ Removendo zip corrompido/incompleto: ' + path)
  try {
    if (await exists(path)) {
      await remove(path)
      console.log('✅ Zip deletado.')
    }
  } catch (err) {
    console.error('❌ Erro ao deletar zip:', err)
  }
}

async function deleteElementFolder() {
  const path = elementFolderOf(getStorageLocation())
  console.log('🗑️ Removendo pasta element incompleta: ' + path)
  try {
    if (await exists(path)) {
      await remove(path, { recursive: true })
      console.log('✅ Pasta element removida com sucesso')
    }
  } catch (err) {
    console.error('❌ Erro ao deletar pasta element:', err)
  }
}

async function resetUpdateHistory() {
  console.log('Resetando historico de atualizacoes para 0.')
  setLocalVersion(0)
  forgetAppliedUpdateIds()
  clearPromptedUpdateId()
  await backendApi.resetUpdateHistory(GAME_ID)
  if (isDevOrigin()) {
    window.location.reload()
    return
  }
  await backendApi.restartLauncher()
}

export const gameManager = Object.freeze({
  loadState,
  checkUpdate,
  downloadClient,
  download,
  extract,
  applyUpdate,
  launch,
  chooseLocationManual,
  syncDownloadState: () => answerOrNull('get_active_download'),
  loadSavedDownload: () => answerOrNull('load_download_state'),
  pauseDownload: async () => { await invoke('pause_download', {}) },
  resumeDownload: async () => { await invoke('resume_download', {}) },
  cancelDownload,
  deleteElementZip,
  deleteElementFolder,
  resetUpdateHistory,
  resetUpdatePromptSession: clearPromptedUpdateId,
})
