// The two facts about the player's file system that the page needs when it names game files:
// the separator of its paths and the default installation folder. Windows keeps "\" and
// "C:\KrellVD"; elsewhere the home folder that the shell reports decides.
import { homeDir } from '../shell/path.js'

const WINDOWS = Object.freeze({ separator: '\\', defaultStorageRoot: 'C:\\KrellVD' })

let current = WINDOWS

export function platformFromHome(home) {
  if (typeof home !== 'string' || !home.startsWith('/')) return WINDOWS
  const root = home.length > 1 && home.endsWith('/') ? home.slice(0, -1) : home
  return Object.freeze({ separator: '/', defaultStorageRoot: (root === '/' ? '' : root) + '/KrellVD' })
}

// Called once before the page mounts; outside the shell the Windows form stays.
export async function initPlatformPaths() {
  try {
    current = platformFromHome(await homeDir())
  } catch (err) {
    console.warn('Pasta pessoal indisponível; usando caminhos do Windows:', err)
    current = WINDOWS
  }
  return current
}

export function separator() {
  return current.separator
}

export function defaultStorageRoot() {
  return current.defaultStorageRoot
}
