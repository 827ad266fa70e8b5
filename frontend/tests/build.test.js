// @vitest-environment node
import { describe, it, expect, beforeAll, afterAll } from 'vitest'
import { build } from 'vite'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

// The embedded asset table carries exactly what this build writes, so its shape is checked here.
let outDir
let files
const read = (name) => readFileSync(join(outDir, name), 'utf8')

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'tl-page-build-'))
  await build({ configFile: 'vite.config.js', logLevel: 'silent', build: { outDir, emptyOutDir: true } })
  files = readdirSync(outDir, { recursive: true }).map(String).sort()
}, 60_000)

afterAll(() => rmSync(outDir, { recursive: true, force: true }))

describe('page build', () => {
  it('writes one entry script, one style sheet and the on-demand dialog chunk, with content hashes', () => {
    const scripts = files.filter((f) => f.endsWith('.js'))
    const sheets = files.filter((f) => f.endsWith('.css'))
    expect(sheets).toHaveLength(1)
    expect(sheets[0]).toMatch(/^assets\/index-[\w-]{8}\.css$/)
    const entries = scripts.filter((f) => /^assets\/index-[\w-]{8}\.js$/.test(f))
    expect(entries).toHaveLength(1)
    const others = scripts.filter((f) => !entries.includes(f))
    expect(others).toHaveLength(1)
    expect(others[0]).toMatch(/^assets\/dialog-[\w-]{8}\.js$/)
    expect(read(entries[0]).includes(others[0].slice('assets/'.length))).toBe(true)
    expect(files).toContain('favicon.svg')
  })

  it('names the entry script, style sheet and favicon in the entry document', () => {
    const html = read('index.html')
    const script = files.find((f) => /^assets\/index-.*\.js$/.test(f))
    const sheet = files.find((f) => f.endsWith('.css'))
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/i)
    expect(html).toContain('<meta charset="UTF-8" />')
    expect(html).toContain('<link rel="icon" type="image/svg+xml" href="./favicon.svg" />')
    expect(html).toContain(`<script type="module" crossorigin src="./${script}"></script>`)
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="./${sheet}">`)
    expect(html).toMatch(/<body>\s*<div id="app"><\/div>\s*<\/body>/)
  })

  it('keeps the web-font import as the style sheet\'s first rule', () => {
    const css = read(files.find((f) => f.endsWith('.css')))
    expect(css).toMatch(/^@import ["']?(url\()?["']?https:\/\/[^"')]+family=Cinzel:wght@500;700&family=Rajdhani:wght@500;700&family=Inter:wght@400;600&display=swap/)
    expect(css.match(/@import/g)).toHaveLength(1)
  })

  it('compiles the update base of the build setting into the script', () => {
    const settings = JSON.parse(readFileSync('../config/build_settings.json', 'utf8'))
    const script = read(files.find((f) => /^assets\/index-.*\.js$/.test(f)))
    expect(script.includes(JSON.stringify(settings.updateBase).slice(1, -1))).toBe(true)
    expect(script.includes('__UPDATE_BASE__')).toBe(false)
  })
})
