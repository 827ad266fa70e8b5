// Base folders and path text operations, done by the shell so they follow its platform's rules.
import { invoke } from './bridge.js'

const directory = (name) => invoke('plugin:path|resolve_directory', { directory: name })

export const appDataDir = () => directory('appData')
export const homeDir = () => directory('home')
export const downloadDir = () => directory('download')
export const tempDir = () => directory('temp')

// An absolute part does not replace the ones before it: a joined name stays inside its folder.
export const join = (...paths) => invoke('plugin:path|join', { paths })
export const resolve = (...paths) => invoke('plugin:path|resolve', { paths })
export const normalize = (path) => invoke('plugin:path|normalize', { path })
export const basename = (path, ext) => invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext })
export const dirname = (path) => invoke('plugin:path|dirname', { path })
export const extname = (path) => invoke('plugin:path|extname', { path })
export const isAbsolute = (path) => invoke('plugin:path|is_absolute', { path })
