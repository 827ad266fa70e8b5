// The games this page knows, each with the loader of its panel.

export const GAME_ID = 'valdrune'

export const gameRegistry = Object.freeze([
  Object.freeze({ id: GAME_ID, title: 'Valdrune Online', panel: () => import('../components/ValdrunePanel.vue') }),
])

export function findGame(id) {
  return gameRegistry.find((game) => game.id === id) ?? null
}

function notInstalled(id, name) {
  return { id, name, remoteVersion: '0.0.0', installedVersion: null, status: 'NOT_INSTALLED' }
}

export function defaultGameList() {
  return gameRegistry.map((game) => notInstalled(game.id, game.title))
}

export function defaultGameStatus(id) {
  const game = findGame(id)
  return game ? notInstalled(game.id, game.title) : notInstalled(id, id)
}
