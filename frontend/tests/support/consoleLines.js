import { vi } from 'vitest'

// Captures the page console as [level, first argument] pairs, keeping the test output quiet.
export function captureConsole() {
  const lines = []
  for (const level of ['log', 'info', 'warn', 'error']) {
    vi.spyOn(console, level).mockImplementation((first) => lines.push([level, first]))
  }
  return {
    lines,
    texts: (level) => lines.filter(([l]) => l === level).map(([, text]) => text),
    has: (level, text) => lines.some(([l, t]) => l === level && t === text),
  }
}
