import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { readFileSync } from 'node:fs'

// The one build setting shared with the capability list: the maker's update base URL.
const settings = JSON.parse(readFileSync(new URL('../config/build_settings.json', import.meta.url), 'utf8'))

export default defineConfig({
  plugins: [vue()],
  base: './',
  define: {
    __UPDATE_BASE__: JSON.stringify(settings.updateBase),
    __LEGACY_HOST__: JSON.stringify(settings.legacyHost),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./tests/support/unhandledRejections.js'],
  },
})
