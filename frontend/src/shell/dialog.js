// Native dialogs. Loaded on demand (import('…/dialog.js')), so the build gives it a chunk of its own.
import { invoke } from './bridge.js'

// Resolves with the chosen path, a list of paths (multiple), or null when the player cancels.
export function open({ directory = false, multiple = false, title } = {}) {
  const options = { directory, multiple }
  if (title !== undefined) options.title = title
  return invoke('plugin:dialog|open', { options })
}
