#!/usr/bin/env python3
"""Checks the include layering of the whole tree.

1. No file outside platform/ includes a Qt header or a header of a library
   that platform/ stands in front of (LittleCMS, SANE, FFmpeg, libcurl, X11).
2. Every top-level folder includes only the folders beneath it:
     platform/  platform/ (platform/shell/ likewise: the platform layer only)
     imaging/   platform/
     controls/  platform/
     browse/    imaging/, controls/, platform/
     app/       browse/, imaging/, controls/, platform/
     plugins/   imaging/, platform/
   Nothing but app/ and the consumers beside the product (tests/, fuzz/,
   bench/) includes app/, and nothing under platform/, imaging/ or
   controls/ includes browse/: what browse/ offers them (the save-parameters
   dialog) reaches them through a pointer they hold and browse/ sets.
3. Inside imaging/ the folders keep their order: core under io under view
   under proc. The codecs of formats/ sit beside io/: they include io/ (and
   the view and processing they draw with), while io/ reaches them only
   through the format descriptor table, never by an include.
4. Cycles. The design makes exactly these inherent, and the check accepts them:
   - the codecs and the I/O dispatch call each other: at run time, through
     the descriptor table of io/ (rule 3 keeps it out of the includes);
   - the picture container is the hub of the core's topical folders: the
     bitmap needs its colour conversions, geometry, kernels and rendering, and
     they work on the bitmap, so core/bitmap, core/color, core/geometry,
     core/kernels and core/render include each other.
   Any other cycle between folders (a new member joining the core's hub among
   them) is an error.

Usage: check_layering.py [--root DIR] [--cycles-warn]
  --cycles-warn  print include cycles but do not fail on them (the other
                 rules still fail).
Exit status 0 when clean, 1 on a violation.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's class headers (<QString>, <QtCore/QString>, <qglobal.h>) and the
# stand-in libraries' headers.
FOREIGN = re.compile(
    r'^(Q[A-Z]\w*$|Qt\w*/|q\w+\.h$|lcms2|sane/|libav\w*/|libsw\w*/|curl/|X11/|JXRGlue)')
SOURCE = re.compile(r'\.(c|cc|cpp|h|hpp)$')
# Folders whose files may include Qt: the platform layer and its own tests.
QT_ALLOWED = ('platform/', 'tests/platform/')
# The compile probe that checks the same rule through the compiler includes
# <QString> on purpose, behind a switch.
QT_PROBES = {'tests/build/layering_probe.cpp'}
SKIP_DIRS = {'build', '.git', '.cache', 'corpus', 'data'}

# What each top-level folder of the product may include besides itself.
BELOW = {
    'platform': set(),
    'imaging': {'platform'},
    'controls': {'platform'},
    'browse': {'imaging', 'controls', 'platform'},
    'app': {'browse', 'imaging', 'controls', 'platform'},
    'plugins': {'imaging', 'platform'},
}
# Consumers beside the product: they may include any of it.
CONSUMERS = {'tests', 'fuzz', 'bench'}
PRODUCT = set(BELOW)

# imaging/ folders and what each may include besides itself.
IMAGING_BELOW = {
    'core': set(),
    'io': {'core'},
    'formats': {'core', 'io', 'view', 'proc'},
    'view': {'core', 'io'},
    'proc': {'core', 'io', 'view'},
}
# The one cycle the design makes inherent (see the docstring).
INHERENT_CYCLES = [
    {'core/bitmap', 'core/color', 'core/geometry', 'core/kernels', 'core/render'},
]


def sources(root, top):
    base = os.path.join(root, top)
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith('build'))
        for f in sorted(files):
            if SOURCE.search(f):
                path = os.path.join(folder, f)
                yield os.path.relpath(path, root).replace(os.sep, '/')


def includes(root, rel):
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def unit(path):
    """The folder a path counts as for cycles: imaging/core/color/x.h ->
    core/color, imaging/io/acquire/y.h -> io, platform/ui/menus/z.h ->
    platform/ui, controls/toolbar/t.h -> controls."""
    parts = path.split('/')
    if len(parts) < 2:
        return None
    top = parts[0]
    if top not in PRODUCT:
        return None
    if top == 'imaging' and len(parts) >= 3:
        if parts[1] == 'core' and len(parts) >= 4:
            return 'core/' + parts[2]
        return parts[1]
    if top in ('platform', 'browse') and len(parts) >= 3:
        return top + '/' + parts[1]
    return top


def strongly_connected(nodes, edges):
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            result.append(sorted(group))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def direction_error(rel, name):
    """Why a quoted include of `name` from file `rel` points the wrong way, or None."""
    src_top, dst_top = rel.split('/')[0], name.split('/')[0]
    if dst_top not in PRODUCT or '/' not in name:
        return None  # a local or system header
    if src_top in CONSUMERS or src_top not in PRODUCT:
        return None
    if dst_top == 'browse' and src_top in ('platform', 'imaging', 'controls'):
        return f'{src_top}/ may not include browse/ (browse/ installs what it offers below it)'
    if dst_top != src_top and dst_top not in BELOW[src_top]:
        return f'{src_top}/ may not include {dst_top}/'
    if src_top == 'imaging' == dst_top:
        a, b = rel.split('/')[1], name.split('/')[1]
        if a != b and a in IMAGING_BELOW and b not in IMAGING_BELOW[a]:
            return f'imaging/{a}/ may not include imaging/{b}/'
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    ap.add_argument('--cycles-warn', action='store_true')
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    failed = False

    tops = [d for d in sorted(os.listdir(root))
            if os.path.isdir(os.path.join(root, d)) and d not in SKIP_DIRS and not d.startswith('.')
            and not d.startswith('build')]
    qt_hits, wrong_way = [], []
    nodes, edges, witness = set(), {}, {}
    for top in tops:
        for rel in sources(root, top):
            src = unit(rel)
            for number, kind, name in includes(root, rel):
                if kind == '<':
                    if FOREIGN.match(name) and not (rel.startswith(QT_ALLOWED) or rel in QT_PROBES):
                        qt_hits.append(f'{rel}:{number}: includes <{name}>')
                    continue
                why = direction_error(rel, name)
                if why:
                    wrong_way.append(f'{rel}:{number}: includes "{name}": {why}')
                dst = unit(name)
                if src is None or dst is None or dst == src:
                    continue
                nodes.update((src, dst))
                edges.setdefault(src, set()).add(dst)
                witness.setdefault((src, dst), f'{rel}:{number} includes "{name}"')
    if qt_hits:
        failed = True
        print('Headers of Qt or of a stand-in library outside platform/:')
        for h in qt_hits:
            print('  ' + h)
    if wrong_way:
        failed = True
        print('Includes that point up the layers:')
        for h in wrong_way:
            print('  ' + h)

    cycles = [g for g in strongly_connected(nodes, edges)
              if len(g) > 1 and set(g) not in INHERENT_CYCLES]
    if cycles:
        print('Include cycles between folders:' +
              (' (reported only, --cycles-warn)' if args.cycles_warn else ''))
        for g in cycles:
            print('  ' + ' <-> '.join(g))
            members = set(g)
            for (a, b), w in sorted(witness.items()):
                if a in members and b in members:
                    print(f'    {a} -> {b}: {w}')
        if not args.cycles_warn:
            failed = True

    if not failed:
        print(f'layering: {len(nodes)} folders, every include points down, no Qt outside platform/, '
              f'{"no cycle but the inherent ones" if not cycles else str(len(cycles)) + " cycle(s) reported"}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
