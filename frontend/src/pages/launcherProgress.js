import { listen } from '../shell/bridge.js'

/** Subscribes to "launcher://progress" from any sender; resolves to the function that ends it. */
export function onLauncherProgress(handler) {
  return listen('launcher://progress', (event) => handler(event?.payload))
}
