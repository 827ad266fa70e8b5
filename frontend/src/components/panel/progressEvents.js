// What a "progress" record does to the panel, decided without touching the panel.
import { isOwnRecord, normalizeStage } from './progressStage.js'

export const EXTRACTION_DROPPED = 'Evento de extracao ignorado - operacao cancelada'

/**
 * @param {object} record  the event's payload
 * @param {boolean} isExtracting  an extraction started by this panel runs
 * @returns {{ accept: false, log?: string } |
 *           { accept: true, stage: string, paused: boolean|null, clearAfter: {ms, lowerPause}|null }}
 *   paused: the new isPaused, or null to keep it; clearAfter: when the dock is cleared and the state
 *   refreshed, and whether that also lowers isPaused.
 */
export function progressEffect(record, isExtracting) {
  if (!isOwnRecord(record)) return { accept: false }
  const stage = normalizeStage(record.stage)
  if (stage === 'extracting') {
    // Records still in flight after a cancel must not reopen the dock.
    if (!isExtracting) return { accept: false, log: EXTRACTION_DROPPED }
    return { accept: true, stage, paused: null, clearAfter: null }
  }
  switch (stage) {
    case 'paused':
      return { accept: true, stage, paused: true, clearAfter: null }
    case 'downloading':
      return { accept: true, stage, paused: false, clearAfter: null }
    case 'finished':
    case 'download_complete':
      return { accept: true, stage, paused: null, clearAfter: { ms: 3000, lowerPause: true } }
    case 'error':
      return { accept: true, stage, paused: false, clearAfter: { ms: 2000, lowerPause: false } }
    default:
      return { accept: true, stage, paused: null, clearAfter: null }
  }
}
