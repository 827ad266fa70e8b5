// Paths inside the storage folder, spelled the way the back end probes them.
import { separator } from './platformPaths.js'

export const ZIP_NAME = 'valdrune.zip'
export const EXE_NAME = 'KrellValdrune.exe'
const EXE_SUBFOLDERS = ['element', 'valdrune']

export function inFolder(folder, ...names) {
  return [folder, ...names].join(separator())
}

export function normalizeRoot(text) {
  const trimmed = String(text ?? '').trim()
  const cut = /[\\/]$/.test(trimmed) ? trimmed.slice(0, -1) : trimmed
  const drive = /^([A-Za-z]):?$/.exec(cut)
  if (drive) return drive[1] + ':\\'
  // The file-system root itself would otherwise become empty and fall back to the default.
  return cut === '' && trimmed !== '' ? trimmed : cut
}

export function zipPathOf(folder) {
  return inFolder(folder, ZIP_NAME)
}

export function exeCandidates(folder) {
  return [inFolder(folder, EXE_NAME), ...EXE_SUBFOLDERS.map((sub) => inFolder(folder, sub, EXE_NAME))]
}

export function elementFolderOf(folder) {
  return inFolder(folder, 'element')
}
