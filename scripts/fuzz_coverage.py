#!/usr/bin/env python3
"""Edge coverage of the project's sources reached by a fuzz target's corpus:
runs a libFuzzer build of the target once over the given corpus folders
(-runs=0 -print_coverage=1) and sums the covered and total edges of every
function by source file. Files of the tree only; FILTER (a substring of the
path, e.g. "formats/gif") keeps the listing short.

Usage: scripts/fuzz_coverage.py TARGET-BINARY [--filter TEXT] CORPUS...
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r'^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (\S+):\d+$')


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    binary, rest = args[0], args[1:]
    text = ''
    if len(rest) >= 2 and rest[0] == '--filter':
        text, rest = rest[1], rest[2:]
    r = subprocess.run([binary, '-runs=0', '-print_coverage=1', '-rss_limit_mb=4096', '-timeout=60'] + rest,
                       capture_output=True, text=True, errors='replace')
    files = collections.defaultdict(lambda: [0, 0])
    for line in r.stderr.splitlines() + r.stdout.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        path = os.path.normpath(m.group(3))
        if not path.startswith(ROOT + os.sep) and not path.startswith(os.path.realpath(ROOT) + os.sep):
            # Paths are as the build saw them: <build>/../../file.
            rel = path.split(os.sep + 'build' + os.sep, 1)[-1]
            path = os.path.join(ROOT, rel)
        rel = os.path.relpath(path, ROOT)
        if rel.startswith('..') or rel.startswith('build') or text not in rel:
            continue
        files[rel][0] += int(m.group(1))
        files[rel][1] += int(m.group(2))
    if not files:
        sys.exit('no coverage lines: is it a libFuzzer build of the target?')
    for rel, (hit, total) in sorted(files.items()):
        if total:
            print('%-60s %6d/%-6d %5.1f%%' % (rel, hit, total, 100.0 * hit / total))


if __name__ == '__main__':
    main()
