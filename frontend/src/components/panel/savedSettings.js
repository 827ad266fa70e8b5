// The panel's three saved choices in the page's local storage.
import { storageKeys } from '../../services/storage.js'

export function readSavedSettings(storage = window.localStorage) {
  return {
    // Only the exact text counts: "CUSTOM" is the fixed server.
    updateServer: storage.getItem(storageKeys.updateServer) === 'custom' ? 'custom' : 'fixed',
    customUpdateBase: storage.getItem(storageKeys.customUpdateBase) ?? '',
    selectedPatchUrl: storage.getItem(storageKeys.selectedPatchUrl) ?? '',
  }
}

/** name: updateServer, customUpdateBase or selectedPatchUrl */
export function saveSetting(name, value, storage = window.localStorage) {
  storage.setItem(storageKeys[name], value)
}

export function readMuted(storage = window.localStorage) {
  return storage.getItem(storageKeys.muted) === 'true'
}

export function saveMuted(muted, storage = window.localStorage) {
  storage.setItem(storageKeys.muted, muted ? 'true' : 'false')
}
