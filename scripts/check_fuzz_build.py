#!/usr/bin/env python3
"""Keeps the fuzz build building: every source the `fuzz` preset compiles (the
libraries and each fuzz target) goes through clang's front end with the
preset's own flags, stopping before code generation. That finds what only
clang refuses, in a fraction of a sanitized build's time.

Usage: scripts/check_fuzz_build.py [JOBS]   (run from anywhere)
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, 'build', 'fuzz-check')


def main():
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else os.cpu_count()
    subprocess.run(['cmake', '--preset', 'fuzz', '-B', BUILD, '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(BUILD, 'compile_commands.json')) as f:
        entries = json.load(f)

    def check(entry):
        args = shlex.split(entry['command'])
        # From the compiler on (past a cache launcher), without the output.
        first = next(i for i, a in enumerate(args) if os.path.basename(a).startswith('clang'))
        args = args[first:]
        out = []
        skip = False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ('-o', '-MF', '-MT'):
                skip = True
                continue
            if a in ('-MD', '-c'):
                continue
            out.append(a)
        r = subprocess.run(out + ['-fsyntax-only'], cwd=entry['directory'], capture_output=True, text=True)
        return entry['file'], r.returncode, r.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, err in pool.map(check, entries):
            if code != 0:
                failed += 1
                sys.stderr.write(f'{os.path.relpath(name, ROOT)}:\n{err}\n')
    print(f'fuzz build check: {len(entries)} sources, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
