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

  it.each([
    {
      home: 'C:\\Users\\player',
      zip: ['C:\\KrellVD', 'C:\\KrellVD\\valdrune.zip'],
      exeRoot: 'C:\\KrellVD',
      exes: [
        'C:\\KrellVD\\KrellValdrune.exe',
        'C:\\KrellVD\\element\\KrellValdrune.exe',
        'C:\\KrellVD\\valdrune\\KrellValdrune.exe',
      ],
      element: ['D:\\Jogos', 'D:\\Jogos\\element'],
    },
    // Under a POSIX home the files are named with "/", where the back end looks.
    {
      home: '/home/player',
      zip: ['/home/player/KrellVD', '/home/player/KrellVD/valdrune.zip'],
      exeRoot: '/srv/vd',
      exes: ['/srv/vd/KrellValdrune.exe', '/srv/vd/element/KrellValdrune.exe', '/srv/vd/valdrune/KrellValdrune.exe'],
      element: ['/srv/vd', '/srv/vd/element'],
    },
  ])('names the files with the separator of the home $home', async ({ home, zip, exeRoot, exes, element }) => {
    shell.home = home
    await initPlatformPaths()
    expect(zipPathOf(zip[0])).toBe(zip[1])
    expect(exeCandidates(exeRoot)).toEqual(exes)
    expect(elementFolderOf(element[0])).toBe(element[1])
  })

  it.each([
    ['cannot say where home is', () => { shell.failDirectories = true }],
    ['is absent', removeShell],
  ])('falls back to the Windows form when the shell %s', async (_, breakShell) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.home = '/home/player'
    await initPlatformPaths()
    resetShell() // the next start, with a shell that cannot answer
    breakShell()
    const platform = await initPlatformPaths()
    expect(platform).toEqual({ separator: '\\', defaultStorageRoot: 'C:\\KrellVD' })
    expect(zipPathOf('C:\\KrellVD')).toBe('C:\\KrellVD\\valdrune.zip')
  })
})
