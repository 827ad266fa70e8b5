import { createApp } from 'vue'
// The global sheet comes first so the components' scoped rules follow it in the bundle.
import './styles/global.css'
import AppRoot from './AppRoot.vue'
import { createAppRouter } from './router.js'
import { initPlatformPaths } from './services/platformPaths.js'

// The game paths depend on the platform, so they are settled before any component asks for one.
initPlatformPaths().then(() => {
  createApp(AppRoot).use(createAppRouter()).mount('#app')
})
