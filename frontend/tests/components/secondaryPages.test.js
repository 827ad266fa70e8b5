import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createRouter, createMemoryHistory, RouterView } from 'vue-router'
import { defineComponent, h } from 'vue'

const env = vi.hoisted(() => ({ status: null, calls: [], listeners: new Set() }))

vi.mock('../../src/services/backendApi.js', () => ({
  backendApi: {
    getGameStatus: async (id) => {
      env.calls.push(['getGameStatus', id])
      return typeof env.status === 'function' ? env.status(id) : env.status
    },
    installOrUpdate: async (id) => env.calls.push(['installOrUpdate', id]),
    launchGame: async (id) => env.calls.push(['launchGame', id]),
  },
}))
vi.mock('../../src/services/gameRegistry.js', () => ({
  findGame: (id) =>
    id === 'valdrune'
      ? { id, title: 'Valdrune Online', panel: async () => ({ default: defineComponent({ props: ['gameId'], render() { return h('div', { class: 'fake-panel' }, this.gameId) } }) }) }
      : null,
}))
vi.mock('../../src/shell/bridge.js', () => ({
  listen: async (event, handler) => {
    env.listeners.add({ event, handler })
    return () => env.listeners.forEach((l) => l.handler === handler && env.listeners.delete(l))
  },
}))

import GamePage from '../../src/pages/GamePage.vue'
import SettingsPage from '../../src/pages/SettingsPage.vue'
import ProgressBar from '../../src/components/ProgressBar.vue'

let wrapper

async function mountAt(path) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: { render: () => h('div', 'home') } },
      { path: '/game/:id', component: GamePage, props: true },
      { path: '/settings', component: SettingsPage },
    ],
  })
  router.push(path)
  await router.isReady()
  wrapper = mount({ render: () => h(RouterView) }, { global: { plugins: [router] } })
  await flushPromises()
  return wrapper
}

function emitProgress(payload) {
  for (const l of env.listeners) if (l.event === 'launcher://progress') l.handler({ event: l.event, payload })
}

beforeEach(() => {
  env.status = null
  env.calls = []
  env.listeners.clear()
})
afterEach(() => wrapper?.unmount())

describe('GamePage', () => {
  it.each([
    ['NOT_INSTALLED', 'Instalar', 'installOrUpdate'],
    ['UPDATE_AVAILABLE', 'Atualizar', 'installOrUpdate'],
    ['READY', 'Iniciar jogo', 'launchGame'],
  ])('status %s offers %s', async (status, label, command) => {
    env.status = { id: 'valdrune', name: 'Valdrune Online', remoteVersion: '0.0.0', installedVersion: null, status }
    await mountAt('/game/valdrune')
    expect(wrapper.find('.title').text()).toBe('Valdrune Online')
    expect(wrapper.find('.row .muted').text()).toBe('Remote: 0.0.0 | Local: -')
    const button = wrapper.find('.row button')
    expect(button.text()).toBe(label)
    await button.trigger('click')
    await flushPromises()
    expect(env.calls.filter(([name]) => name === command)).toEqual([[command, 'valdrune']])
    expect(wrapper.find('.fake-panel').text()).toBe('valdrune')
  })

  it('shows the id and an empty remote version for the bare text answer "unknown"', async () => {
    env.status = 'unknown'
    await mountAt('/game/valdrune')
    expect(wrapper.find('.title').text()).toBe('valdrune')
    expect(wrapper.find('.row button').text()).toBe('Iniciar jogo')
    expect(wrapper.find('.row .muted').text()).toBe('Remote:  | Local: -')
  })

  it('an unknown id shows its id and no panel; progress of other games is ignored, its own disables the button', async () => {
    env.status = { id: 'other', name: '', status: 'READY', installedVersion: '1.2' }
    await mountAt('/game/other')
    expect(wrapper.find('.title').text()).toBe('other')
    expect(wrapper.find('.fake-panel').exists()).toBe(false)
    expect(wrapper.find('.row .muted').text()).toBe('Remote:  | Local: 1.2')
    emitProgress({ gameId: 'valdrune', stage: 'downloading', downloaded: 1, total: 2 })
    await flushPromises()
    expect(wrapper.find('.progressBox').exists()).toBe(false)
    emitProgress({ gameId: 'other', stage: 'downloading', downloaded: 5, total: 10 })
    await flushPromises()
    expect(wrapper.find('.progressBox .muted').text()).toBe('Stage: downloading')
    expect(wrapper.find('.row button').attributes('disabled')).toBeDefined()
  })
})

describe('SettingsPage', () => {
  it('is a placeholder with a way back', async () => {
    await mountAt('/settings')
    expect(wrapper.find('h2').text()).toBe('Configurações')
    expect(wrapper.find('a').attributes('href')).toBe('/')
  })
})

describe('ProgressBar', () => {
  it.each([
    [0, 0, '0%', '0 / 0'],
    [25, 100, '25%', '25 / 100'],
    [150, 100, '100%', '150 / 100'],
    [1, 3, `${(1 / 3) * 100}%`, '1 / 3'],
  ])('value %s of %s fills %s', (value, total, width, caption) => {
    const bar = mount(ProgressBar, { props: { value, total } })
    expect(bar.find('.fill').attributes('style')).toBe(`width: ${width};`)
    expect(bar.find('.figures').text()).toBe(caption)
  })
})
