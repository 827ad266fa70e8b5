// Every key the page keeps in the web view's storage, with the accessors that give each its
// default. Values are texts, as web storage holds them.
import { defaultStorageRoot } from './platformPaths.js'

const PREFIX = 'orrinlauncher:valdrune:'
const SETTINGS = PREFIX + 'settings:'

export const storageKeys = Object.freeze({
  storageLocation: PREFIX + 'storageLocation',
  localVersion: PREFIX + 'localVersion',
  appliedUpdateIds: SETTINGS + 'appliedUpdateIds',
  updateServer: SETTINGS + 'updateServer',
  customUpdateBase: SETTINGS + 'customUpdateBase',
  selectedPatchUrl: SETTINGS + 'selectedPatchUrl',
  muted: 'tessaly_launcher_muted',
  promptedUpdateId: PREFIX + 'promptedUpdateId',
})

export function getStorageLocation() {
  const stored = localStorage.getItem(storageKeys.storageLocation)
  if (stored) return stored
  const folder = defaultStorageRoot()
  localStorage.setItem(storageKeys.storageLocation, folder)
  return folder
}

export function setStorageLocation(folder) {
  localStorage.setItem(storageKeys.storageLocation, folder)
}

// A value that is no number (edited by hand) counts as nothing applied, so updates are offered again.
export function getLocalVersion() {
  const value = Number(localStorage.getItem(storageKeys.localVersion) || 0)
  return Number.isFinite(value) ? value : 0
}

export function setLocalVersion(id) {
  localStorage.setItem(storageKeys.localVersion, String(id))
}

export function forgetAppliedUpdateIds() {
  localStorage.removeItem(storageKeys.appliedUpdateIds)
}

export function getPromptedUpdateId() {
  const stored = sessionStorage.getItem(storageKeys.promptedUpdateId)
  if (!stored) return null
  const value = Number(stored)
  return Number.isFinite(value) ? value : null
}

export function setPromptedUpdateId(id) {
  sessionStorage.setItem(storageKeys.promptedUpdateId, String(id))
}

export function clearPromptedUpdateId() {
  sessionStorage.removeItem(storageKeys.promptedUpdateId)
}
