#!/usr/bin/env python3
"""Writes NOTICES.txt for the Windows game: what clickerinos.exe holds besides the game's own
code, each part with its copyright and licence, and where the source of all of it is.

    notices.py VERSION QT_SOURCE QT_DEBIAN_VERSION OUTPUT [SOURCE_TARBALL]

QT_SOURCE is the Qt source tree that the program's Qt was built from (tools/lib/qt-windows.sh):
the notices of Qt's third-party parts are read from it, as Qt itself records them in its
qt_attribution.json files, so that they are those of the Qt that is linked in.
"""

import json
import pathlib
import sys
import textwrap

HERE = pathlib.Path(__file__).resolve().parent

# The parts of Qt's tree that the program links: Qt Core, Qt Gui and Qt Widgets with the
# Windows platform plugin, built static with Qt's own copies of the third-party libraries
# (tools/lib/qt-windows.sh). Left out, as not built: the OpenGL and Vulkan headers and allocator
# (-no-opengl, no Vulkan), JPEG, FreeType, D-Bus, Network, Test, and the parts for other
# platforms (forkfd, xcb, wasm, Android, macOS, pixman for ARM).
QT_PARTS = [
    # Qt Core
    "doubleconversion", "easing", "blake2", "md4", "md5", "sha1", "sha3_endian", "sha3_keccak",
    "rfc6234", "siphash", "tinycbor", "pcre2", "pcre2-sljit", "zlib",
    "unicode-character-database", "unicode-cldr",
    # Qt Gui, with PNG and HarfBuzz (FreeType, Markdown and PDF are off; the rasterizer is Gui's
    # own, taken from FreeType and under its licence; the glyph list is the font subsetter's, which
    # Gui keeps)
    "grayraster", "harfbuzz-ng", "libpng", "smooth-scaling-algorithm", "xserverhelper",
    "icc-sRGB-color-profile", "aglfn",
]

RULE = "=" * 78


def attributions(source):
    """Every entry of Qt's qt_attribution.json files under src/, by Id, with its folder."""
    found = {}
    for path in sorted((source / "src").rglob("qt_attribution.json")):
        # Some hold raw line breaks inside strings, which a strict reader refuses.
        entries = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            found[entry["Id"]] = (path.parent, entry)
    return found


def patched():
    """The game's changes to Qt, which tools/lib/qt-windows.sh applies before it builds: each by
    its file in the source and the first line of what it says of itself."""
    patches = sorted((HERE.parent.parent / "patches" / "qt-windows").glob("*.patch"))
    if not patches:
        return ""
    lines = ["", "", textwrap.fill(
        "This Qt is changed by the patches that follow, which the game's source (above) holds "
        "in patches/qt-windows/ and tools/lib/qt-windows.sh applies before it builds Qt:", 78)]
    for patch in patches:
        lines += ["", f"patches/qt-windows/{patch.name}:",
                  textwrap.fill(patch.read_text(encoding="utf-8").splitlines()[0], 78,
                                initial_indent="  ", subsequent_indent="  ")]
    return "\n".join(lines)


def section(title, body):
    return f"{RULE}\n{title}\n{RULE}\n\n{body.strip()}\n\n"


def qtpart(folder, entry, printed):
    """A part of Qt: what Qt uses it for, its copyright and its licence, whose text is given
    once, where it first comes."""
    title = entry["Name"] + (f", version {entry['Version']}" if entry.get("Version") else "")
    lines = [entry["QtUsage"].strip(), "", entry["Copyright"].strip(), ""]
    lines.append("Licence: " + entry.get("License", "").strip())
    if entry.get("LicenseFile"):
        path = (folder / entry["LicenseFile"]).resolve()
        if path in printed:
            lines.append(f"(its text is given above, under {printed[path]})")
        else:
            printed[path] = title
            lines += ["", path.read_text(encoding="utf-8-sig").strip()]
    return section(title, "\n".join(lines))


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    version, source, debversion, output = sys.argv[1:5]
    tarball = sys.argv[5] if len(sys.argv) == 6 else "clickerinos-source.tar.gz"
    source = pathlib.Path(source)
    found = attributions(source)
    missing = [part for part in QT_PARTS if part not in found]
    if missing:
        sys.exit(f"notices.py: no attribution in {source} for: {' '.join(missing)}")

    head = (HERE / "notices-head.txt").read_text(encoding="utf-8")
    text = (head.replace("@VERSION@", version).replace("@QT_DEBIAN_VERSION@", debversion)
            .replace("@SOURCE_TARBALL@", tarball))
    text += section(
        f"Qt {debversion.split('+')[0]}",
        f"Qt's base modules (qtbase), from Debian's source package qt6-base {debversion}.\n\n"
        "Copyright (C) The Qt Company Ltd. and other contributors.\n\n" + textwrap.fill(
            "Licence: the GNU Lesser General Public License, version 3, whose text is at the end "
            "of this file; LICENSE.txt beside it is the GNU General Public License, version 3, "
            "which it builds on. How to use the game with a Qt of your own is told above, under "
            "Source. Qt holds the parts that follow, each under a licence of its own.", 78)
        + patched())
    printed = {}
    for part in QT_PARTS:
        folder, entry = found[part]
        text += qtpart(folder, entry, printed)
    text += (HERE / "notices-runtime.txt").read_text(encoding="utf-8")
    text += section("GNU Lesser General Public License, version 3, under which Qt is used",
                    (source / "LICENSES" / "LGPL-3.0-only.txt").read_text(encoding="utf-8"))
    # Windows' own editors want CR LF.
    pathlib.Path(output).write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode())


main()
