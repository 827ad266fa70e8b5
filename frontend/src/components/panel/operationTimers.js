// The panel's delayed clears and refreshes, each owned by the operation that set it. A download,
// extraction, update or game start begins a new operation and cancels what the last one left
// pending, so a late clear never empties the new operation's dock or brings back its button.

export function createOperationTimers() {
  const pending = new Map() // timer id -> what its cancel does

  function schedule(ms, due, cancelled) {
    const id = setTimeout(() => {
      pending.delete(id)
      due()
    }, ms)
    pending.set(id, cancelled)
  }

  function cancelAll() {
    for (const [id, cancelled] of pending) {
      clearTimeout(id)
      cancelled()
    }
    pending.clear()
  }

  return {
    begin: cancelAll,
    // On leaving the panel: nothing of its operations may run afterwards.
    stop: cancelAll,
    after(ms, action) {
      schedule(ms, action, () => {})
    },
    // Resolves true once `ms` have passed, or false as soon as a new operation begins first.
    wait(ms) {
      return new Promise((resolve) => schedule(ms, () => resolve(true), () => resolve(false)))
    },
  }
}
