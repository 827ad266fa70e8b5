// What the panel offers for each install stage, and when the dock and its controls are shown.

const DOCK_STAGES = new Set(['downloading', 'extracting', 'verifying', 'validating', 'applied', 'paused'])
const CANCEL_STAGES = new Set(['downloading', 'paused', 'extracting'])

// stage of the game folder -> main button label and the action a press runs; a Map, so only these
// four stages are found
const STAGE_ACTIONS = new Map([
  ['READY', { label: 'JOGAR', action: 'launch' }],
  ['NEEDS_DOWNLOAD', { label: 'BAIXAR', action: 'download' }],
  ['NEEDS_EXTRACT', { label: 'INSTALAR', action: 'extract' }],
  ['NEEDS_UPDATE', { label: 'ATUALIZAR', action: 'openUpdate' }],
])
const NO_STATE = { label: 'CONFIGURAR', action: null }

export const showDockFor = (stage, isBusy) => DOCK_STAGES.has(stage) || Boolean(isBusy)
export const canPauseFor = (stage) => stage === 'downloading' || stage === 'paused'
export const showCancelFor = (stage) => CANCEL_STAGES.has(stage)

/** The main button: { label, action, disabled }; action is null when a press does nothing. */
export function mainButton({ gameStage, showDock, canPause, isPaused }) {
  if (showDock) {
    if (canPause) return { label: isPaused ? 'CONTINUAR' : 'PAUSAR', action: 'togglePause', disabled: false }
    return { label: 'AGUARDE', action: null, disabled: true }
  }
  const entry = STAGE_ACTIONS.get(gameStage) ?? NO_STATE
  return { ...entry, disabled: false }
}
