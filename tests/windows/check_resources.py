#!/usr/bin/env python3
"""Compiles the Windows resources with mingw's windres, decompiles the result and checks what a
Windows build would carry: the version block, the manifest (common controls, long paths), and icon group 32512 with one
156 x 156 image at 32 bits per pixel.

    check_resources.py <windres> <config/windows/launcher.rc> <work folder>"""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def main():
    windres, rc, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    res = os.path.join(work, "launcher.res")
    back = os.path.join(work, "launcher.decompiled.rc")
    pre = ["--preprocessor=cpp", "--preprocessor-arg=-xc"]
    subprocess.run([windres, *pre, "-I", os.path.dirname(rc), rc, "-O", "res", "-o", res], check=True,
                   cwd=os.path.dirname(rc))
    subprocess.run([windres, "-i", res, "-J", "res", "-O", "rc", "-o", back], check=True)
    text = open(back, encoding="latin-1").read()

    expected = [
        ("fixed file version", r"FILEVERSION 1, 0, 1, 0\b"),
        ("fixed product version", r"PRODUCTVERSION 1, 0, 1, 0\b"),
        ("string table key", r'BLOCK "000004b0"'),
        ("company", r'VALUE "CompanyName", "quillmoor"'),
        ("description", r'VALUE "FileDescription", "Tessaly Launcher"'),
        ("product", r'VALUE "ProductName", "Tessaly Launcher"'),
        ("file version", r'VALUE "FileVersion", "1.0.1"'),
        ("product version", r'VALUE "ProductVersion", "1.0.1"'),
        ("translation", r'VALUE "Translation", 0x0, 1200'),
        ("icon group", r"32512 14 /\* RT_GROUP_ICON \*/"),
        ("one icon image", r"Has 1 elements"),
        ("156 x 156 at 32 bits", r'"\\234\\234\\000\\000", 1, 32,'),
        ("manifest", r"1 24 /\* RT_MANIFEST \*/"),
    ]
    failures = [name for name, pattern in expected if not re.search(pattern, text)]

    manifest = open(os.path.join(os.path.dirname(rc), "launcher.manifest"), encoding="utf-8").read()
    if manifest.count("<dependentAssembly>") != 1 or "Microsoft.Windows.Common-Controls" not in manifest:
        failures.append("manifest declares exactly the common controls")
    for needle in ('version="6.0.0.0"', 'publicKeyToken="6595b64144ccf1df"', 'type="win32"'):
        if needle not in manifest:
            failures.append("manifest " + needle)
    if "requestedExecutionLevel" in manifest or "trustInfo" in manifest:
        failures.append("manifest requests no execution level")
    settings = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
    long_paths = [e.text for e in ET.fromstring(manifest).iter(settings + "longPathAware")]
    if long_paths != ["true"]:
        failures.append("manifest declares long paths")

    for f in failures:
        print("missing: " + f)
    print("windows resources: %d checks, %d failed" % (len(expected) + 5, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
