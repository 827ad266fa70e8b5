// How the panel reads a progress record's stage and whom a record belongs to.

import { GAME_ID } from '../../services/gameRegistry.js'

export function normalizeStage(stage) {
  const s = String(stage ?? '').toLowerCase().trim()
  // The back end names a failed or cancelled full-client download "erro".
  return s === 'erro' ? 'error' : s
}

export function isOwnRecord(record) {
  return record != null && typeof record === 'object' && (record.gameId === GAME_ID || record.game_id === GAME_ID)
}
