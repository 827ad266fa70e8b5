import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { makeWorld } from './panelHarness.js'

const world = vi.hoisted(() => ({ current: null }))

vi.mock('../../src/services/gameManager.js', () => ({
  gameManager: new Proxy({}, { get: (_, name) => world.current.gm[name] }),
}))
vi.mock('../../src/services/assetStore.js', () => ({
  syncAssets: async () => {},
  getVideo: async (name) => `asset://localhost/videos/${name}`,
  getImage: async (name) => `asset://localhost/images/${name}`,
}))
vi.mock('../../src/shell/bridge.js', () => ({
  invoke: async () => {
    throw new Error('no bridge in this test')
  },
  listen: async (event, handler) => {
    if (event !== 'progress') throw new Error(`unexpected event ${event}`)
    world.current.listeners.add(handler)
    return () => world.current.listeners.delete(handler)
  },
}))
vi.mock('../../src/shell/http.js', () => ({ fetch: (url) => world.current.fetch(url) }))
vi.mock('../../src/shell/dialog.js', () => ({ open: vi.fn(async () => '/mnt/games') }))

import ValdrunePanel from '../../src/components/ValdrunePanel.vue'

const BASE = 'http://127.0.0.1:8780/updates'
const DEFAULT_PACKAGE = `${BASE}/valdrune/files/element.zip`
const keys = {
  updateServer: 'orrinlauncher:valdrune:settings:updateServer',
  customUpdateBase: 'orrinlauncher:valdrune:settings:customUpdateBase',
  selectedPatchUrl: 'orrinlauncher:valdrune:settings:selectedPatchUrl',
}
const own = (fields) => ({ gameId: 'valdrune', ...fields })

let w
let wrapper

async function mountPanel() {
  wrapper = mount(ValdrunePanel, { attachTo: document.body })
  await vi.waitFor(() => expect(w.listeners.size).toBe(1))
  await flushPromises()
  return wrapper
}

const text = (sel) => wrapper.find(sel).text()
const mainLabel = () => text('.main-btn')
async function press(sel) {
  await wrapper.find(sel).trigger('click')
  await flushPromises()
}
async function emit(record) {
  w.emit(record)
  await flushPromises()
}

beforeEach(() => {
  world.current = w = makeWorld()
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('start-up', () => {
  it('reads the lists from the built-in base, then the state, then subscribes', async () => {
    w.routes.set(`${BASE}/patcher.php`, [{ name: 'Mirror A', url: 'http://m/a.zip', size: 5000 }])
    w.routes.set(`${BASE}/news.php`, { news: [{ title: 'Nova arena', type: 'EVENTO', date: '05/03' }] })
    await mountPanel()
    expect(w.fetched).toEqual([`${BASE}/patcher.php`, `${BASE}/news.php`])
    expect(w.gm.loadState).toHaveBeenCalledWith(`${BASE}/updates.php`)
    expect(mainLabel()).toBe('BAIXAR')
    expect(wrapper.find('.news-row').text()).toBe('05MAREVENTONova arena')
    expect(wrapper.findAll('.news-row')).toHaveLength(1)
    // a successful read keeps the first mirror in memory only
    expect(localStorage.getItem(keys.selectedPatchUrl)).toBeNull()
  })

  it('falls back to one mirror and stores it, and shows the two fallback news items', async () => {
    w.routes.set(`${BASE}/patcher.php`, new Error('offline'))
    await mountPanel()
    expect(localStorage.getItem(keys.selectedPatchUrl)).toBe(DEFAULT_PACKAGE)
    expect(wrapper.findAll('.news-row').map((r) => r.text())).toEqual([
      '01JANATUALIZAÇÃOATUALIZAÇÃO DE TESTE DE SERVIDOR',
      '01JANATUALIZAÇÃOATUALIZAÇÃO DE TESTE DE SERVIDOR',
    ])
  })

  it('reads the lists from the saved custom base, trimmed', async () => {
    localStorage.setItem(keys.updateServer, 'custom')
    localStorage.setItem(keys.customUpdateBase, '  http://mine.example/launcher/ ')
    await mountPanel()
    expect(w.fetched).toEqual(['http://mine.example/launcher/patcher.php', 'http://mine.example/launcher/news.php'])
    expect(w.gm.loadState).toHaveBeenCalledWith('http://mine.example/launcher/updates.php')
  })

  it('takes over a download that is already paused', async () => {
    w.gm.syncDownloadState.mockResolvedValue({ id: 'sync', gameId: 'valdrune', stage: 'paused', progress: 40, total: 1000, downloaded: 400 })
    await mountPanel()
    expect(mainLabel()).toBe('CONTINUAR')
    expect(text('.status-text')).toBe('PAUSADO : 0.00 MB / 0.00 MB')
    expect(text('.bar-text')).toBe('40%')
    expect(wrapper.find('.cancel-btn').exists()).toBe(true)
  })

  it('offers a new download for a zip smaller than its mirror announces', async () => {
    w.routes.set(`${BASE}/patcher.php`, [{ name: 'A', url: 'http://m/a.zip', size: 2000 }])
    w.nextState = w.state('NEEDS_EXTRACT', { zipExists: true, zipSize: 1000 })
    await mountPanel()
    expect(mainLabel()).toBe('BAIXAR')
    expect(console.warn).toHaveBeenCalledWith('[Validacao] ZIP incompleto! Atual: 1000 / Esperado: 2000. Forcando download...')
  })
})

describe('progress records', () => {
  it('ignores other games, accepts game_id, and follows pause and resume records', async () => {
    await mountPanel()
    await emit({ gameId: 'other', game_id: 'other', stage: 'downloading' })
    expect(wrapper.find('.status-text').exists()).toBe(false)
    await emit({ game_id: 'valdrune', stage: ' Downloading ', downloaded: 1572864, total: 4194304, speed: 125000, etaSeconds: 3661, progress: 37.5 })
    expect(text('.status-text')).toBe('BAIXANDO : 1.50 MB / 4.00 MB')
    expect(wrapper.findAll('.figure-value').map((f) => f.text())).toEqual(['1.0 Mbps', 'Cliente Completo', '01:01:01'])
    expect(mainLabel()).toBe('PAUSAR')
    await emit(own({ stage: 'paused', downloaded: 1572864, total: 4194304 }))
    expect(mainLabel()).toBe('CONTINUAR')
    await emit(own({ stage: 'downloading' }))
    expect(mainLabel()).toBe('PAUSAR')
  })

  it.each([
    ['download_complete', 'FINALIZADO', '100%', 3000],
    ['erro', 'ERRO NO DOWNLOAD', '0%', 2000],
  ])('%s shows %s at %s and clears the dock %s ms later with a fresh state', async (stage, status, percent, ms) => {
    await mountPanel()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await emit(own({ stage }))
    expect(text('.status-text')).toBe(`${status} : 0.00 MB / 0.00 MB`)
    expect(text('.bar-text')).toBe(percent)
    const reads = w.gm.loadState.mock.calls.length
    w.nextState = w.state('NEEDS_EXTRACT', { zipExists: true, zipSize: 10 })
    vi.advanceTimersByTime(ms - 1)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(w.gm.loadState.mock.calls.length).toBe(reads + 1)
    expect(mainLabel()).toBe('INSTALAR')
  })

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])('a record of stage %j is an unknown stage', async (stage) => {
    await mountPanel()
    await emit(own({ stage, total: 1048576 }))
    expect(text('.status-text')).toBe(': 0.00 MB / 0.00 MB')
    expect(mainLabel()).toBe('AGUARDE')
  })

  it('drops extraction records that no extraction of this panel asked for', async () => {
    await mountPanel()
    await emit(own({ stage: 'extracting', progress: 50 }))
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(console.log).toHaveBeenCalledWith('Evento de extracao ignorado - operacao cancelada')
  })
})

describe('main action', () => {
  it.each([
    ['removes a leftover zip first', 4, 1],
    ['removes nothing without a zip', 0, 0],
  ])('BAIXAR %s', async (_, zipSize, deletions) => {
    w.routes.set(`${BASE}/patcher.php`, [{ name: 'A', url: 'http://m/a.zip', size: 0 }])
    w.nextState = w.state('NEEDS_DOWNLOAD', { zipSize })
    await mountPanel()
    await press('.main-btn')
    expect(w.gm.deleteElementZip).toHaveBeenCalledTimes(deletions)
    // a mirror without a size expects 25 GiB
    expect(w.gm.downloadClient).toHaveBeenCalledWith('http://m/a.zip', 26843545600, expect.any(Function))
    expect(text('.status-text')).toBe('BAIXANDO : 0.00 MB / 25.00 GB')
  })

  it('pauses and resumes through the main button', async () => {
    await mountPanel()
    await emit(own({ stage: 'downloading', downloaded: 512, total: 1024, progress: 0 }))
    expect(text('.bar-text')).toBe('50%')
    await press('.main-btn')
    expect(w.gm.pauseDownload).toHaveBeenCalled()
    expect(mainLabel()).toBe('CONTINUAR')
    expect(wrapper.findAll('.figure-value')[0].text()).toBe('0.0 Mbps')
    await press('.main-btn')
    expect(w.gm.resumeDownload).toHaveBeenCalled()
    expect(mainLabel()).toBe('PAUSAR')
  })

  it('keeps the dock free when a failed download request leaves it hidden and refreshes 2 s later', async () => {
    w.gm.downloadClient.mockRejectedValue(new Error('refused'))
    await mountPanel()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const reads = w.gm.loadState.mock.calls.length
    await press('.main-btn')
    expect(wrapper.find('.status-text').exists()).toBe(false)
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(w.gm.loadState.mock.calls.length).toBe(reads + 1)
  })

  it('INSTALAR extracts with the dock hiding VEL, and a cancel drops the records still arriving', async () => {
    let finishExtraction
    w.gm.extract.mockImplementation((cb) => {
      cb({ stage: 'extracting', progress: 0, downloaded: 0, total: 100, statusText: 'PREPARANDO EXTRAÇÃO...', etaSeconds: 0 })
      return new Promise((_, reject) => (finishExtraction = reject))
    })
    w.nextState = w.state('NEEDS_EXTRACT', { zipExists: true, zipSize: 2097152 })
    await mountPanel()
    expect(mainLabel()).toBe('INSTALAR')
    await press('.main-btn')
    expect(text('.status-text')).toBe('PREPARANDO EXTRAÇÃO... : 0.00 MB / 0.00 MB')
    await emit(own({ stage: 'extracting', statusText: 'EXTRAINDO', downloaded: 1048576, extracted: 1048576, total: 2097152, progress: 50 }))
    expect(text('.status-text')).toBe('EXTRAINDO : 1.00 MB / 2.00 MB')
    expect(wrapper.findAll('.figure-label').map((f) => f.text())).toEqual(['ARQ', 'ETA'])
    expect(wrapper.findAll('.figure-value').map((f) => f.text())).toEqual(['Cliente Completo', '---'])
    expect(mainLabel()).toBe('AGUARDE')
    expect(wrapper.find('.main-btn').attributes('disabled')).toBeDefined()

    let answerCancel
    w.gm.cancelDownload.mockImplementation(() => new Promise((resolve) => (answerCancel = resolve)))
    await press('.cancel-btn')
    await emit(own({ stage: 'extracting', progress: 70 }))
    expect(text('.bar-text')).toBe('50%')
    await emit(own({ stage: 'cancelled', statusText: 'CANCELADO', progress: 0 }))
    finishExtraction(new Error('Extração cancelada pelo usuário'))
    await flushPromises()
    expect(text('.status-text')).toBe(': 0.00 MB / 0.00 MB')
    answerCancel()
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(w.gm.cancelDownload).toHaveBeenCalledTimes(1)
  })

  it('runs an update from the dialog and clears the dock 1800 ms after the closing records', async () => {
    w.nextState = w.state('NEEDS_UPDATE', { exeExists: true, updateAvailable: true, updateInfo: { pendingCount: 3, totalSize: 12582912 } })
    w.gm.applyUpdate.mockImplementation(async (url, cb) => {
      cb({ stage: 'downloading', downloaded: 0, total: 1, progress: 0, speed: 0, etaSeconds: 0, statusText: 'BAIXANDO ATUALIZACAO...' })
      cb({ stage: 'applied', progress: 100, downloaded: 1, total: 1, fileName: 'Atualizacao aplicada', statusText: 'ATUALIZACAO APLICADA.' })
    })
    await mountPanel()
    expect(mainLabel()).toBe('ATUALIZAR')
    await press('.main-btn')
    expect(text('.count-line')).toBe('3 ARQUIVO - TAMANHO 12.00 MB')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press('.update-now')
    expect(w.gm.applyUpdate).toHaveBeenCalledWith(`${BASE}/updates.php`, expect.any(Function))
    expect(wrapper.find('.count-line').exists()).toBe(false)
    expect(text('.status-text')).toBe('ATUALIZACAO APLICADA. : 0.00 MB / 0.00 MB')
    expect(wrapper.findAll('.figure-value')[1].text()).toBe('Atualizacao aplicada')
    w.nextState = w.state('READY', { exeExists: true })
    vi.advanceTimersByTime(1800)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(mainLabel()).toBe('JOGAR')
  })
})

describe('timers of an operation', () => {
  const downloading = (mib) =>
    own({ stage: 'downloading', downloaded: mib * 1048576, total: 12 * 1048576, speed: 1e6, etaSeconds: 10, progress: 0 })

  it('a download started 500 ms after a cancel keeps its dock past the cancelled one\'s 2000 ms clear', async () => {
    await mountPanel()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press('.main-btn')
    await emit(downloading(1))
    // The back end's cancel ends the download with its "erro" record before it answers.
    w.gm.cancelDownload.mockImplementation(async () => w.emit(own({ stage: 'erro' })))
    await press('.cancel-btn')
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(mainLabel()).toBe('BAIXAR')

    vi.advanceTimersByTime(500)
    await press('.main-btn')
    await emit(downloading(2))
    const reads = w.gm.loadState.mock.calls.length
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(text('.status-text')).toBe('BAIXANDO : 2.00 MB / 12.00 MB')
    expect(mainLabel()).toBe('PAUSAR')
    expect(w.gm.loadState.mock.calls.length).toBe(reads)
    // so the next press pauses this download instead of starting another
    await press('.main-btn')
    expect(w.gm.pauseDownload).toHaveBeenCalledTimes(1)
    expect(w.gm.downloadClient).toHaveBeenCalledTimes(2)
  })

  it('keeps a multi-file update on its dock between its files, then clears it 1800 ms after the last record', async () => {
    w.nextState = w.state('NEEDS_UPDATE', { exeExists: true, updateAvailable: true, updateInfo: { pendingCount: 2, totalSize: 2048 } })
    let finish
    w.gm.applyUpdate.mockImplementation((url, cb) => {
      cb({ stage: 'downloading', downloaded: 0, total: 1, progress: 0, speed: 0, etaSeconds: 0, statusText: 'BAIXANDO ATUALIZACAO...' })
      return new Promise((resolve) => {
        finish = () => {
          cb({ stage: 'applied', progress: 100, downloaded: 1, total: 1, fileName: 'Atualizacao aplicada', statusText: 'ATUALIZACAO APLICADA.' })
          resolve()
        }
      })
    })
    await mountPanel()
    await press('.main-btn')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press('.update-now')
    const reads = w.gm.loadState.mock.calls.length
    const labels = []
    for (let file = 0; file < 2; file++) {
      await emit(own({ stage: 'downloading', downloaded: 512, total: 1024, speed: 1e5, etaSeconds: 1, fileName: `data/${file}.pak` }))
      labels.push(mainLabel())
      await emit(own({ stage: 'download_complete', progress: 100, downloaded: 1024, total: 1024 }))
      labels.push(mainLabel())
      // longer than the back end may take to start the next file
      vi.advanceTimersByTime(5000)
      await flushPromises()
      labels.push(mainLabel())
      expect(wrapper.find('.status-text').exists()).toBe(true)
    }
    expect(labels).toEqual(['PAUSAR', 'AGUARDE', 'AGUARDE', 'PAUSAR', 'AGUARDE', 'AGUARDE'])
    expect(w.gm.loadState.mock.calls.length).toBe(reads)

    w.nextState = w.state('READY', { exeExists: true })
    finish()
    await flushPromises()
    expect(text('.status-text')).toBe('ATUALIZACAO APLICADA. : 0.00 MB / 0.00 MB')
    vi.advanceTimersByTime(1799)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(mainLabel()).toBe('JOGAR')
  })

  // The same record outside an update clears the dock 2000 ms later (the table above); within one,
  // the update's own end decides, so the dock never vanishes while files are still coming.
  it('an "erro" record during an update starts no clear, and the update\'s end still clears', async () => {
    w.nextState = w.state('NEEDS_UPDATE', { exeExists: true, updateAvailable: true, updateInfo: { pendingCount: 2, totalSize: 2048 } })
    let finish
    w.gm.applyUpdate.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    await mountPanel()
    await press('.main-btn')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press('.update-now')
    const reads = w.gm.loadState.mock.calls.length
    await emit(own({ stage: 'downloading', downloaded: 512, total: 1024, fileName: 'data/0.pak' }))
    await emit(own({ stage: 'erro' }))
    expect(text('.status-text')).toBe('ERRO NO DOWNLOAD : 0.00 MB / 0.00 MB')
    vi.advanceTimersByTime(10000)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(true)
    expect(w.gm.loadState.mock.calls.length).toBe(reads)
    await emit(own({ stage: 'downloading', downloaded: 256, total: 1024, fileName: 'data/1.pak' }))
    expect(mainLabel()).toBe('PAUSAR')

    w.nextState = w.state('READY', { exeExists: true })
    finish()
    await flushPromises()
    vi.advanceTimersByTime(1800)
    await flushPromises()
    expect(wrapper.find('.status-text').exists()).toBe(false)
    expect(w.gm.loadState.mock.calls.length).toBe(reads + 1)
    expect(mainLabel()).toBe('JOGAR')
  })

  it('a failed request\'s 2000 ms refresh leaves a download started meanwhile alone', async () => {
    w.gm.downloadClient.mockRejectedValueOnce(new Error('refused'))
    await mountPanel()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press('.main-btn')
    expect(mainLabel()).toBe('BAIXAR')
    vi.advanceTimersByTime(1000)
    await press('.main-btn')
    await emit(downloading(3))
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(text('.status-text')).toBe('BAIXANDO : 3.00 MB / 12.00 MB')
    expect(mainLabel()).toBe('PAUSAR')
  })
})

describe('settings dialog', () => {
  beforeEach(() => {
    w.routes.set(`${BASE}/patcher.php`, [
      { name: 'Mirror A', url: 'http://m/a.zip', size: 10 },
      { name: 'Mirror B', url: 'http://m/b.zip', size: 20 },
    ])
  })

  async function openDialog() {
    await mountPanel()
    await press('.settings-btn')
  }

  it('drops a changed mirror on CANCELAR and keeps it on APLICAR, re-reading lists and state', async () => {
    localStorage.setItem(keys.selectedPatchUrl, 'http://m/a.zip')
    await openDialog()
    expect(text('.mirror-choice')).toBe('Mirror Av')
    await press('.mirror-choice')
    await wrapper.findAll('.choice-item')[1].trigger('click')
    expect(text('.mirror-choice')).toBe('Mirror Bv')
    await press('.ghost')
    expect(wrapper.find('.settings-card').exists()).toBe(false)
    expect(localStorage.getItem(keys.selectedPatchUrl)).toBe('http://m/a.zip')

    await press('.settings-btn')
    await press('.mirror-choice')
    await wrapper.findAll('.choice-item')[1].trigger('click')
    const reads = w.gm.loadState.mock.calls.length
    await press('.primary')
    expect(localStorage.getItem(keys.selectedPatchUrl)).toBe('http://m/b.zip')
    expect(localStorage.getItem(keys.updateServer)).toBe('fixed')
    expect(localStorage.getItem(keys.customUpdateBase)).toBe('')
    expect(w.gm.loadState.mock.calls.length).toBe(reads + 1)
    expect(wrapper.find('.settings-card').exists()).toBe(false)
  })

  it('shows the custom base row with its live hint only for the custom server', async () => {
    await openDialog()
    expect(wrapper.find('.custom-input').exists()).toBe(false)
    await press('.server-choice')
    await wrapper.findAll('.choice-item')[1].trigger('click')
    await wrapper.find('.custom-input').setValue(' http://mine.example/l/ ')
    expect(text('.custom-hint')).toBe('Patch list: http://mine.example/l/patcher.php')
    expect(text('.server-choice')).toBe('Personalizadov')
  })

  it('chooses a folder through the native chooser', async () => {
    await openDialog()
    await press('.folder-row')
    await vi.waitFor(() => expect(w.gm.chooseLocationManual).toHaveBeenCalledWith('/mnt/games'))
  })

  it('LIMPAR leads to the repair confirmation, whose confirmation resets the history', async () => {
    await openDialog()
    await press('.repair-btn')
    expect(wrapper.find('.settings-card').exists()).toBe(false)
    expect(wrapper.find('.confirm-box.danger').text()).toContain('ATENCAO!')
    await press('.deep-red')
    expect(w.gm.resetUpdateHistory).toHaveBeenCalled()
    expect(wrapper.find('.confirm-box').exists()).toBe(false)
  })

  it('writes a failed reset to the console', async () => {
    const failure = new Error('armazenamento cheio')
    w.gm.resetUpdateHistory.mockRejectedValueOnce(failure)
    await openDialog()
    await press('.repair-btn')
    await press('.deep-red')
    expect(console.error).toHaveBeenCalledWith('Erro ao reparar atualizacoes:', failure)
    expect(wrapper.find('.confirm-box').exists()).toBe(false)
  })
})

describe('leaving the panel', () => {
  it.each([
    ['during a download cancels it', 'downloading', 1, 0],
    ['while idle does nothing', null, 0, 0],
  ])('%s', async (_, stage, cancels, deletions) => {
    await mountPanel()
    if (stage === 'downloading') await emit(own({ stage }))
    wrapper.unmount()
    wrapper = null
    await flushPromises()
    expect(w.listeners.size).toBe(0)
    expect(w.gm.cancelDownload).toHaveBeenCalledTimes(cancels)
    expect(w.gm.deleteElementFolder).toHaveBeenCalledTimes(deletions)
  })

  // The extraction's own answer, once the cancel has been asked for, decides: a cancel seen
  // inside a file (the game manager's error) or between two entries leaves an unfinished folder;
  // a run past its last look at the cancel completes, and one that failed says nothing of it.
  it.each([
    ['stopped inside a file', (run) => run.reject(new Error('Extração cancelada pelo usuário')), 1],
    ['stopped between two entries', (run) => run.reject('Extração cancelada'), 1],
    ['completed, the cancel too late', (run) => run.resolve(), 0],
    ['failed on its own', (run) => run.reject('Erro leitura: Invalid checksum'), 0],
    ['failed with a text that only holds a cancel', (run) => run.reject('Erro leitura: Extração cancelada'), 0],
  ])('during an extraction that %s', async (_, answer, deletions) => {
    const run = {}
    w.nextState = w.state('NEEDS_EXTRACT', { zipExists: true, zipSize: 100 })
    w.gm.extract.mockImplementation(() => new Promise((resolve, reject) => Object.assign(run, { resolve, reject })))
    let answerCancel
    w.gm.cancelDownload.mockImplementation(() => new Promise((resolve) => (answerCancel = resolve)))
    await mountPanel()
    await press('.main-btn')
    wrapper.unmount()
    wrapper = null
    await flushPromises()
    answerCancel()
    await flushPromises()
    // Nothing is removed before the run has answered, however long its last flush takes.
    expect(w.gm.deleteElementFolder).not.toHaveBeenCalled()
    answer(run)
    await flushPromises()
    expect(w.gm.cancelDownload).toHaveBeenCalledTimes(1)
    expect(w.gm.deleteElementFolder).toHaveBeenCalledTimes(deletions)
    expect(console.log).toHaveBeenCalledWith(
      deletions ? 'Launcher fechado durante extracao. Limpando pasta incompleta...' : 'Extracao nao foi cancelada: pasta element mantida',
    )
  })

  it('after an extraction that already failed removes nothing', async () => {
    w.nextState = w.state('NEEDS_EXTRACT', { zipExists: true, zipSize: 100 })
    w.gm.extract.mockImplementation(async () => {
      throw new Error('Erro leitura: Invalid checksum')
    })
    await mountPanel()
    await press('.main-btn')
    expect(mainLabel()).toBe('AGUARDE')  // the failed run's last figures stay on the dock
    wrapper.unmount()
    wrapper = null
    await flushPromises()
    expect(w.gm.cancelDownload).toHaveBeenCalledTimes(1)
    expect(w.gm.deleteElementFolder).not.toHaveBeenCalled()
  })
})
