import { describe, it, expect } from 'vitest'
import {
  trimBase, fileNameOfUrl, activeUpdateBase, readMirrorList, readNewsList, newsDay, newsMonth, newsRow, NEWS_FALLBACK,
} from '../../src/components/panel/remoteLists.js'

describe('update base', () => {
  it.each([
    ['  http://h/launcher/  ', 'http://h/launcher'],
    ['http://h/launcher//', 'http://h/launcher/'],
    ['http://h', 'http://h'],
    ['', ''],
  ])('trimBase(%j) = %j', (text, base) => expect(trimBase(text)).toBe(base))

  it.each([
    ['custom', '  http://mine/launcher/ ', 'http://mine/launcher'],
    ['custom', '   ', 'http://built/updates'],
    ['CUSTOM', 'http://mine/launcher', 'http://built/updates'],
    ['fixed', 'http://mine/launcher', 'http://built/updates'],
  ])('server %s with base %j -> %s', (server, custom, base) => {
    expect(activeUpdateBase(server, custom, 'http://built/updates')).toBe(base)
  })
})

describe('fileNameOfUrl', () => {
  it.each([
    ['http://h/a/b/pkg.zip?x=1#y', 'pkg.zip'],
    ['http://h/a/pkg.zip#frag/more', 'pkg.zip'],
    ['http://h/files/', 'element.zip'],
    ['pkg.zip', 'pkg.zip'],
  ])('%s -> %s', (url, name) => expect(fileNameOfUrl(url)).toBe(name))
})

describe('mirror list reader', () => {
  it('reads texts and objects in list order, skipping what has no url', () => {
    expect(readMirrorList(['   ', 'a/b/pkg.zip?x=1#y'])).toEqual([{ name: 'pkg.zip', url: 'a/b/pkg.zip?x=1#y', size: 0 }])
    expect(readMirrorList([
      { link: 'u', nome: 'Alpha', size: '1500' },
      { name: 'no url' },
      { url: '  http://h/files/  ' },
      { url: 'http://h/z.zip', title: 'Zeta', size: '123abc' },
      { url: 'http://h/n.zip', name: '  ', nome: 'Nome', size: 'abc' },
      42, null, ['http://h/nested.zip'],
    ])).toEqual([
      { name: 'Alpha', url: 'u', size: 1500 },
      { name: 'element.zip', url: 'http://h/files/', size: 0 },
      { name: 'Zeta', url: 'http://h/z.zip', size: 123 },
      { name: 'Nome', url: 'http://h/n.zip', size: 0 },
    ])
  })

  it.each([
    ['servers', { servers: ['http://h/s.zip'] }, 1],
    ['links', { links: ['http://h/l.zip'] }, 1],
    ['patches before links', { links: 'x', patches: ['http://h/p.zip', 'http://h/q.zip'] }, 2],
    ['another field', { mirrors: ['http://h/m.zip'] }, 0],
    ['a number', 7, 0],
    ['null', null, 0],
  ])('top level: %s', (_, body, count) => expect(readMirrorList(body)).toHaveLength(count))
})

describe('news', () => {
  const a = { title: 'A', type: 'EVENTO', date: '05/MAR' }
  const b = { title: 'B' }
  const c = { title: 'C' }

  it.each([
    ['three items keep the first two', { news: [a, b, c] }, [a, b]],
    ['an empty list shows nothing', { news: [] }, []],
    ['no news field gives the fallback', {}, NEWS_FALLBACK],
    ['a news field that is not a list gives the fallback', { news: 'x' }, NEWS_FALLBACK],
    ['a body that is no object gives the fallback', 'oops', NEWS_FALLBACK],
  ])('%s', (_, body, items) => expect(readNewsList(body)).toEqual(items))

  it.each([
    ['05/MAR', '05', 'MAR'],
    ['05/03', '05', 'MAR'],
    ['05/3/2024', '05', 'MAR'],
    ['5/mar', '5', 'MAR'],
    ['05/13', '05', 'JAN'],
    ['05/0', '05', 'JAN'],
    ['2024-03-05', '2024-03-05', 'JAN'],
    ['12/dez', '12', 'DEZ'],
    [undefined, '01', 'JAN'],
    ['', '01', 'JAN'],
    [20240305, '20240305', 'JAN'],
  ])('date %j shows %s %s', (date, day, month) => {
    expect(newsDay(date)).toBe(day)
    expect(newsMonth(date)).toBe(month)
  })

  it('names a row without a type ATUALIZACAO', () => {
    expect(newsRow({ title: 'T', date: '02/FEV' })).toEqual({ day: '02', month: 'FEV', type: 'ATUALIZACAO', title: 'T' })
  })
})
