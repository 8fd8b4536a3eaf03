#!/usr/bin/env python3
"""Fills unfinished messages of a Qt .ts file from a Python dict file of source -> translation.

Usage: fill_translation.py FILE.ts TRANSLATIONS.py   (TRANSLATIONS.py defines a dict T)
Prints the sources still without a translation; exits 1 when any is left.
"""
import sys
import xml.etree.ElementTree as ET

ts, table = sys.argv[1], sys.argv[2]
scope = {}
exec(open(table, encoding="utf-8").read(), scope)
T = scope["T"]
tree = ET.parse(ts)
left = []
for ctx in tree.getroot().findall("context"):
    for m in ctx.findall("message"):
        tr = m.find("translation")
        src = m.find("source").text
        if tr.get("type") == "unfinished" or not (tr.text or "").strip():
            if src in T:
                tr.text = T[src]
                tr.attrib.pop("type", None)
            else:
                left.append(f"{ctx.find('name').text}: {src!r}")
tree.write(ts, encoding="utf-8", xml_declaration=True)
for line in left:
    print("untranslated:", line)
sys.exit(1 if left else 0)
