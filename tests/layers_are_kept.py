#!/usr/bin/env python3
"""Checks that includes in app/ only run downwards through its layers.

Layers from the bottom: platform (file I/O and system calls, errors),
core (records and rules), formats (JSON, data file, CSV, PDF, ZIP),
storage (the store, photos, backup, restore, import), screens (widgets).
A unit may include its own layer and the layers below it, and the logic
below screens never includes Qt Widgets.
"""
import pathlib
import re
import sys

ORDER = ["platform", "core", "formats", "storage", "screens"]
app = pathlib.Path(__file__).resolve().parent.parent / "app"
include = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)

faults = []
for path in sorted(app.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(app)
    layer = rel.parts[0]
    if layer not in ORDER:
        faults.append(f"{rel}: not inside a layer folder ({', '.join(ORDER)})")
        continue
    rank = ORDER.index(layer)
    for target in include.findall(path.read_text(encoding="utf-8")):
        first = target.split("/")[0]
        if first in ORDER:
            if ORDER.index(first) > rank:
                faults.append(f"{rel}: includes {target} from the higher layer {first}")
        elif "/" not in target and ((app / target).exists() or (path.parent / target).exists()):
            faults.append(f"{rel}: includes {target} without its layer folder")
        elif layer != "screens" and (target.startswith("QtWidgets") or re.fullmatch(r"Q(Widget|Dialog|Label|PushButton|Application|MainWindow)\b.*", target)):
            faults.append(f"{rel}: the logic includes the widget header {target}")

for fault in faults:
    print(fault)
print(f"{len(faults)} include(s) out of order" if faults else "every include runs downwards")
sys.exit(1 if faults else 0)
