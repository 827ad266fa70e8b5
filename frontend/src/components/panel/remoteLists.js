// Readers of the update server's mirror list and news, with the texts derived from them.

export const NEWS_FALLBACK = Object.freeze([
  { title: 'ATUALIZAÇÃO DE TESTE DE SERVIDOR', type: 'ATUALIZAÇÃO', date: '01/JAN' },
  { title: 'ATUALIZAÇÃO DE TESTE DE SERVIDOR', type: 'ATUALIZAÇÃO', date: '01/JAN' },
])

export const FALLBACK_MIRROR_NAME = 'KRELLVD CDN 01'

const MONTHS = ['JAN', 'FEV', 'MAR', 'ABR', 'MAI', 'JUN', 'JUL', 'AGO', 'SET', 'OUT', 'NOV', 'DEZ']

export function trimBase(text) {
  const t = String(text ?? '').trim()
  return t.endsWith('/') ? t.slice(0, -1) : t
}

export function fileNameOfUrl(url) {
  const path = String(url ?? '').split('?')[0].split('#')[0]
  return path.slice(path.lastIndexOf('/') + 1) || 'element.zip'
}

/** The update base the panel talks to: the player's own when chosen and not blank. */
export function activeUpdateBase(server, customBase, builtInBase) {
  if (server === 'custom' && String(customBase ?? '').trim() !== '') return trimBase(customBase)
  return builtInBase
}

const textOrEmpty = (v) => (typeof v === 'string' ? v.trim() : '')

function readSize(size) {
  if (size == null) return 0
  const n = parseInt(String(size).trim(), 10)
  return Number.isFinite(n) && n > 0 ? n : 0
}

function readMirror(item) {
  if (typeof item === 'string') {
    if (item.trim() === '') return null
    return { name: fileNameOfUrl(item), url: item, size: 0 }
  }
  if (item == null || typeof item !== 'object' || Array.isArray(item)) return null
  const url = textOrEmpty(item.url) || textOrEmpty(item.link)
  if (!url) return null
  const name = textOrEmpty(item.name) || textOrEmpty(item.nome) || textOrEmpty(item.title) || fileNameOfUrl(url)
  return { name, url, size: readSize(item.size) }
}

/** Entries {name, url, size} of a mirror-list body, in list order; unreadable items are skipped. */
export function readMirrorList(body) {
  let list = []
  if (Array.isArray(body)) list = body
  else if (body != null && typeof body === 'object') {
    list = [body.servers, body.patches, body.links].find((v) => Array.isArray(v)) ?? []
  }
  return list.map(readMirror).filter((m) => m !== null)
}

/** At most two news items of a news body; the fallback items when it carries no news array. */
export function readNewsList(body) {
  const news = body != null && typeof body === 'object' ? body.news : undefined
  return Array.isArray(news) ? news.slice(0, 2) : NEWS_FALLBACK.map((n) => ({ ...n }))
}

const dateText = (date) => (date == null || date === '' ? null : String(date))

export function newsDay(date) {
  const d = dateText(date)
  return d === null ? '01' : d.split('/')[0]
}

export function newsMonth(date) {
  const d = dateText(date)
  if (d === null) return 'JAN'
  const m = (d.split('/')[1] ?? '').toUpperCase()
  if (MONTHS.includes(m)) return m
  const n = parseInt(m, 10)
  return n >= 1 && n <= 12 ? MONTHS[n - 1] : 'JAN'
}

/** What one news row shows. */
export function newsRow(item) {
  return {
    day: newsDay(item?.date),
    month: newsMonth(item?.date),
    type: item?.type || 'ATUALIZACAO',
    title: item?.title,
  }
}
