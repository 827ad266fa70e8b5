// The progress dock's figures as a pure function of the panel's state.
import { formatSize, formatSpeed, formatEta, clampPercent, percentOf } from './formatters.js'

const ZERO = '0.00 MB'
const IDLE_SPEED = '0.0 Mbps'
const NO_ETA = '--:--:--'

// A Map, not an object: the stage comes from the record, and "constructor" or "toString" must not
// find the object's built-in members.
const closingRows = new Map([
  ['validating', 'VALIDANDO ATUALIZACAO...'],
  ['applied', 'ATUALIZACAO APLICADA.'],
  ['verifying', 'VERIFICANDO INTEGRIDADE...'],
])

const present = (v) => v !== undefined && v !== null

function extractionFigures(x, gameState) {
  let size = Number(x.total ?? 0) || 0
  if (!(size > 0)) size = Number(gameState?.zipSize ?? 0) || 0
  if (!(size > 0)) size = 1
  const done = Number(present(x.downloaded) ? x.downloaded : present(x.extracted) ? x.extracted : 0) || 0
  const progress = Number(x.progress)
  let percent
  if (present(x.progress) && progress > 0) percent = progress
  else if (size > 1 && done > 0) percent = Math.min(99, (done / size) * 100)
  else percent = done > 0 ? 10 : 1
  return { done, size, percent: clampPercent(percent) }
}

/**
 * @param {object} s  { record, stage (normalised), isBusy, isPaused, gameState }
 * @returns {{status: string, current: string, total: string, VEL: string|null, ETA: string, percent: number}}
 */
export function dockView({ record, stage, isBusy, isPaused, gameState }) {
  const x = record ?? {}
  if (closingRows.has(stage)) {
    return {
      status: x.statusText || closingRows.get(stage),
      current: formatSize(x.total),
      total: formatSize(x.total),
      VEL: '---',
      ETA: 'OK',
      percent: 100,
    }
  }
  if (stage === 'paused' || isPaused) {
    return {
      status: 'PAUSADO',
      current: formatSize(x.downloaded),
      total: formatSize(x.total),
      VEL: IDLE_SPEED,
      ETA: NO_ETA,
      percent: percentOf(x.downloaded, x.total, x.progress),
    }
  }
  if (stage === 'downloading') {
    const p = Number(x.progress)
    return {
      status: 'BAIXANDO',
      current: formatSize(x.downloaded),
      total: formatSize(x.total),
      VEL: formatSpeed(x.speed),
      ETA: formatEta(x.etaSeconds),
      // Not limited: more bytes than announced show above 100 %.
      percent: present(x.progress) && p !== 0 && Number.isFinite(p) ? p : percentOf(x.downloaded, x.total, 0),
    }
  }
  if (stage === 'extracting') {
    const { done, size, percent } = extractionFigures(x, gameState)
    return {
      status: x.statusText || 'EXTRAINDO...',
      current: formatSize(done),
      total: formatSize(size),
      VEL: null,
      ETA: '---',
      percent,
    }
  }
  if (stage === 'finished' || stage === 'download_complete') {
    return { status: 'FINALIZADO', current: ZERO, total: ZERO, VEL: IDLE_SPEED, ETA: 'OK', percent: 100 }
  }
  if (stage === 'error') {
    return { status: 'ERRO NO DOWNLOAD', current: ZERO, total: ZERO, VEL: IDLE_SPEED, ETA: 'ERRO', percent: 0 }
  }
  if (isBusy && record == null) {
    return { status: 'INICIANDO', current: ZERO, total: ZERO, VEL: IDLE_SPEED, ETA: '...', percent: 0 }
  }
  return { status: '', current: ZERO, total: ZERO, VEL: IDLE_SPEED, ETA: NO_ETA, percent: 0 }
}

export function statusLine(view) {
  return `${view.status} : ${view.current} / ${view.total}`
}

/** The ARQ figure: the record's own file name, else what the game folder's stage is about. */
export function fileLabel(record, gameStage) {
  const name = record?.fileName
  if (name != null && name !== '') {
    const parts = String(name).split(/[\\/]/)
    return parts[parts.length - 1]
  }
  if (gameStage === 'NEEDS_DOWNLOAD' || gameStage === 'NEEDS_EXTRACT') return 'Cliente Completo'
  if (gameStage === 'NEEDS_UPDATE') return 'Atualizando...'
  return 'element.zip'
}
