import { describe, it, expect } from 'vitest'
import { dockView, fileLabel, statusLine } from '../../src/components/panel/dockView.js'
import { normalizeStage } from '../../src/components/panel/progressStage.js'

const view = (record, extra = {}) =>
  dockView({ record, stage: normalizeStage(record?.stage), isBusy: false, isPaused: false, gameState: null, ...extra })

describe('dockView rows', () => {
  it('shows a running download with its figures', () => {
    const v = view({ stage: 'downloading', downloaded: 1.5 * 1024 ** 3, total: 4.2 * 1024 ** 3, speed: 125000, etaSeconds: 3661, progress: 35.7 })
    expect(v).toEqual({ status: 'BAIXANDO', current: '1.50 GB', total: '4.20 GB', VEL: '1.0 Mbps', ETA: '01:01:01', percent: 35.7 })
    expect(statusLine(v)).toBe('BAIXANDO : 1.50 GB / 4.20 GB')
  })

  it.each([
    ['progress 0 falls back to the byte ratio', { progress: 0, downloaded: 512, total: 1024 }, 50],
    ['no total and no progress gives 0', { progress: 0, downloaded: 512, total: 0 }, 0],
    ['an overrun above 100 is shown as it is', { progress: 104.5, downloaded: 1045, total: 1000 }, 104.5],
  ])('downloading: %s', (_, fields, percent) => {
    expect(view({ stage: 'downloading', ...fields }).percent).toBe(percent)
  })

  it('treats " Downloading " as downloading', () => {
    expect(view({ stage: ' Downloading ' }).status).toBe('BAIXANDO')
  })

  it('lets a raised pause flag win over a record still downloading', () => {
    const v = view({ stage: 'downloading', downloaded: 256, total: 1024, speed: 9e6, etaSeconds: 20 }, { isPaused: true })
    expect(v).toMatchObject({ status: 'PAUSADO', VEL: '0.0 Mbps', ETA: '--:--:--', percent: 25 })
  })

  it('takes the pause view from the paused stage alone, falling back to progress without a total', () => {
    expect(view({ stage: 'paused', progress: 42, total: 0 })).toMatchObject({ status: 'PAUSADO', percent: 42 })
  })

  it.each([
    ['nothing done, no total, no zip size', {}, null, 1],
    ['5 bytes done without any size', { downloaded: 5 }, null, 10],
    ['990 of 1000', { downloaded: 990, total: 1000 }, null, 99],
    ['1000 of 1000 stays below 100', { downloaded: 1000, total: 1000 }, null, 99],
    ['extracted counts when downloaded is absent', { extracted: 500, total: 1000 }, null, 50],
    ['the zip size stands in for a missing total', { downloaded: 250 }, { zipSize: 1000 }, 25],
    ['the record\'s own progress wins', { progress: 63.5, downloaded: 10, total: 1000 }, null, 63.5],
    ['a progress above 100 is clamped', { progress: 140 }, null, 100],
  ])('extracting: %s', (_, fields, gameState, percent) => {
    expect(view({ stage: 'extracting', ...fields }, { gameState }).percent).toBe(percent)
  })

  it('shows the extraction status text, hides VEL and shows no ETA', () => {
    const v = view({ stage: 'extracting', statusText: 'EXTRAINDO', downloaded: 1048576, total: 2097152 })
    expect(v).toEqual({ status: 'EXTRAINDO', current: '1.00 MB', total: '2.00 MB', VEL: null, ETA: '---', percent: 50 })
    expect(view({ stage: 'extracting' }).status).toBe('EXTRAINDO...')
  })

  it.each([
    ['verifying', 'VERIFICANDO INTEGRIDADE...'],
    ['validating', 'VALIDANDO ATUALIZACAO...'],
    ['applied', 'ATUALIZACAO APLICADA.'],
  ])('closing record %s', (stage, status) => {
    expect(view({ stage, total: 1 })).toEqual({ status, current: '0.00 MB', total: '0.00 MB', VEL: '---', ETA: 'OK', percent: 100 })
    expect(view({ stage, statusText: 'OWN TEXT' }).status).toBe('OWN TEXT')
  })

  it.each([
    ['finished', { status: 'FINALIZADO', ETA: 'OK', percent: 100 }],
    ['download_complete', { status: 'FINALIZADO', ETA: 'OK', percent: 100 }],
    ['erro', { status: 'ERRO NO DOWNLOAD', ETA: 'ERRO', percent: 0 }],
    ['error', { status: 'ERRO NO DOWNLOAD', ETA: 'ERRO', percent: 0 }],
    ['cancelled', { status: '', ETA: '--:--:--', percent: 0 }],
  ])('end record %s', (stage, expected) => {
    expect(view({ stage, downloaded: 5e9, total: 5e9 })).toEqual({ current: '0.00 MB', total: '0.00 MB', VEL: '0.0 Mbps', ...expected })
  })

  // Names of the built-in members of every object: an unknown stage like any other.
  const builtIns = ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf', 'isPrototypeOf']

  it.each(builtIns)('a record of stage %j shows the empty row', (stage) => {
    const v = view({ stage, downloaded: 5e9, total: 5e9 })
    expect(v).toEqual({ status: '', current: '0.00 MB', total: '0.00 MB', VEL: '0.0 Mbps', ETA: '--:--:--', percent: 0 })
    expect(statusLine(v)).toBe(' : 0.00 MB / 0.00 MB')
  })

  it('shows INICIANDO while busy without a record, and nothing when idle', () => {
    expect(view(null, { isBusy: true })).toMatchObject({ status: 'INICIANDO', ETA: '...', percent: 0 })
    expect(view(null)).toMatchObject({ status: '', ETA: '--:--:--', percent: 0 })
  })
})

describe('fileLabel', () => {
  it.each([
    [{ fileName: 'data\\maps\\world.pak' }, 'READY', 'world.pak'],
    [{ fileName: 'a/b/c.txt' }, null, 'c.txt'],
    [{ fileName: 'folder/' }, null, ''],
    [{ fileName: 'Verificando...' }, 'NEEDS_UPDATE', 'Verificando...'],
    [null, 'NEEDS_UPDATE', 'Atualizando...'],
    [{ fileName: '' }, 'NEEDS_DOWNLOAD', 'Cliente Completo'],
    [{}, 'NEEDS_EXTRACT', 'Cliente Completo'],
    [null, 'READY', 'element.zip'],
    [null, undefined, 'element.zip'],
  ])('%j in stage %s -> %s', (record, stage, label) => expect(fileLabel(record, stage)).toBe(label))
})
