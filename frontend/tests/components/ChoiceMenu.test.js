import { describe, it, expect } from 'vitest'
import { mount } from '@vue/test-utils'
import ChoiceMenu from '../../src/components/ChoiceMenu.vue'
import PanelSettingsDialog from '../../src/components/PanelSettingsDialog.vue'

describe('choice menu', () => {
  const mountMenu = (props) => mount(ChoiceMenu, { props: { label: 'Atual', open: true, ...props } })

  // The last two columns: the items shown, and the text shown in place of a list (null: none).
  it.each([
    ['an empty list with a text shows the text', [], 'Carregando...', [], 'Carregando...'],
    ['an empty list without a text shows nothing', [], null, [], null],
    ['a list shows its items, not the text', [{ label: 'A', value: 'a' }], 'Carregando...', ['A'], null],
  ])('%s', (_, options, emptyText, items, shownText) => {
    const menu = mountMenu({ options, emptyText })
    expect(menu.findAll('.choice-item').map((b) => b.text())).toEqual(items)
    const empty = menu.find('.choice-empty')
    expect(empty.exists() ? empty.text() : null).toBe(shownText)
  })

  it('keeps its list closed until opened and puts the button class on the button', async () => {
    const menu = mountMenu({ open: false, buttonClass: 'server-choice', options: [{ label: 'A', value: 'a' }] })
    expect(menu.find('.choice-menu').exists()).toBe(false)
    await menu.find('button.choice-btn.server-choice').trigger('click')
    expect(menu.emitted('toggle')).toHaveLength(1)
  })
})

describe('settings dialog menus', () => {
  const mountDialog = () =>
    mount(PanelSettingsDialog, {
      props: {
        serverOptions: [
          { value: 'fixed', label: 'Padrao' },
          { value: 'custom', label: 'Personalizado' },
        ],
        mirrors: [{ name: 'Mirror A', url: 'http://m/a.zip' }],
      },
    })
  const openMenus = (dialog) => dialog.findAll('.choice-menu').map((m) => m.find('.choice-item').text())

  it('opens one menu at a time and closes it on a second press, a press on the card or a pick', async () => {
    const dialog = mountDialog()
    await dialog.find('.server-choice').trigger('click')
    expect(openMenus(dialog)).toEqual(['Padrao'])
    await dialog.find('.mirror-choice').trigger('click')
    expect(openMenus(dialog)).toEqual(['Mirror A'])
    await dialog.find('.mirror-choice').trigger('click')
    expect(openMenus(dialog)).toEqual([])

    await dialog.find('.server-choice').trigger('click')
    await dialog.find('.settings-card').trigger('click')
    expect(openMenus(dialog)).toEqual([])

    await dialog.find('.server-choice').trigger('click')
    await dialog.findAll('.choice-item')[1].trigger('click')
    expect(openMenus(dialog)).toEqual([])
    expect(dialog.emitted('update:pendingUpdateServer')).toEqual([['custom']])
    expect(dialog.emitted('close')).toBeUndefined()
  })
})
