import { describe, it, expect, vi, beforeEach } from 'vitest'

const { shell, resetShell, removeShell } = await import('../support/fakeShell.js')
const { initPlatformPaths, platformFromHome } = await import('../../src/services/platformPaths.js')
const { normalizeRoot, zipPathOf, exeCandidates, elementFolderOf } = await import('../../src/services/pathHelpers.js')

describe('normalizeRoot', () => {
  it.each([
    ['D', 'D:\\'],
    ['D:', 'D:\\'],
    ['D:\\', 'D:\\'],
    ['d:/', 'd:\\'],
    ['  D:\\  ', 'D:\\'],
    ['\tD\n', 'D:\\'],
    ['C:\\Games\\', 'C:\\Games'],
    ['C:\\Games', 'C:\\Games'],
    ['C:\\Games\\\\', 'C:\\Games\\'],
    ['/home/player/jogos/', '/home/player/jogos'],
    ['/home/player/jogos//', '/home/player/jogos/'],
    ['/', '/'],
    ['DD', 'DD'],
    ['1:', '1:'],
    ['', ''],
    ['   ', ''],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeRoot(input)).toBe(expected)
  })
})

describe('platform paths', () => {
  beforeEach(resetShell)

  it.each([
    ['/home/player', '/home/player/KrellVD'],
    ['/home/player/', '/home/player/KrellVD'],
    ['/', '/KrellVD'],
    ['C:\\Users\\player', 'C:\\KrellVD'],
    ['', 'C:\\KrellVD'],
    [null, 'C:\\KrellVD'],
  ])('home %j makes the default folder %j', (home, folder) => {
    expect(platformFromHome(home).defaultStorageRoot).toBe(folder)
  })

  it('keeps the Windows spelling exactly on a Windows home', async () => {
    shell.home = 'C:\\Users\\player'
    await initPlatformPaths()
    expect(zipPathOf('C:\\KrellVD')).toBe('C:\\KrellVD\\valdrune.zip')
    expect(exeCandidates('C:\\KrellVD')).toEqual([
      'C:\\KrellVD\\KrellValdrune.exe',
      'C:\\KrellVD\\element\\KrellValdrune.exe',
      'C:\\KrellVD\\valdrune\\KrellValdrune.exe',
    ])
    expect(elementFolderOf('D:\\Jogos')).toBe('D:\\Jogos\\element')
  })

  it('names the files with "/" under a POSIX home, where the back end looks', async () => {
    shell.home = '/home/player'
    await initPlatformPaths()
    expect(zipPathOf('/home/player/KrellVD')).toBe('/home/player/KrellVD/valdrune.zip')
    expect(exeCandidates('/srv/vd')).toEqual([
      '/srv/vd/KrellValdrune.exe',
      '/srv/vd/element/KrellValdrune.exe',
      '/srv/vd/valdrune/KrellValdrune.exe',
    ])
    expect(elementFolderOf('/srv/vd')).toBe('/srv/vd/element')
  })

  it.each([
    ['cannot say where home is', () => { shell.failDirectories = true }],
    ['is absent', removeShell],
  ])('falls back to the Windows form when the shell %s', async (_, breakShell) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.home = '/home/player'
    await initPlatformPaths()
    breakShell()
    const platform = await initPlatformPaths()
    expect(platform).toEqual({ separator: '\\', defaultStorageRoot: 'C:\\KrellVD' })
    expect(zipPathOf('C:\\KrellVD')).toBe('C:\\KrellVD\\valdrune.zip')
  })
})
