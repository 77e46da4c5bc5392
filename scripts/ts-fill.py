#!/usr/bin/env python3
"""Fill translations of a Qt .ts catalogue from a JSON object {"context": {"source": "translation"}}
or a flat {"source": "translation"} that applies to every context.

    scripts/ts-fill.py resources/translations/app_zh_CN.ts app-zh.json

Entries found get the translation and lose type="unfinished"; prints what is still unfinished."""
import json
import sys
import xml.etree.ElementTree as ET


def main():
    ts_path, json_path = sys.argv[1], sys.argv[2]
    with open(json_path, encoding="utf-8") as f:
        table = json.load(f)
    flat = all(isinstance(v, str) for v in table.values())
    tree = ET.parse(ts_path)
    left = []
    for ctx in tree.getroot().iter("context"):
        name = ctx.findtext("name")
        mapping = table if flat else table.get(name, {})
        for msg in ctx.iter("message"):
            src = msg.findtext("source")
            tr = msg.find("translation")
            if src in mapping:
                tr.text = mapping[src]
                tr.attrib.pop("type", None)
            if tr.get("type") == "unfinished":
                left.append(f"{name}: {src!r}")
    body = ET.tostring(tree.getroot(), encoding="unicode")
    with open(ts_path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' + body + "\n")
    for l in left:
        print("unfinished:", l)


if __name__ == "__main__":
    main()
