import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { defineComponent, h } from 'vue'

const env = vi.hoisted(() => ({ cached: new Set(), sync: null, windowCalls: [], state: null }))

vi.mock('../../src/services/assetStore.js', async () => {
  const { reactive: r } = await import('vue')
  env.state = r({ downloadProgress: 0 })
  const url = (type, name) =>
    env.cached.has(name) ? `asset://localhost/${type}/${name}` : `http://127.0.0.1:8780/updates/assets/${type}/${name}`
  return {
    assetState: env.state,
    syncAssets: () => env.sync,
    getVideo: async (name) => url('videos', name),
    getImage: async (name) => url('images', name),
    getSound: async (name) => url('sounds', name),
  }
})
vi.mock('../../src/shell/window.js', () => ({
  minimize: async () => env.windowCalls.push('minimize'),
  close: async () => env.windowCalls.push('close'),
  startDragging: async () => env.windowCalls.push('startDragging'),
}))
// The panel has its own tests; here it is a surface with a button, like the real one.
vi.mock('../../src/components/ValdrunePanel.vue', () => ({
  default: defineComponent({
    render: () => h('div', { class: 'panel-surface' }, [h('button', { class: 'panel-btn' }, 'BAIXAR')]),
  }),
}))

import HomePage from '../../src/pages/HomePage.vue'

const SERVER = 'http://127.0.0.1:8780/updates/assets'
let wrapper
let plays
let releaseSync

function startSync() {
  env.sync = new Promise((resolve) => (releaseSync = resolve))
}

async function mountHome() {
  wrapper = mount(HomePage, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

async function finishBoot() {
  releaseSync()
  await flushPromises()
}

const introSrc = () => wrapper.find('.intro-video-element').attributes('src')

beforeEach(() => {
  env.cached = new Set(['bg4.mp4', 'logo.png', 'theme_valdrune.mp3', 'click.wav'])
  env.windowCalls = []
  env.state.downloadProgress = 0
  startSync()
  localStorage.clear()
  plays = []
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function () {
    plays.push(this.getAttribute('src'))
    return Promise.resolve()
  })
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('boot and intro', () => {
  it('shows the shared sync progress until the sync returns, then the cached intro and the music at 0.2', async () => {
    await mountHome()
    expect(wrapper.find('.boot-layer').exists()).toBe(true)
    env.state.downloadProgress = 40
    await flushPromises()
    expect(wrapper.find('.dl-fill').attributes('style')).toContain('width: 40%')
    await finishBoot()
    expect(wrapper.find('.boot-layer').exists()).toBe(false)
    expect(introSrc()).toBe('asset://localhost/videos/bg4.mp4')
    const bgm = wrapper.find('audio').element
    expect(bgm.volume).toBe(0.2)
    expect(plays).toContain('asset://localhost/sounds/theme_valdrune.mp3')
    expect(wrapper.find('.app-shell').classes()).not.toContain('visible')
  })

  it('moves through the server candidates on errors and on the 2500 ms watchdog, then shows the shell', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    env.cached = new Set()
    await mountHome()
    await finishBoot()
    expect(introSrc()).toBe(`${SERVER}/videos/bg4.mp4`)
    await wrapper.find('.intro-video-element').trigger('error')
    expect(introSrc()).toBe(`${SERVER}/videos/krell.mp4`)
    vi.advanceTimersByTime(2499)
    await flushPromises()
    expect(introSrc()).toBe(`${SERVER}/videos/krell.mp4`)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(introSrc()).toBe(`${SERVER}/videos/bg.mp4`)
    await wrapper.find('.intro-video-element').trigger('error')
    expect(wrapper.find('.intro-layer').exists()).toBe(false)
    expect(wrapper.find('.app-shell').classes()).toContain('visible')
  })

  it('keeps an intro that has started playing past the watchdog, until it ends', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await mountHome()
    await finishBoot()
    await wrapper.find('.intro-video-element').trigger('playing')
    vi.advanceTimersByTime(10000)
    await flushPromises()
    expect(wrapper.find('.intro-layer').exists()).toBe(true)
    await wrapper.find('.intro-video-element').trigger('ended')
    expect(wrapper.find('.app-shell').classes()).toContain('visible')
  })

  it('PULAR shows the shell at once and the music keeps playing', async () => {
    await mountHome()
    await finishBoot()
    const pauses = HTMLMediaElement.prototype.pause.mock.calls.length
    await wrapper.find('.skip-btn').trigger('click')
    expect(wrapper.find('.app-shell').classes()).toContain('visible')
    expect(HTMLMediaElement.prototype.pause.mock.calls.length).toBe(pauses)
  })
})

describe('sound', () => {
  it('muted at start: no music, no click, tooltip Desmutar; unmuting stores the flag and starts the music', async () => {
    localStorage.setItem('tessaly_launcher_muted', 'true')
    await mountHome()
    await finishBoot()
    window.dispatchEvent(new MouseEvent('mousedown'))
    expect(plays).toEqual([])
    const mute = wrapper.find('.mute-btn')
    expect(mute.attributes('title')).toBe('Desmutar')
    await mute.trigger('click')
    expect(localStorage.getItem('tessaly_launcher_muted')).toBe('false')
    expect(mute.attributes('title')).toBe('Mutar')
    expect(plays).toEqual(['asset://localhost/sounds/theme_valdrune.mp3'])
  })

  it('plays the click at 0.4 from the start on every mouse-down, and stops after muting', async () => {
    await mountHome()
    const sfx = wrapper.findAll('audio')[1].element
    sfx.currentTime = 3
    window.dispatchEvent(new MouseEvent('mousedown', { button: 2 }))
    expect(sfx.volume).toBe(0.4)
    expect(sfx.currentTime).toBe(0)
    expect(plays.filter((src) => src.endsWith('click.wav'))).toHaveLength(1)
    await finishBoot()
    await wrapper.find('.mute-btn').trigger('click')
    expect(localStorage.getItem('tessaly_launcher_muted')).toBe('true')
    window.dispatchEvent(new MouseEvent('mousedown'))
    expect(plays.filter((src) => src.endsWith('click.wav'))).toHaveLength(1)
  })

  it('logs a refused music start and goes on', async () => {
    HTMLMediaElement.prototype.play.mockImplementation(() => Promise.reject(new Error('NotAllowedError')))
    await mountHome()
    await finishBoot()
    expect(console.log).toHaveBeenCalledWith('Autoplay blocked')
    expect(wrapper.find('.intro-layer').exists()).toBe(true)
  })
})

describe('window', () => {
  it.each([
    ['the mute button', '.mute-btn', []],
    ['the minimise button', '.min-btn', ['minimize']],
    ['the close button', '.close-btn', ['close']],
    ['a button of the panel', '.panel-btn', []],
    ['an empty part of the panel', '.panel-surface', ['startDragging']],
    ['the header', '.launcher-header', ['startDragging']],
  ])('a press on %s', async (_, selector, calls) => {
    await mountHome()
    await finishBoot()
    await wrapper.find(selector).trigger('mousedown')
    await wrapper.find(selector).trigger('click')
    await flushPromises()
    expect(env.windowCalls).toEqual(calls)
  })

  it('drags from the boot screen too, whose logo is the server\'s when none is cached', async () => {
    env.cached.delete('logo.png')
    await mountHome()
    await wrapper.find('.boot-layer').trigger('mousedown')
    await flushPromises()
    expect(env.windowCalls).toEqual(['startDragging'])
    expect(wrapper.find('.boot-logo').attributes('src')).toBe(`${SERVER}/images/logo.png`)
  })

  it('falls back once from a cached header logo that fails to the server logo', async () => {
    await mountHome()
    await finishBoot()
    const logo = wrapper.find('.brand-logo')
    expect(logo.attributes('src')).toBe('asset://localhost/images/logo.png')
    await logo.trigger('error')
    expect(logo.attributes('src')).toBe(`${SERVER}/images/logo.png`)
    // the server's logo failing too leaves nothing further to try
    await logo.trigger('error')
    expect(logo.attributes('src')).toBe(`${SERVER}/images/logo.png`)
  })
})
