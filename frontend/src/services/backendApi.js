// Wrappers of the back-end commands that the page may call outside the shell too: each answers a
// default instead of failing when the shell or the command is missing.
import { invoke } from '../shell/bridge.js'
import { SHELL_ABSENT, SHELL_ABSENT_OPENING, isShellPresent } from './environment.js'
import { defaultGameList, defaultGameStatus } from './gameRegistry.js'

export function errorText(err) {
  return String(err?.message || err)
}

// Only the bridge's own answers to a name it does not route: a command's failure may well say "not
// found" too (an update file answering "404 Not Found"), and that is a failure to show.
const MISSING_COMMAND = [/^Command \S+ not found$/, /^plugin \S+ not found$/]

export function isMissingCommand(err) {
  const text = errorText(err)
  return MISSING_COMMAND.some((pattern) => pattern.test(text))
}

export async function invokeGuarded(command, args = {}) {
  if (!isShellPresent()) throw new Error(SHELL_ABSENT)
  return invoke(command, args)
}

// For the commands whose failure only matters when it is something else than a missing command.
async function quietly(label, command, args) {
  try {
    await invokeGuarded(command, args)
  } catch (err) {
    if (!isMissingCommand(err)) console.error(label, err)
  }
}

async function listGames() {
  try {
    const games = await invokeGuarded('list_games')
    return Array.isArray(games) && games.length > 0 ? games : defaultGameList()
  } catch (err) {
    console.error('listGames backend error:', err)
    return defaultGameList()
  }
}

async function getGameStatus(gameId) {
  try {
    return await invokeGuarded('get_game_status', { gameId })
  } catch (err) {
    console.error('getGameStatus backend error:', err)
    return defaultGameStatus(gameId)
  }
}

async function gameAction(gameId, action, payload) {
  try {
    return await invokeGuarded('game_action', { gameId, action, payload })
  } catch (err) {
    console.error('gameAction backend error:', err)
    if (isMissingCommand(err) || errorText(err).includes(SHELL_ABSENT_OPENING)) return null
    throw err
  }
}

export const backendApi = Object.freeze({
  listGames,
  getGameStatus,
  gameAction,
  syncResources: () => quietly('syncResources backend error:', 'sync_launcher_resources'),
  installOrUpdate: (gameId) => quietly('installOrUpdate backend error:', 'install_or_update_game', { gameId }),
  launchGame: (gameId) => quietly('launchGame backend error:', 'launch_game', { gameId }),
  resetUpdateHistory: (gameId) => quietly('resetUpdateHistory backend error:', 'reset_update_history', { gameId }),
  restartLauncher: () => quietly('restartLauncher backend error:', 'restart_launcher'),
})
