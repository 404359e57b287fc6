#!/usr/bin/python3
"""Builds Resources/Fonts/ from the Fontsource npm packages of Heebo, Assistant and Rubik.

Qt 6.4 cannot set a variable font's weight axis, so the application ships one static file per
family and weight (300, 400, 500, 600), each holding the Hebrew and the Latin glyphs, named so
that the family is exactly "Heebo", "Assistant" or "Rubik" and the weight is the file's own.

Usage: tools/fonts/make_fonts.py <folder with the unpacked packages> <output folder>
  (npm pack @fontsource/heebo @fontsource/assistant @fontsource/rubik, then unpack each
  fontsource-<name>-<version>.tgz into <folder>/<name>/). Needs python3-fonttools, python3-brotli.
"""
import sys
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

FAMILIES = {"heebo": "Heebo", "assistant": "Assistant", "rubik": "Rubik"}
STYLES = {300: "Light", 400: "Regular", 500: "Medium", 600: "SemiBold"}
SUBSETS = ["hebrew", "latin"]


def static_part(path: Path, out: Path) -> Path:
    font = TTFont(str(path))
    font.flavor = None
    for table in ("STAT",):
        if table in font:
            del font[table]
    font.save(str(out))
    return out


def rename(font: TTFont, family: str, weight: int) -> None:
    style = STYLES[weight]
    full = family if weight == 400 else f"{family} {style}"
    ps = f"{family}-{style}"
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
            name.removeNames(nameID=record.nameID)
    values = {1: family, 2: "Regular", 3: f"{ps};cadenzo", 4: full, 6: ps, 16: family, 17: style}
    for name_id, text in values.items():
        name.setName(text, name_id, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight
    font["OS/2"].fsSelection = (font["OS/2"].fsSelection & ~0b1100001) | 0b1000000  # REGULAR
    font["head"].macStyle = 0


def main() -> int:
    source, target = Path(sys.argv[1]), Path(sys.argv[2])
    target.mkdir(parents=True, exist_ok=True)
    work = target / ".work"
    work.mkdir(exist_ok=True)
    for key, family in FAMILIES.items():
        files = source / key / "package" / "files"
        for weight in STYLES:
            parts = [static_part(files / f"{key}-{subset}-{weight}-normal.woff2",
                                 work / f"{key}-{subset}-{weight}.ttf") for subset in SUBSETS]
            merged = Merger().merge([str(p) for p in parts])
            rename(merged, family, weight)
            merged.save(str(target / f"{family}-{STYLES[weight]}.ttf"))
    for p in work.iterdir():
        p.unlink()
    work.rmdir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
