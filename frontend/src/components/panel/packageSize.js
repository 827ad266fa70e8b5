// Expected size of the full-client package and the completeness test of a downloaded zip.

/** 25 GiB: what a full-client download is expected to weigh when its mirror announces no size. */
export const fallbackPackageSize = 25 * 1024 ** 3

const mirrorOf = (mirrors, url) => (mirrors ?? []).find((m) => m.url === url)

export function expectedDownloadSize(mirrors, downloadUrl) {
  const size = Number(mirrorOf(mirrors, downloadUrl)?.size) || 0
  return size > 0 ? size : fallbackPackageSize
}

/**
 * Adjusts the stage of a fresh game state: a zip smaller than its mirror announces is downloaded
 * again, and a ready game with pending updates is offered the update.
 * @returns {{ state: object, warning: string|null }}
 */
export function settleStage(state, mirrors, downloadUrl) {
  const next = { ...state }
  let warning = null
  if (next.zipExists && !next.exeExists) {
    const mirror = mirrorOf(mirrors, downloadUrl) ?? (mirrors ?? [])[0]
    const expected = Number(mirror?.size) || 0
    const zipSize = next.zipSize
    if (expected > 0 && zipSize != null && Number(zipSize) < expected) {
      warning = `[Validacao] ZIP incompleto! Atual: ${zipSize} / Esperado: ${expected}. Forcando download...`
      next.stage = 'NEEDS_DOWNLOAD'
    } else {
      next.stage = 'NEEDS_EXTRACT'
    }
  }
  if (next.stage === 'READY' && next.updateAvailable) next.stage = 'NEEDS_UPDATE'
  return { state: next, warning }
}
