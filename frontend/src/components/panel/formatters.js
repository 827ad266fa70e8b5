// Texts of the progress dock's figures: sizes in binary megabytes, speeds in decimal megabits.

const MIB = 1024 * 1024

export function formatSize(bytes) {
  const b = Number(bytes)
  if (bytes == null || !b) return '0.00 MB'
  const m = b / MIB
  // The unit switches on the unrounded value, so 1,073,741,823 bytes read "1024.00 MB".
  return m >= 1024 ? `${(m / 1024).toFixed(2)} GB` : `${m.toFixed(2)} MB`
}

export function formatSpeed(bytesPerSecond) {
  const b = Number(bytesPerSecond)
  if (bytesPerSecond == null || !(b > 0)) return '0.0 Mbps'
  return `${((b * 8) / 1000000).toFixed(1)} Mbps`
}

const pad2 = (n) => String(n).padStart(2, '0')

export function formatEta(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || !(seconds > 0)) return '--:--:--'
  const s = Math.floor(seconds)
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`
}

export function clampPercent(x) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return 0
  return Math.min(100, Math.max(0, x))
}

export function percentOf(done, total, fallback) {
  const t = Number(total ?? 0) || 0
  if (t > 0) return clampPercent(((Number(done ?? 0) || 0) / t) * 100)
  if (fallback != null) return clampPercent(Number(fallback))
  return 0
}
