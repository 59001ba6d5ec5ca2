#!/usr/bin/env python3
"""Checks that includes between the layer folders of src/ point down the stack only.

Layers, bottom to top: Platform, Audio, AI, Core, Views (main.cpp above them all). A file may
include headers of its own layer and of the layers below it. Below the views nothing includes
QtWidgets, and only Platform includes the libraries it wraps (FFmpeg, Rubber Band, OpenCV, zlib,
QtKeychain, RapidJSON).
Inside Core, the subject folders (Library, Search, Delivery, ...) must not include each other in a
cycle. Usage: check-layers.py [source root]   (default: src next to this script's folder)
"""
import os
import re
import sys

LAYERS = ['Platform', 'Audio', 'AI', 'Core', 'Views']
WIDGETS = re.compile(r'^(QtWidgets/|Q(Widget|MainWindow|Dialog|PushButton|Label|Application|LineEdit|Menu|'
                     r'ScrollArea|AbstractButton|Layout|BoxLayout|HBoxLayout|VBoxLayout|GridLayout|'
                     r'StyleOption\w*|Style|Frame|ToolButton|SplitterHandle|Splitter|GraphicsView)\b)')
WRAPPED = re.compile(r'^(libav\w*/|libsw\w*/|rubberband/|opencv2/|zlib\.h|qt6keychain/|rapidjson/)')
# Folders below the views that may include widgets (none: the web engine's page host, a target of
# its own, lives under Views/WebEngine).
WIDGET_TARGETS = ()
# Core folder pairs allowed to include each other while a cycle is taken apart (none left).
CORE_CYCLES_ALLOWED = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(rel):
    top = rel.split('/', 1)[0]
    return top if top in LAYERS else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
    root = os.path.normpath(root)
    faults = []
    core_edges = {}
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            layer = layer_of(rel)
            if layer is None:
                continue  # main.cpp and other files at the top see every layer
            rank = LAYERS.index(layer)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                quote, target = m.group(1), m.group(2)
                line = text.count('\n', 0, m.start()) + 1
                where = f'src/{rel}:{line}'
                if quote == '"':
                    other = layer_of(target)
                    if other and LAYERS.index(other) > rank:
                        faults.append(f'{where}: {layer} includes "{target}" from the {other} layer above it')
                    if layer == 'Core' and other == 'Core':
                        a, b = rel.split('/'), target.split('/')
                        if len(a) > 2 and len(b) > 2 and a[1] != b[1]:
                            core_edges.setdefault(a[1], {}).setdefault(b[1], where)
                else:
                    if rank < LAYERS.index('Views') and WIDGETS.match(target) and not rel.startswith(WIDGET_TARGETS):
                        faults.append(f'{where}: {layer} includes the widget header <{target}>')
                    if layer != 'Platform' and WRAPPED.match(target):
                        faults.append(f'{where}: {layer} includes <{target}>, which only Platform wraps')
    for a, targets in sorted(core_edges.items()):
        for b, where in sorted(targets.items()):
            if a < b and a in core_edges.get(b, {}) and frozenset({a, b}) not in CORE_CYCLES_ALLOWED:
                faults.append(f'{where}: Core/{a} and Core/{b} include each other '
                              f'(also {core_edges[b][a]}); move what both need below them')
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print('check-layers: includes must point down: Platform <- Audio <- AI <- Core <- Views', file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
