// Files, limited by the shell's path scope: a path outside it fails with "forbidden path: …".
import { invoke } from './bridge.js'
import { bodyBytes, toBase64 } from './bytes.js'

export const exists = (path) => invoke('plugin:fs|exists', { path })
export const mkdir = (path, { recursive = false } = {}) => invoke('plugin:fs|mkdir', { path, recursive })
// Replaces the whole file; when the write fails the old file stays as it was.
export const writeFile = (path, bytes) => invoke('plugin:fs|write_file', { path, data: toBase64(bodyBytes(bytes) ?? new Uint8Array()) })
export const readTextFile = (path) => invoke('plugin:fs|read_text_file', { path })
// A link is removed itself, never what it points to.
export const remove = (path, { recursive = false } = {}) => invoke('plugin:fs|remove', { path, recursive })
