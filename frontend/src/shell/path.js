// Base folders and path text operations, done by the shell so they follow its platform's rules.
import { invoke, invokeFixed } from './bridge.js'

// The base folders and the text operations answer the same every time while the shell runs;
// `resolve` depends on the working folder, so it is asked each time.
const directory = (name) => invokeFixed('plugin:path|resolve_directory', { directory: name })

export const appDataDir = () => directory('appData')
export const homeDir = () => directory('home')
export const downloadDir = () => directory('download')
export const tempDir = () => directory('temp')

// An absolute part does not replace the ones before it: a joined name stays inside its folder.
export const join = (...paths) => invokeFixed('plugin:path|join', { paths })
export const resolve = (...paths) => invoke('plugin:path|resolve', { paths })
export const normalize = (path) => invokeFixed('plugin:path|normalize', { path })
export const basename = (path, ext) => invokeFixed('plugin:path|basename', ext === undefined ? { path } : { path, ext })
export const dirname = (path) => invokeFixed('plugin:path|dirname', { path })
export const extname = (path) => invokeFixed('plugin:path|extname', { path })
export const isAbsolute = (path) => invokeFixed('plugin:path|is_absolute', { path })
