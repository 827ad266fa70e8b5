import { describe, it, expect } from 'vitest'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { buildEndpoints, endpoints, hosts } from '../../src/services/endpoints.js'

const settings = JSON.parse(readFileSync(resolve(process.cwd(), '../config/build_settings.json'), 'utf8'))

describe('endpoint table', () => {
  it.each(['http://updates.example:8780/updates', 'http://updates.example:8780/updates/'])(
    'derives every URL from the base %j', (base) => {
      expect(buildEndpoints(base)).toEqual({
        base: 'http://updates.example:8780/updates',
        updateBase: base,
        valdruneFiles: 'http://updates.example:8780/updates/valdrune/files',
        assetsBase: 'http://updates.example:8780/updates/assets',
        manifest: 'http://updates.example:8780/updates/assets.js',
        gameUpdates: 'http://updates.example:8780/updates/updates.php',
        news: 'http://updates.example:8780/updates/news.php',
        gameNews: 'http://updates.example:8780/updates/news.php',
        gamePatchList: 'http://updates.example:8780/updates/patcher.php',
        gameDependencies: 'http://updates.example:8780/updates/dependencies.php',
      })
    })

  it('is built from the build setting that the capability list also reads', () => {
    expect(endpoints.updateBase).toBe(settings.updateBase)
    expect(endpoints.manifest).toBe(settings.updateBase.replace(/\/$/, '') + '/assets.js')
    expect(hosts.maker).toBe(new URL(settings.updateBase).host)
    expect(hosts.legacy).toBe(settings.legacyHost)
  })
})
