import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'

const { shell, resetShell, callsOf, putFile } = await import('../support/fakeShell.js')
const { captureConsole } = await import('../support/consoleLines.js')
const { initPlatformPaths } = await import('../../src/services/platformPaths.js')
const { endpoints, hosts } = await import('../../src/services/endpoints.js')
const { gameManager, buildGameState, migrateLegacyUrl } = await import('../../src/services/gameManager.js')

const LIST = 'http://127.0.0.1:8780/updates/updates.php'

// The back end's answers for a folder, as the probe reports them.
function folderHolds({ exe = false, zip = false, zipSize = 0 } = {}) {
  shell.commands.check_game_files = ({ basePath }) => ({
    zipPath: basePath + '\\valdrune.zip',
    zipExists: zip,
    zipSize,
    exePath: exe ? basePath + '\\KrellValdrune.exe' : '',
    exeExists: exe,
  })
}

function backendUpdates(answer) {
  shell.commands.check_game_update = () => answer
}

function backendUpdateFails() {
  shell.commands.check_game_update = () => { throw new Error('erro ao ler a lista') }
}

let out
beforeEach(async () => {
  resetShell()
  shell.home = 'C:\\Users\\player'
  await initPlatformPaths()
  localStorage.clear()
  sessionStorage.clear()
  out = captureConsole()
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('buildGameState', () => {
  it.each([
    [null, false, false, 'NEEDS_LOCATION'],
    ['', true, true, 'NEEDS_LOCATION'],
    ['C:\\KrellVD', false, false, 'NEEDS_DOWNLOAD'],
    ['C:\\KrellVD', true, false, 'NEEDS_EXTRACT'],
    ['C:\\KrellVD', true, true, 'READY'],
    ['C:\\KrellVD', false, true, 'READY'],
  ])('folder %j, zip %j, exe %j -> %s', (folder, zip, exe, stage) => {
    expect(buildGameState(folder, zip, exe, null).stage).toBe(stage)
  })

  it('writes its notes in order and names the zip in the folder', () => {
    expect(buildGameState('C:\\KrellVD', false, false, null, ['extra'])).toEqual({
      storageRoot: 'C:\\KrellVD',
      baseDir: 'C:\\KrellVD',
      zipPath: 'C:\\KrellVD\\valdrune.zip',
      zipExists: false,
      exePath: null,
      exeExists: false,
      stage: 'NEEDS_DOWNLOAD',
      notes: ['StorageLocation: C:\\KrellVD', 'BaseDir (fixo): C:\\KrellVD', 'Executável procurado em 3 locais.', 'extra'],
      zipSize: 0,
    })
    expect(buildGameState(null, false, false, null).notes).toEqual([])
  })
})

describe('loadState', () => {
  it('on a fresh profile stores the default folder and asks the back end about it', async () => {
    folderHolds()
    const state = await gameManager.loadState()
    expect(localStorage.getItem('orrinlauncher:valdrune:storageLocation')).toBe('C:\\KrellVD')
    expect(callsOf('check_game_files')).toEqual([{ basePath: 'C:\\KrellVD' }])
    expect(state).toMatchObject({ stage: 'NEEDS_DOWNLOAD', storageRoot: 'C:\\KrellVD', zipExists: false, exeExists: false })
    expect(state.notes.at(-1)).toBe('Verificação concluída.')
    expect(state).not.toHaveProperty('updateInfo')
    expect(callsOf('check_game_update')).toEqual([])
  })

  // Also an install whose extraction has not completed: the probe finds no executable there, so
  // the install comes first and no update is looked for.
  it('keeps the zip size of a folder with the package only, asking for no update', async () => {
    folderHolds({ zip: true, zipSize: 1234 })
    expect(await gameManager.loadState()).toMatchObject({ stage: 'NEEDS_EXTRACT', zipSize: 1234 })
    expect(callsOf('check_game_update')).toEqual([])
  })

  it('falls back to an empty folder when the probe fails', async () => {
    shell.commands.check_game_files = () => { throw new Error('Erro ao ler pasta') }
    const state = await gameManager.loadState()
    expect(state).toMatchObject({ stage: 'NEEDS_DOWNLOAD', zipPath: 'C:\\KrellVD\\valdrune.zip', zipSize: 0 })
    expect(out.texts('error')).toContain('❌ Erro ao verificar arquivos:')
  })

  it('checks updates of an installed game and flags each new remote id once per session', async () => {
    folderHolds({ exe: true })
    backendUpdates({ localId: 3, remoteId: 7, hasUpdate: true, latestName: 'Patch 7', pendingCount: 2, totalSize: 99 })

    const first = await gameManager.loadState(LIST)
    expect(callsOf('check_game_update')).toEqual([{ gameId: 'valdrune', manifestUrl: LIST }])
    expect(first).toMatchObject({ stage: 'NEEDS_UPDATE', updateAvailable: true, shouldPromptUpdate: true })
    expect(first.updateInfo).toEqual({ localId: 3, remoteId: 7, hasUpdate: true, latestName: 'Patch 7', pendingCount: 2, totalSize: 99 })
    expect(sessionStorage.getItem('orrinlauncher:valdrune:promptedUpdateId')).toBe('7')

    const again = await gameManager.loadState(LIST)
    expect(again.stage).toBe('NEEDS_UPDATE')
    expect(again).not.toHaveProperty('shouldPromptUpdate')

    backendUpdates({ localId: 3, remoteId: 8, hasUpdate: true })
    expect((await gameManager.loadState(LIST)).shouldPromptUpdate).toBe(true)

    await gameManager.chooseLocationManual('C:\\KrellVD', LIST)
    expect(sessionStorage.getItem('orrinlauncher:valdrune:promptedUpdateId')).toBe('8')
    expect((await gameManager.loadState(LIST)).shouldPromptUpdate).toBeUndefined()
  })

  it('stays READY without pending updates', async () => {
    folderHolds({ exe: true })
    backendUpdates({ localId: 7, remoteId: 7, hasUpdate: false })
    const state = await gameManager.loadState()
    expect(state.stage).toBe('READY')
    expect(state.updateInfo.hasUpdate).toBe(false)
    expect(state).not.toHaveProperty('updateAvailable')
  })
})

describe('checkUpdate', () => {
  beforeEach(() => localStorage.setItem('orrinlauncher:valdrune:localVersion', '4'))

  it.each([
    ['a full answer as it is',
      { localId: 4, remoteId: 9, hasUpdate: true, latestName: 'N', pendingCount: 2, totalSize: 10 },
      { localId: 4, remoteId: 9, hasUpdate: true, latestName: 'N', pendingCount: 2, totalSize: 10 }],
    ['the gap as pendingCount when it is missing',
      { remoteId: 9, hasUpdate: true },
      { localId: 4, remoteId: 9, hasUpdate: true, latestName: '', pendingCount: 5, totalSize: 0 }],
    ['no pending count without an update',
      { remoteId: 9, hasUpdate: false },
      { localId: 4, remoteId: 9, hasUpdate: false, latestName: '', pendingCount: 0, totalSize: 0 }],
    ['a remote id that is no number as 0',
      { remoteId: 'x', hasUpdate: 1, localId: 0 },
      { localId: 0, remoteId: 0, hasUpdate: true, latestName: '', pendingCount: 0, totalSize: 0 }],
  ])('normalises %s', async (_, answer, expected) => {
    backendUpdates(answer)
    expect(await gameManager.checkUpdate(LIST)).toEqual(expected)
    expect(shell.requests).toEqual([])
  })

  it.each([
    ['two entries without names or sizes', 5, [{ id: 5 }, { id: 7 }],
      { localId: 5, remoteId: 7, hasUpdate: true, latestName: 'Update 7', pendingCount: 1, totalSize: 0 }],
    ['an object with updates, titles, names and sizes', 1,
      { updates: [{ id: '2', name: 'dois', size: '10' }, { id: 3, title: 'três', name: 'x', size: 5 }, { id: 1, size: 'big' }] },
      { localId: 1, remoteId: 3, hasUpdate: true, latestName: 'três', pendingCount: 2, totalSize: 15 }],
    ['the first of equal highest ids', 0, [{ id: 4, name: 'a' }, { id: 4, name: 'b' }],
      { localId: 0, remoteId: 4, hasUpdate: true, latestName: 'a', pendingCount: 2, totalSize: 0 }],
    ['an up-to-date list', 9, [{ id: 9 }, null, { id: 'x' }],
      { localId: 9, remoteId: 9, hasUpdate: false, latestName: 'Update 9', pendingCount: 0, totalSize: 0 }],
    ['an object without updates', 2, { nothing: true },
      { localId: 2, remoteId: 0, hasUpdate: false, latestName: '', pendingCount: 0, totalSize: 0 }],
  ])('reads the list itself when the back end fails: %s', async (_, local, body, expected) => {
    localStorage.setItem('orrinlauncher:valdrune:localVersion', String(local))
    backendUpdateFails()
    shell.routes.set(LIST, { body })
    expect(await gameManager.checkUpdate(LIST)).toEqual(expected)
    expect(shell.requests).toEqual([{ url: LIST, method: 'GET', headers: [] }])
    expect(out.lines).toEqual([])
  })

  it.each([
    ['an unreachable list', () => {}],
    ['a list that is not ok', () => shell.routes.set(LIST, { status: 404, body: 'no' })],
    ['a list that is not JSON', () => shell.routes.set(LIST, { body: '<html>' })],
    ['updates that are no list', () => shell.routes.set(LIST, { body: { updates: 'x' } })],
  ])('never fails: %s gives the last-resort result', async (_, arrange) => {
    arrange()
    expect(await gameManager.checkUpdate(LIST)).toEqual({ localId: 4, remoteId: 0, hasUpdate: false, pendingCount: 0, totalSize: 0 })
    expect(out.texts('error')).toEqual(['Erro checkUpdate manual:'])
  })

  it('reads the default list when no URL is given', async () => {
    backendUpdates({ remoteId: 0 })
    await gameManager.checkUpdate()
    expect(callsOf('check_game_update')).toEqual([{ gameId: 'valdrune', manifestUrl: endpoints.gameUpdates }])
  })
})

describe('migrateLegacyUrl', () => {
  const legacy = hosts.legacy
  const maker = hosts.maker
  it.each([
    ['', ''],
    ['https://elsewhere.example/launcher/updates.php', 'https://elsewhere.example/launcher/updates.php'],
    [`http://${maker}/launcher/updates.php`, endpoints.base + '/updates.php'],
    [`https://${maker}/launcher/updates.php`, endpoints.base + '/updates.php'],
    [`http://${maker}/updates/updates.php`, `http://${maker}/updates/updates.php`],
    [`https://${legacy}/launcher/updates.php`, endpoints.base + '/updates.php'],
    [`http://${legacy}/launcher/x.php?h=${legacy}`, endpoints.base + `/x.php?h=${maker}`],
    [`http://${legacy}/other/updates.php`, `http://${maker}/other/updates.php`],
  ])('%j -> %j', (url, expected) => {
    expect(migrateLegacyUrl(url)).toBe(expected)
  })
})

describe('applyUpdate', () => {
  it('sends the migrated list URL and keeps the applied id', async () => {
    shell.commands.game_action = () => ({ status: 'updated', localId: 12 })
    await gameManager.applyUpdate(`http://${hosts.maker}/launcher/updates.php`)
    expect(callsOf('game_action')).toEqual([{
      gameId: 'valdrune', action: 'update',
      payload: { storageLocation: 'C:\\KrellVD', manifestUrl: endpoints.base + '/updates.php' },
    }])
    expect(localStorage.getItem('orrinlauncher:valdrune:localVersion')).toBe('12')
  })

  it.each([
    ['localId 0', () => ({ status: 'up_to_date', localId: 0 })],
    ['a missing command (null)', undefined],
  ])('keeps the stored version on %s and still shows the closing records, paced', async (_, body) => {
    vi.useFakeTimers()
    localStorage.setItem('orrinlauncher:valdrune:localVersion', '5')
    if (body) shell.commands.game_action = body
    const records = []
    let done = false
    gameManager.applyUpdate(LIST, (r) => records.push(r)).then(() => { done = true })

    await vi.advanceTimersByTimeAsync(0)
    expect(records.map((r) => r.stage)).toEqual(['downloading', 'verifying'])
    await vi.advanceTimersByTimeAsync(449)
    expect(records).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(records.map((r) => r.stage)).toEqual(['downloading', 'verifying', 'validating'])
    await vi.advanceTimersByTimeAsync(450)
    expect(records).toHaveLength(4)
    await vi.advanceTimersByTimeAsync(349)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(done).toBe(true)

    expect(records).toEqual([
      { stage: 'downloading', downloaded: 0, total: 1, progress: 0, speed: 0, etaSeconds: 0, statusText: 'BAIXANDO ATUALIZACAO...' },
      { stage: 'verifying', fileName: 'Verificando...', statusText: 'VERIFICANDO INTEGRIDADE...', progress: 100, downloaded: 1, total: 1, speed: 0, etaSeconds: 0 },
      { stage: 'validating', fileName: 'Validando...', statusText: 'VALIDANDO ATUALIZACAO...', progress: 100, downloaded: 1, total: 1, speed: 0, etaSeconds: 0 },
      { stage: 'applied', fileName: 'Atualizacao aplicada', statusText: 'ATUALIZACAO APLICADA.', progress: 100, downloaded: 1, total: 1, speed: 0, etaSeconds: 0 },
    ])
    expect(localStorage.getItem('orrinlauncher:valdrune:localVersion')).toBe('5')
  })

  it.each([
    'caminho inválido',
    // an update file that the server does not have: a failure, not a missing command
    'Erro HTTP: 404 Not Found for http://127.0.0.1:8780/updates/files/patch_001.txt',
  ])('hands the failure %j on before any closing record, keeping the stored version', async (text) => {
    localStorage.setItem('orrinlauncher:valdrune:localVersion', '5')
    shell.commands.game_action = () => { throw text }
    const records = []
    await expect(gameManager.applyUpdate(LIST, (r) => records.push(r))).rejects.toBe(text)
    expect(records.map((r) => r.stage)).toEqual(['downloading'])
    expect(localStorage.getItem('orrinlauncher:valdrune:localVersion')).toBe('5')
  })

  it('waits for nothing without a callback', async () => {
    vi.useFakeTimers()
    shell.commands.game_action = () => ({ localId: 3 })
    let done = false
    gameManager.applyUpdate(LIST).then(() => { done = true })
    await vi.advanceTimersByTimeAsync(0)
    expect(done).toBe(true)
  })
})

describe('extract', () => {
  it('sizes the zip, reports start and end, and passes the size to the back end', async () => {
    shell.commands.get_file_size = () => ({ path: 'C:\\KrellVD\\valdrune.zip', size: 500, is_file: true, is_dir: false })
    shell.commands.extract_game_files = () => null
    const records = []
    await gameManager.extract((r) => records.push(r))
    expect(callsOf('get_file_size')).toEqual([{ path: 'C:\\KrellVD\\valdrune.zip' }])
    expect(callsOf('extract_game_files')).toEqual([{ storageLocation: 'C:\\KrellVD', reportProgress: true, zipSize: 500 }])
    expect(records).toEqual([
      { stage: 'extracting', progress: 0, downloaded: 0, total: 500, statusText: 'PREPARANDO EXTRAÇÃO...', etaSeconds: 0 },
      { stage: 'finished', progress: 100, downloaded: 500, total: 500, statusText: 'EXTRAÇÃO CONCLUÍDA' },
    ])
  })

  it('goes on with size 0 and a first total of 100 when the size cannot be read', async () => {
    shell.commands.get_file_size = () => { throw new Error('Erro ao ler metadados') }
    shell.commands.extract_game_files = () => null
    const records = []
    await gameManager.extract((r) => records.push(r))
    expect(records[0]).toMatchObject({ stage: 'extracting', total: 100 })
    expect(callsOf('extract_game_files')[0].zipSize).toBe(0)
    expect(out.lines.filter(([level]) => level === 'warn')).toHaveLength(1)
  })

  it.each([
    ['Cancelado', 'Extração cancelada pelo usuário', '⚠️ Extração cancelada pelo usuário (Backend).'],
    ['Erro ao abrir zip: CRC', 'Erro ao abrir zip: CRC', '❌ Erro durante extração:'],
  ])('turns the back end error %j into %j', async (backendError, raised, line) => {
    shell.commands.get_file_size = () => ({ size: 1 })
    shell.commands.extract_game_files = () => { throw new Error(backendError) }
    const records = []
    await expect(gameManager.extract((r) => records.push(r))).rejects.toThrow(raised)
    expect(out.lines.map(([, text]) => text)).toContain(line)
    expect(records.map((r) => r.stage)).toEqual(['extracting'])
  })
})

describe('downloads and the game start', () => {
  it('starts the full-client download with the folder, URL and size', async () => {
    shell.commands.game_action = () => ({ status: 'ok' })
    const records = []
    await gameManager.downloadClient('http://mirror.example/element.zip', 2048, (r) => records.push(r))
    expect(records).toEqual([{ stage: 'downloading', downloaded: 0, total: 2048, progress: 0, speed: 0, etaSeconds: 0 }])
    expect(callsOf('game_action')).toEqual([{
      gameId: 'valdrune', action: 'download',
      payload: { storageLocation: 'C:\\KrellVD', url: 'http://mirror.example/element.zip', fileSize: 2048 },
    }])
  })

  it('logs and hands on a refused download', async () => {
    shell.commands.game_action = () => { throw new Error('Erro: url inválida') }
    await expect(gameManager.downloadClient('x', 1)).rejects.toThrow('url inválida')
    expect(out.texts('error')).toContain('❌ Erro no download do cliente:')
  })

  it('launches with the folder', async () => {
    shell.commands.game_action = () => ({ status: 'ok' })
    localStorage.setItem('orrinlauncher:valdrune:storageLocation', 'D:\\Jogos')
    await gameManager.launch()
    expect(callsOf('game_action')).toEqual([{ gameId: 'valdrune', action: 'launch', payload: { storageLocation: 'D:\\Jogos' } }])
  })

  it.each([
    ['syncDownloadState', 'get_active_download'],
    ['loadSavedDownload', 'load_download_state'],
  ])('%s answers the record, null for none, and null on any error', async (op, command) => {
    shell.commands[command] = () => ({ id: 'sync', gameId: 'valdrune' })
    expect(await gameManager[op]()).toEqual({ id: 'sync', gameId: 'valdrune' })
    shell.commands[command] = () => null
    expect(await gameManager[op]()).toBeNull()
    shell.commands[command] = () => { throw new Error('x') }
    expect(await gameManager[op]()).toBeNull()
  })
})

describe('pause, resume and cancel', () => {
  it('cancels the extraction first, then the download', async () => {
    shell.commands.cancel_extraction = () => null
    shell.commands.cancel_download = () => null
    await gameManager.cancelDownload()
    expect(shell.calls.map((c) => c.cmd)).toEqual(['cancel_extraction', 'cancel_download'])
  })

  it('skips the download cancel when the extraction cancel fails, and hands the failure on', async () => {
    shell.commands.cancel_download = () => null
    await expect(gameManager.cancelDownload()).rejects.toThrow('cancel_extraction not found')
    expect(callsOf('cancel_download')).toEqual([])
  })

  it.each([
    ['pauseDownload', 'pause_download'],
    ['resumeDownload', 'resume_download'],
  ])('%s hands failures to the caller', async (op, command) => {
    await expect(gameManager[op]()).rejects.toThrow(command)
    shell.commands[command] = () => null
    await expect(gameManager[op]()).resolves.toBeUndefined()
  })
})

describe('clean-up in the game folder', () => {
  beforeEach(async () => {
    resetShell() // a shell whose home is elsewhere: its folders are fixed while it runs
    shell.home = '/home/player'
    await initPlatformPaths()
  })

  it('deletes the zip when present and nothing else', async () => {
    putFile('/home/player/KrellVD/valdrune.zip', 'zip')
    putFile('/home/player/KrellVD/element/a.bin', 'a')
    await gameManager.deleteElementZip()
    expect([...shell.files.keys()]).toEqual(['/home/player/KrellVD/element/a.bin'])
    expect(out.texts('log')).toEqual(['🗑️ Removendo zip corrompido/incompleto: /home/player/KrellVD/valdrune.zip', '✅ Zip deletado.'])
  })

  it('deletes the element folder with all its content', async () => {
    putFile('/home/player/KrellVD/element/sub/a.bin', 'a')
    putFile('/home/player/KrellVD/valdrune.zip', 'zip')
    await gameManager.deleteElementFolder()
    expect([...shell.files.keys()]).toEqual(['/home/player/KrellVD/valdrune.zip'])
    expect(shell.dirs.has('/home/player/KrellVD/element')).toBe(false)
  })

  it('does nothing for missing files and never fails', async () => {
    await gameManager.deleteElementZip()
    await gameManager.deleteElementFolder()
    shell.failFiles = true
    await expect(gameManager.deleteElementZip()).resolves.toBeUndefined()
    await expect(gameManager.deleteElementFolder()).resolves.toBeUndefined()
    expect(out.texts('error')).toEqual(['❌ Erro ao deletar zip:', '❌ Erro ao deletar pasta element:'])
  })
})

describe('chooseLocationManual', () => {
  it.each([
    ['D:', 'D:\\'],
    ['  e  ', 'E:\\'.replace('E', 'e')],
    [' C:\\Jogos\\KrellVD\\ ', 'C:\\Jogos\\KrellVD'],
    ['/home/player/jogos/', '/home/player/jogos'],
  ])('stores %j as %j, forgets the prompted update and checks the new folder', async (text, stored) => {
    folderHolds()
    sessionStorage.setItem('orrinlauncher:valdrune:promptedUpdateId', '7')
    const state = await gameManager.chooseLocationManual(text)
    expect(localStorage.getItem('orrinlauncher:valdrune:storageLocation')).toBe(stored)
    expect(sessionStorage.getItem('orrinlauncher:valdrune:promptedUpdateId')).toBeNull()
    expect(callsOf('check_game_files')).toEqual([{ basePath: stored }])
    expect(state.storageRoot).toBe(stored)
  })
})

describe('resetUpdateHistory', () => {
  afterEach(() => jsdom.reconfigure({ url: 'http://localhost:3000/' }))

  function arrangeHistory() {
    localStorage.setItem('orrinlauncher:valdrune:localVersion', '8')
    localStorage.setItem('orrinlauncher:valdrune:settings:appliedUpdateIds', '[1,2]')
    sessionStorage.setItem('orrinlauncher:valdrune:promptedUpdateId', '8')
    shell.commands.reset_update_history = () => null
    shell.commands.restart_launcher = () => null
  }

  it.each([
    ['http://localhost:3000/', []],
    ['http://tessaly.localhost/index.html', []],
    ['http://tessaly.example/index.html', [{}]],
  ])('forgets the applied updates and on %s restarts %j times', async (url, restarts) => {
    jsdom.reconfigure({ url })
    arrangeHistory()
    await gameManager.resetUpdateHistory()
    expect(localStorage.getItem('orrinlauncher:valdrune:localVersion')).toBe('0')
    expect(localStorage.getItem('orrinlauncher:valdrune:settings:appliedUpdateIds')).toBeNull()
    expect(sessionStorage.getItem('orrinlauncher:valdrune:promptedUpdateId')).toBeNull()
    expect(callsOf('reset_update_history')).toEqual([{ gameId: 'valdrune' }])
    expect(callsOf('restart_launcher')).toEqual(restarts)
  })
})
