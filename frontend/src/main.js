import { createApp } from 'vue'
// The global sheet comes first so the components' scoped rules follow it in the bundle.
import './styles/global.css'
import AppRoot from './AppRoot.vue'
import { createAppRouter } from './router.js'

createApp(AppRoot).use(createAppRouter()).mount('#app')
