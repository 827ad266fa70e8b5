import { describe, it, expect } from 'vitest'
import { progressEffect, EXTRACTION_DROPPED } from '../../src/components/panel/progressEvents.js'

describe('progress records', () => {
  it.each([
    ['another game', { gameId: 'other', game_id: 'other', stage: 'downloading' }],
    ['no game at all', { stage: 'downloading' }],
    ['a record that is no object', 'downloading'],
    ['null', null],
  ])('ignores %s', (_, record) => {
    expect(progressEffect(record, true)).toEqual({ accept: false })
  })

  it('accepts a record that names the game only under game_id', () => {
    expect(progressEffect({ game_id: 'valdrune', stage: 'downloading' }, false)).toMatchObject({ accept: true, stage: 'downloading' })
  })

  it.each([
    [' Downloading ', 'downloading', false, null],
    ['PAUSED', 'paused', true, null],
    ['finished', 'finished', null, { ms: 3000, lowerPause: true }],
    ['download_complete', 'download_complete', null, { ms: 3000, lowerPause: true }],
    ['erro', 'error', false, { ms: 2000, lowerPause: false }],
    ['cancelled', 'cancelled', null, null],
    ['verifying', 'verifying', null, null],
  ])('stage %j -> %s, paused %s, cleared %j', (raw, stage, paused, clearAfter) => {
    expect(progressEffect({ gameId: 'valdrune', stage: raw }, false)).toEqual({ accept: true, stage, paused, clearAfter })
  })

  it('drops extraction records unless this panel runs an extraction', () => {
    const record = { gameId: 'valdrune', stage: 'extracting', progress: 40 }
    expect(progressEffect(record, false)).toEqual({ accept: false, log: EXTRACTION_DROPPED })
    expect(progressEffect(record, true)).toEqual({ accept: true, stage: 'extracting', paused: null, clearAfter: null })
  })
})
