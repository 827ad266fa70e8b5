import { describe, it, expect, vi, beforeEach } from 'vitest'

const { shell, resetShell } = await import('../support/fakeShell.js')
const { initPlatformPaths } = await import('../../src/services/platformPaths.js')
const storage = await import('../../src/services/storage.js')
const { storageKeys } = storage

beforeEach(() => {
  resetShell()
  localStorage.clear()
  sessionStorage.clear()
})

describe('storage folder', () => {
  it.each([
    ['C:\\Users\\player', 'C:\\KrellVD'],
    ['/home/player', '/home/player/KrellVD'],
  ])('a fresh profile under home %j stores and answers %j', async (home, folder) => {
    shell.home = home
    await initPlatformPaths()
    expect(localStorage.getItem('orrinlauncher:valdrune:storageLocation')).toBeNull()
    expect(storage.getStorageLocation()).toBe(folder)
    expect(localStorage.getItem('orrinlauncher:valdrune:storageLocation')).toBe(folder)
  })

  it('answers the stored folder afterwards, and the default again once it is emptied', () => {
    storage.setStorageLocation('D:\\Jogos')
    expect(storage.getStorageLocation()).toBe('D:\\Jogos')
    storage.setStorageLocation('')
    expect(storage.getStorageLocation()).not.toBe('')
  })
})

describe('local version', () => {
  it.each([
    [null, 0],
    ['', 0],
    ['12', 12],
    ['garbage', 0],
  ])('stored %j reads as %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem('orrinlauncher:valdrune:localVersion', stored)
    expect(storage.getLocalVersion()).toBe(expected)
  })

  it('is written as decimal text', () => {
    storage.setLocalVersion(42)
    expect(localStorage.getItem('orrinlauncher:valdrune:localVersion')).toBe('42')
    expect(storage.getLocalVersion()).toBe(42)
  })
})

describe('prompted update id in the session', () => {
  it.each([
    [null, null],
    ['', null],
    ['7', 7],
    ['abc', null],
    ['Infinity', null],
  ])('stored %j reads as %j', (stored, expected) => {
    if (stored !== null) sessionStorage.setItem('orrinlauncher:valdrune:promptedUpdateId', stored)
    expect(storage.getPromptedUpdateId()).toBe(expected)
  })

  it('lives in session storage, not local storage, and is cleared by clearPromptedUpdateId', () => {
    storage.setPromptedUpdateId(9)
    expect(sessionStorage.getItem('orrinlauncher:valdrune:promptedUpdateId')).toBe('9')
    expect(localStorage.length).toBe(0)
    storage.clearPromptedUpdateId()
    expect(storage.getPromptedUpdateId()).toBeNull()
  })
})

it('keeps every key under its exact name', () => {
  expect(storageKeys).toEqual({
    storageLocation: 'orrinlauncher:valdrune:storageLocation',
    localVersion: 'orrinlauncher:valdrune:localVersion',
    appliedUpdateIds: 'orrinlauncher:valdrune:settings:appliedUpdateIds',
    updateServer: 'orrinlauncher:valdrune:settings:updateServer',
    customUpdateBase: 'orrinlauncher:valdrune:settings:customUpdateBase',
    selectedPatchUrl: 'orrinlauncher:valdrune:settings:selectedPatchUrl',
    muted: 'tessaly_launcher_muted',
    promptedUpdateId: 'orrinlauncher:valdrune:promptedUpdateId',
  })
})
