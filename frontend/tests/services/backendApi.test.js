import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'

const { shell, resetShell, removeShell, callsOf } = await import('../support/fakeShell.js')
const { backendApi, isMissingCommand, invokeGuarded } = await import('../../src/services/backendApi.js')
const { defaultGameList, defaultGameStatus } = await import('../../src/services/gameRegistry.js')

let errors
beforeEach(() => {
  resetShell()
  errors = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const logged = () => errors.mock.calls.map((call) => call[0])

describe('isMissingCommand', () => {
  it.each([
    // the bridge's own answers to a name it cannot route
    [new Error('Command check_game_files not found'), true],
    ['Command foo not found', true],
    ['Command plugin:fs|nope not found', true],
    ['plugin nope not found', true],
    [{ message: 'Command x not found' }, true],
    // a command's own failures, whatever words they use
    ['Erro HTTP: 404 Not Found for http://127.0.0.1:8780/updates/files/patch_001.txt', false],
    [new Error('Resource NOT FOUND'), false],
    [new Error('file Not Found on disk'), false],
    [new Error('Unknown Command'), false],
    ['Command x not found for y', false],
    ['Erro: Command x not found', false],
    ['Command x not found\nmore', false],
    ['command x failed', false],
    ['command plugin:fs|exists not allowed', false],
    [new Error('Erro ao baixar: timeout'), false],
    ['', false],
  ])('%j -> %j', (err, expected) => {
    expect(isMissingCommand(err)).toBe(expected)
  })
})

describe('outside the application shell', () => {
  beforeEach(removeShell)

  it('calls nothing and fails with the shell-absent error', async () => {
    await expect(invokeGuarded('list_games')).rejects.toThrow(/^Tessaly Shell não detectado/)
    expect(shell.calls).toEqual([])
  })

  it('answers the defaults, logging the shell-absent error', async () => {
    expect(await backendApi.listGames()).toEqual(defaultGameList())
    expect(await backendApi.getGameStatus('valdrune')).toEqual({
      id: 'valdrune', name: 'Valdrune Online', remoteVersion: '0.0.0', installedVersion: null, status: 'NOT_INSTALLED',
    })
    expect(await backendApi.gameAction('valdrune', 'launch', {})).toBeNull()
    await backendApi.syncResources()
    await backendApi.restartLauncher()
    expect(logged()).toEqual([
      'listGames backend error:', 'getGameStatus backend error:', 'gameAction backend error:',
      'syncResources backend error:', 'restartLauncher backend error:',
    ])
    expect(errors.mock.calls[2][1].message).toMatch(/^Tessaly Shell não detectado/)
  })
})

describe('inside the shell', () => {
  it('passes the arguments as one object with the exact keys', async () => {
    shell.commands.game_action = () => ({ status: 'ok' })
    shell.commands.get_game_status = () => 'unknown'
    shell.commands.reset_update_history = () => null
    expect(await backendApi.gameAction('valdrune', 'download', { url: 'u', fileSize: 5 })).toEqual({ status: 'ok' })
    expect(await backendApi.getGameStatus('valdrune')).toBe('unknown')
    await backendApi.resetUpdateHistory('valdrune')
    expect(shell.calls).toEqual([
      { cmd: 'game_action', args: { gameId: 'valdrune', action: 'download', payload: { url: 'u', fileSize: 5 } } },
      { cmd: 'get_game_status', args: { gameId: 'valdrune' } },
      { cmd: 'reset_update_history', args: { gameId: 'valdrune' } },
    ])
    expect(errors).not.toHaveBeenCalled()
  })

  it.each([
    [[{ id: 'x', name: 'X' }], [{ id: 'x', name: 'X' }]],
    [[], defaultGameList()],
    ['unknown', defaultGameList()],
    [null, defaultGameList()],
  ])('listGames answers %j as %j', async (answer, expected) => {
    shell.commands.list_games = () => answer
    expect(await backendApi.listGames()).toEqual(expected)
  })

  it('gives an unknown id its own name in the default status', () => {
    expect(defaultGameStatus('outro')).toEqual({
      id: 'outro', name: 'outro', remoteVersion: '0.0.0', installedVersion: null, status: 'NOT_INSTALLED',
    })
  })

  it('turns a missing game_action into null but hands every other failure on', async () => {
    expect(await backendApi.gameAction('valdrune', 'launch', {})).toBeNull()
    shell.commands.game_action = () => { throw new Error('Erro ao iniciar o jogo: acesso negado') }
    await expect(backendApi.gameAction('valdrune', 'launch', {})).rejects.toThrow('acesso negado')
    const notFound = 'Erro HTTP: 404 Not Found for http://127.0.0.1:8780/updates/files/patch_001.txt'
    shell.commands.game_action = () => { throw notFound }
    await expect(backendApi.gameAction('valdrune', 'update', {})).rejects.toBe(notFound)
    expect(logged()).toEqual(['gameAction backend error:', 'gameAction backend error:', 'gameAction backend error:'])
  })

  it.each([
    ['syncResources', [], 'sync_launcher_resources'],
    ['installOrUpdate', ['valdrune'], 'install_or_update_game'],
    ['launchGame', ['valdrune'], 'launch_game'],
    ['resetUpdateHistory', ['valdrune'], 'reset_update_history'],
    ['restartLauncher', [], 'restart_launcher'],
  ])('%s is silent about a missing command and logs any other failure', async (wrapper, args, command) => {
    expect(await backendApi[wrapper](...args)).toBeUndefined()
    expect(errors).not.toHaveBeenCalled()
    shell.commands[command] = () => { throw new Error('disk on fire') }
    expect(await backendApi[wrapper](...args)).toBeUndefined()
    expect(logged()).toEqual([wrapper + ' backend error:'])
    expect(callsOf(command)).toHaveLength(2)
  })
})
