// The panel over the real services and page modules, on the stand-in shell: the roads where what
// the panel shows depends on how the services read the back end's answers.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { shell, resetShell } from '../support/fakeShell.js'
import { captureConsole } from '../support/consoleLines.js'
import ValdrunePanel from '../../src/components/ValdrunePanel.vue'

const NOT_FOUND = 'Erro HTTP: 404 Not Found for http://127.0.0.1:8780/updates/files/patch_001.txt'
const LOCAL_VERSION = 'orrinlauncher:valdrune:localVersion'

let wrapper
let out

// A game folder with the executable, and one update pending on the server.
function installedWithUpdate() {
  shell.commands.check_game_files = ({ basePath }) => ({
    zipPath: basePath + '\\valdrune.zip', zipExists: false, zipSize: 0,
    exePath: basePath + '\\KrellValdrune.exe', exeExists: true,
  })
  shell.commands.check_game_update = () => ({
    localId: 0, remoteId: 1, hasUpdate: true, latestName: 'patch 1', pendingCount: 1, totalSize: 3,
  })
  shell.commands.get_active_download = () => null
}

async function mountPanel() {
  wrapper = mount(ValdrunePanel, { attachTo: document.body })
  await vi.waitFor(() => expect(shell.listeners.get('progress')?.size).toBe(1))
  await flushPromises()
}

// Every status line the dock shows, however briefly.
function watchStatusLines() {
  const seen = []
  const note = () => {
    const line = wrapper.find('.status-text')
    if (line.exists() && seen[seen.length - 1] !== line.text()) seen.push(line.text())
  }
  const observer = new MutationObserver(note)
  observer.observe(wrapper.element, { subtree: true, childList: true, characterData: true })
  return seen
}

beforeEach(() => {
  resetShell()
  localStorage.clear()
  sessionStorage.clear()
  out = captureConsole()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
})

describe('an update whose file the server does not have', () => {
  it('shows the failure and never the closing records', async () => {
    installedWithUpdate()
    shell.commands.game_action = ({ action }) => {
      if (action === 'update') throw NOT_FOUND
      return { status: 'ok' }
    }
    await mountPanel()
    expect(wrapper.find('.main-btn').text()).toBe('ATUALIZAR')
    await wrapper.find('.main-btn').trigger('click')
    const seen = watchStatusLines()
    await wrapper.find('.update-now').trigger('click')

    // The dock closes at once and the update is offered again.
    await vi.waitFor(() => expect(wrapper.find('.status-text').exists()).toBe(false))
    await flushPromises()
    expect(wrapper.find('.main-btn').text()).toBe('ATUALIZAR')
    expect(seen).toEqual(['BAIXANDO : 0.00 MB / 0.00 MB'])
    expect(out.lines).toContainEqual(['error', 'Erro ao iniciar update:'])
    expect(out.lines).toContainEqual(['error', 'gameAction backend error:'])
    expect(localStorage.getItem(LOCAL_VERSION)).toBeNull()
  })
})

describe('leaving the panel', () => {
  it('writes a refused end of the subscription to the console', async () => {
    installedWithUpdate()
    shell.failUnlisten = true
    await mountPanel()
    wrapper.unmount()
    wrapper = null
    await vi.waitFor(() => expect(out.texts('error')).toContain('Falha ao encerrar a escuta de "progress":'))
  })
})
