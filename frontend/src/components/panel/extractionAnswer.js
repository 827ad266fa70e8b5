// What the extraction's own answer says, which alone decides whether leaving the panel removes
// the unfinished "element": a cancel may come too late to stop a run (its last flush still
// running), and a run that completed keeps its files.

// The answers of a cancelled run: the back end's between two entries, and the game manager's own
// error for one seen inside a file.
const CANCELLED_ANSWERS = new Set(['Extração cancelada', 'Extração cancelada pelo usuário'])

export function answerSaysCancelled(err) {
  return CANCELLED_ANSWERS.has(String(err?.message ?? err))
}

/** Resolves, once the extraction `run` (a promise) has answered, to whether it was cancelled. */
export function endsCancelled(run) {
  return Promise.resolve(run).then(
    () => false,
    (err) => answerSaysCancelled(err),
  )
}
