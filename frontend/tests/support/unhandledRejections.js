// Fails the test during which a promise was rejected with nobody to handle it. The page has no one
// to report such a rejection to, so each one is a fault of the code under test.
import { afterAll, afterEach } from 'vitest'

// Taken before any test can fake the timers.
const realSetTimeout = globalThis.setTimeout
const unhandled = []

process.on('unhandledRejection', (reason) => unhandled.push(reason))

async function failOnUnhandled() {
  // Node reports a rejection once the microtasks have run out: one turn of the loop is enough.
  await new Promise((resolve) => realSetTimeout(resolve, 0))
  const found = unhandled.splice(0)
  if (found.length > 0) {
    const texts = found.map((reason) => String(reason?.stack ?? reason))
    throw new Error(`${found.length} unhandled rejection(s):\n${texts.join('\n')}`)
  }
}

afterEach(failOnUnhandled)
afterAll(failOnUnhandled)
