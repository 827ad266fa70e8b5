// What a "progress" record does to the panel, decided without touching the panel.
import { isOwnRecord, normalizeStage } from './progressStage.js'

export const EXTRACTION_DROPPED = 'Evento de extracao ignorado - operacao cancelada'

/**
 * @param {object} record  the event's payload
 * @param {boolean} isExtracting  an extraction started by this panel runs
 * @returns {{ accept: false, log?: string } |
 *           { accept: true, stage: string, paused: boolean|null, clearAfterMs: number|null }}
 *   paused: the new isPaused, or null to keep it; clearAfterMs: when to clear the dock and refresh.
 */
export function progressEffect(record, isExtracting) {
  if (!isOwnRecord(record)) return { accept: false }
  const stage = normalizeStage(record.stage)
  if (stage === 'extracting') {
    // Records still in flight after a cancel must not reopen the dock.
    if (!isExtracting) return { accept: false, log: EXTRACTION_DROPPED }
    return { accept: true, stage, paused: null, clearAfterMs: null }
  }
  switch (stage) {
    case 'paused':
      return { accept: true, stage, paused: true, clearAfterMs: null }
    case 'downloading':
      return { accept: true, stage, paused: false, clearAfterMs: null }
    case 'finished':
    case 'download_complete':
      return { accept: true, stage, paused: null, clearAfterMs: 3000 }
    case 'error':
      return { accept: true, stage, paused: false, clearAfterMs: 2000 }
    default:
      return { accept: true, stage, paused: null, clearAfterMs: null }
  }
}
