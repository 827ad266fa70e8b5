import { createRouter, createWebHashHistory } from 'vue-router'
import HomePage from './pages/HomePage.vue'
import GamePage from './pages/GamePage.vue'
import SettingsPage from './pages/SettingsPage.vue'

// No catch-all on purpose: an unknown fragment renders nothing inside the root.
export const routes = [
  { path: '/', component: HomePage },
  { path: '/game/:id', component: GamePage, props: true },
  { path: '/settings', component: SettingsPage },
]

export function createAppRouter(history = createWebHashHistory()) {
  return createRouter({ history, routes })
}
