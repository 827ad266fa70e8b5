// The URL under which the web view loads a file of the disk (cached media), through the shell's
// local-file protocol.
import { bridgeFileUrl } from './bridge.js'

export function convertFileSrc(path, protocol = 'asset') {
  const fromBridge = protocol === 'asset' ? bridgeFileUrl(path) : null
  return fromBridge ?? protocol + '://localhost/' + encodeURIComponent(path)
}
