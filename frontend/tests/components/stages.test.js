import { describe, it, expect } from 'vitest'
import { mainButton, showDockFor, canPauseFor, showCancelFor } from '../../src/components/panel/stages.js'
import { settleStage, expectedDownloadSize, fallbackPackageSize } from '../../src/components/panel/packageSize.js'

describe('main button', () => {
  it.each([
    ['READY', 'JOGAR', 'launch'],
    ['NEEDS_DOWNLOAD', 'BAIXAR', 'download'],
    ['NEEDS_EXTRACT', 'INSTALAR', 'extract'],
    ['NEEDS_UPDATE', 'ATUALIZAR', 'openUpdate'],
    [undefined, 'CONFIGURAR', null],
    // the built-in members of every object are no stages
    ['constructor', 'CONFIGURAR', null],
    ['toString', 'CONFIGURAR', null],
    ['__proto__', 'CONFIGURAR', null],
    ['hasOwnProperty', 'CONFIGURAR', null],
  ])('stage %s reads %s', (gameStage, label, action) => {
    expect(mainButton({ gameStage, showDock: false })).toEqual({ label, action, disabled: false })
  })

  it.each([
    ['downloading', false, 'PAUSAR', false],
    ['paused', true, 'CONTINUAR', false],
    ['downloading', true, 'CONTINUAR', false],
    ['extracting', false, 'AGUARDE', true],
    ['verifying', false, 'AGUARDE', true],
    ['', false, 'AGUARDE', true],
  ])('with the dock open in %s (paused %s) it reads %s', (stage, isPaused, label, disabled) => {
    const b = mainButton({ gameStage: 'READY', showDock: showDockFor(stage, true), canPause: canPauseFor(stage), isPaused })
    expect(b).toMatchObject({ label, disabled })
  })

  it('opens the dock for running stages or a busy panel, and the cancel button only for cancellable ones', () => {
    const rows = ['downloading', 'paused', 'extracting', 'verifying', 'validating', 'applied', 'finished', 'error', 'cancelled', '']
    expect(rows.filter((s) => showDockFor(s, false))).toEqual(['downloading', 'paused', 'extracting', 'verifying', 'validating', 'applied'])
    expect(rows.every((s) => showDockFor(s, true))).toBe(true)
    expect(rows.filter(showCancelFor)).toEqual(['downloading', 'paused', 'extracting'])
  })
})

describe('completeness of the downloaded zip', () => {
  const zipOnly = { stage: 'NEEDS_EXTRACT', zipExists: true, exeExists: false, zipSize: 1000 }
  const mirrors = [
    { name: 'A', url: 'http://a/pkg.zip', size: 2000 },
    { name: 'B', url: 'http://b/pkg.zip', size: 0 },
  ]

  it.each([
    ['smaller than the chosen mirror announces', 'http://a/pkg.zip', mirrors, 'NEEDS_DOWNLOAD', true],
    ['chosen mirror announces no size', 'http://b/pkg.zip', mirrors, 'NEEDS_EXTRACT', false],
    ['unknown url uses the first mirror', 'http://other/x.zip', mirrors, 'NEEDS_DOWNLOAD', true],
    ['no mirrors at all', 'http://a/pkg.zip', [], 'NEEDS_EXTRACT', false],
  ])('%s', (_, url, list, stage, warns) => {
    const { state, warning } = settleStage(zipOnly, list, url)
    expect(state.stage).toBe(stage)
    expect(warning).toBe(warns ? '[Validacao] ZIP incompleto! Atual: 1000 / Esperado: 2000. Forcando download...' : null)
  })

  it('passes a zip that is as large as announced, leaves the input untouched, and offers a pending update', () => {
    expect(settleStage({ ...zipOnly, zipSize: 2000 }, mirrors, 'http://a/pkg.zip').state.stage).toBe('NEEDS_EXTRACT')
    expect(zipOnly.stage).toBe('NEEDS_EXTRACT')
    const ready = { stage: 'READY', zipExists: true, exeExists: true, updateAvailable: true }
    expect(settleStage(ready, mirrors, 'http://a/pkg.zip').state.stage).toBe('NEEDS_UPDATE')
    expect(settleStage({ ...ready, updateAvailable: false }, mirrors, '').state.stage).toBe('READY')
  })

  it('expects the selected mirror\'s size, else 25 GiB', () => {
    expect(fallbackPackageSize).toBe(26843545600)
    expect(expectedDownloadSize(mirrors, 'http://a/pkg.zip')).toBe(2000)
    expect(expectedDownloadSize(mirrors, 'http://b/pkg.zip')).toBe(fallbackPackageSize)
    expect(expectedDownloadSize([], 'http://a/pkg.zip')).toBe(fallbackPackageSize)
  })
})
