#!/usr/bin/env python3
"""The embedded page in the real window: its entry document and style sheet, its routes in the
URL fragment, and the game paths that the page takes from the shell.

    page_entry_test.py <launcher binary> [screenshot folder]"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import start_ready  # noqa: E402

BINARY = None
SHOTS = None


class PageEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = start_ready(BINARY)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)

    def show(self, fragment, condition, what):
        self.app.execute("location.hash = arguments[0]", fragment)
        self.app.wait_for(condition, what=what)
        self.app.keep_picture(SHOTS, "page_" + (fragment.strip("#/").replace("/", "_") or "home") + ".png")

    def test_entry_document_names_one_script_one_sheet_and_the_favicon(self):
        found = self.app.execute("""
            return {
              scripts: [...document.querySelectorAll('script')].map(s => [s.type, s.crossOrigin, s.getAttribute('src')]),
              sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map(l => [l.crossOrigin, l.getAttribute('href')]),
              icon: document.querySelector('link[rel=icon]')?.getAttribute('type'),
              lang: document.documentElement.lang,
            }""")
        self.assertEqual(len(found["scripts"]), 1, found)
        kind, cross, src = found["scripts"][0]
        self.assertEqual((kind, cross), ("module", "anonymous"))
        self.assertRegex(src, r"^\./assets/index-[\w-]{8}\.js$")
        self.assertEqual(len(found["sheets"]), 1, found)
        self.assertEqual(found["sheets"][0][0], "anonymous")
        self.assertRegex(found["sheets"][0][1], r"^\./assets/index-[\w-]{8}\.css$")
        self.assertEqual((found["icon"], found["lang"]), ("image/svg+xml", "en"))

    def test_global_rules_keep_the_document_transparent_and_unscrolled(self):
        style = self.app.execute("""
            const html = getComputedStyle(document.documentElement)
            const body = getComputedStyle(document.body)
            const first = document.styleSheets[0].cssRules[0]
            return {
              background: [html.backgroundColor, body.backgroundColor],
              overflow: [html.overflow, body.overflow],
              font: body.fontFamily,
              gold: html.getPropertyValue('--orrin-gold').trim().toLowerCase(),
              firstRule: first instanceof CSSImportRule ? first.href : null,
              size: [document.querySelector('.app-root').clientWidth, document.querySelector('.app-root').clientHeight],
            }""")
        self.assertEqual(style["background"], ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"])
        self.assertEqual(style["overflow"], ["hidden", "hidden"])
        self.assertRegex(style["font"], r"^\"?Inter\"?, sans-serif$")
        self.assertEqual(style["gold"], "#d4af37")
        self.assertIn("family=Rajdhani", style["firstRule"] or "")
        self.assertEqual(style["size"], [1280, 720])

    def test_the_default_game_folder_is_under_the_home_the_shell_reports(self):
        # The game panel reads the folder while it starts, which stores the default.
        folder = self.app.wait_for(
            "return localStorage.getItem('orrinlauncher:valdrune:storageLocation')",
            what="the panel's first read of the game folder")
        self.assertEqual(folder, os.path.join(self.app.home, "KrellVD"))

    def test_routes_in_the_fragment(self):
        self.show("#/settings", "return document.querySelector('.app-root h2')?.textContent === 'Configurações'",
                  "the settings page")
        self.show("#/game/valdrune", "return !!document.querySelector('.app-root .page .title')",
                  "the game page")
        self.show("#/nowhere", "return document.querySelector('.app-root').children.length === 0",
                  "an empty root for an unknown route")
        self.show("#/", "return !!document.querySelector('.app-root .launcher-shell')", "the launcher shell")


if __name__ == "__main__":
    BINARY = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
