import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { existsSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'

// The one build setting shared with the capability list: the maker's update base URL.
const settings = JSON.parse(readFileSync(new URL('../config/build_settings.json', import.meta.url), 'utf8'))

// Test tooling: the page services' tests replace every shell module with vi.mock, and that still
// needs the module's path to resolve. While a shell module is not written yet it resolves to an
// empty stand-in; once the file exists this does nothing.
const shellDir = fileURLToPath(new URL('./src/shell/', import.meta.url))
function shellModuleStandIns() {
  const prefix = '\0shell-stand-in:'
  return {
    name: 'shell-module-stand-ins',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!importer || !source.startsWith('.') || !source.includes('shell/')) return null
      const path = resolve(dirname(importer), source)
      return path.startsWith(shellDir) && !existsSync(path) ? prefix + path : null
    },
    load(id) {
      return id.startsWith(prefix) ? 'export {}' : null
    },
  }
}

export default defineConfig({
  plugins: [vue(), ...(process.env.VITEST ? [shellModuleStandIns()] : [])],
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
  },
})
