import { describe, it, expect, vi, afterEach } from 'vitest'
import { h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createWebHashHistory } from 'vue-router'

// The route components belong to the UI; here they only need to say which one rendered.
function marker(name) {
  return { default: { name, props: ['id'], render() { return h('p', { class: name }, this.id ?? '') } } }
}
vi.mock('../src/pages/HomePage.vue', () => marker('home'))
vi.mock('../src/pages/GamePage.vue', () => marker('game'))
vi.mock('../src/pages/SettingsPage.vue', () => marker('settings'))

const { createAppRouter } = await import('../src/router.js')
const AppRoot = (await import('../src/AppRoot.vue')).default

async function mountAt(hash) {
  window.history.replaceState(null, '', '/index.html' + hash)
  const router = createAppRouter(createWebHashHistory())
  const wrapper = mount(AppRoot, { global: { plugins: [router] }, attachTo: document.body })
  await router.isReady()
  await nextTick()
  return wrapper
}

describe('page routes in the URL fragment', () => {
  let wrapper
  afterEach(() => wrapper?.unmount())

  it.each([
    ['', 'home', ''],
    ['#/', 'home', ''],
    ['#/settings', 'settings', ''],
    ['#/game/valdrune', 'game', 'valdrune'],
  ])('fragment %j shows %s inside the root', async (hash, shown, text) => {
    wrapper = await mountAt(hash)
    const root = wrapper.get('.app-root')
    const page = root.get('p')
    expect(page.classes()).toEqual([shown])
    expect(page.text()).toBe(text)
  })

  it.each(['#/nowhere', '#/game', '#/game/valdrune/extra', '#/settings/x'])(
    'fragment %j matches no route and renders nothing', async (hash) => {
      vi.spyOn(console, 'warn').mockImplementation(() => {})
      wrapper = await mountAt(hash)
      expect(wrapper.get('.app-root').element.children).toHaveLength(0)
    })
})
