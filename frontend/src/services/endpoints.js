// The maker's server URLs, all derived from the one build setting of the update base.

function trimOneSlash(text) {
  return text.endsWith('/') ? text.slice(0, -1) : text
}

export function buildEndpoints(updateBase) {
  const base = trimOneSlash(updateBase)
  return Object.freeze({
    base,
    updateBase,
    valdruneFiles: base + '/valdrune/files',
    assetsBase: base + '/assets',
    manifest: base + '/assets.js',
    gameUpdates: base + '/updates.php',
    news: base + '/news.php',
    gameNews: base + '/news.php',
    gamePatchList: base + '/patcher.php',
    gameDependencies: base + '/dependencies.php',
  })
}

export const endpoints = buildEndpoints(__UPDATE_BASE__)

// Hosts for rewriting update-list URLs saved by older launchers: the maker's own host (with its
// port, as the URLs carry it) and the host of an older default base.
export const hosts = Object.freeze({
  maker: new URL(__UPDATE_BASE__).host,
  legacy: __LEGACY_HOST__,
})
