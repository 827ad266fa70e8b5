// The calling window: the page draws its own title bar and asks the shell for these.
import { invoke } from './bridge.js'

export const minimize = () => invoke('plugin:window|minimize')
export const close = () => invoke('plugin:window|close')
// Moves the window with the mouse from the button press that is still held.
export const startDragging = () => invoke('plugin:window|start_dragging')
