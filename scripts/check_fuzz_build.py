#!/usr/bin/env python3
"""Keeps the fuzz build building: every source the `fuzz` preset compiles (the
libraries and each fuzz target) goes through clang's front end with the
preset's own flags, stopping before code generation, over the libraries'
precompiled headers, which are built as the preset builds them. That finds
what only clang refuses, in a fraction of a sanitized build's time.

With --except-built DIR (which may be given more than once), the sources
that a clang build in DIR has just compiled are left out: they have been
through clang's front end and more (the subproject check,
tests/build/subproject_check.sh, compiles the imaging library and the
platform beneath it with clang, and the sanitizer build is clang's).

Usage: scripts/check_fuzz_build.py [JOBS] [--except-built DIR]...   (run from
anywhere; GT_FUZZ_CHECK_VERBOSE=1 tells which batches had to be split)
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, 'build', 'fuzz-check')


BATCH = 8


def sources_alone():
    """The sources the batched library build compiles alone
    (cmake/UnityAlone.cmake): their file-local names clash with another
    source's, so a batch holding one would fail and be checked again."""
    alone = set()
    with open(os.path.join(ROOT, 'cmake', 'UnityAlone.cmake')) as f:
        for line in f:
            line = line.strip()
            if line.endswith(('.cpp', '.c')):
                alone.add(os.path.join(ROOT, line))
    return alone


def output_of(entry):
    """The file a compile-commands entry writes (its -o), or None."""
    args = shlex.split(entry['command'])
    return args[args.index('-o') + 1] if '-o' in args else None


def built_with_clang(folder):
    """The sources whose objects a clang build in folder holds, each newer than
    its sources (those of its batches too); an empty set when the build is not
    clang's. Meant for a build that has just succeeded, as scripts/test.sh
    runs it: a header changed since would go unseen."""
    try:
        with open(os.path.join(folder, 'CMakeCache.txt')) as f:
            cache = f.read()
        with open(os.path.join(folder, 'compile_commands.json')) as f:
            entries = json.load(f)
    except (OSError, ValueError):
        return set()
    compiler = next((line.split('=', 1)[1] for line in cache.splitlines()
                     if line.startswith('CMAKE_CXX_COMPILER:')), '')
    if not os.path.basename(compiler).startswith('clang'):
        return set()
    built = set()
    for e in entries:
        if output_of(e) is None:
            continue
        obj = os.path.join(e['directory'], output_of(e))
        path = os.path.normpath(os.path.join(e['directory'], e['file']))
        sources = [path]
        if os.sep + 'Unity' + os.sep in path:
            with open(path) as f:
                sources = [os.path.normpath(line.split('"')[1]) for line in f if line.startswith('#include "')]
        try:
            made = os.path.getmtime(obj)
            if all(os.path.getmtime(src) <= made for src in sources):
                built.update(sources)
        except OSError:
            pass
    return built


def command_of(entry):
    """The compiler's arguments for an entry without its source, output and
    dependency files: entries with equal arguments can share a batch."""
    args = shlex.split(entry['command'])
    # From the compiler on (past a cache launcher).
    first = next(i for i, a in enumerate(args) if os.path.basename(a).startswith('clang'))
    out = []
    skip = False
    for a in args[first:]:
        if skip:
            skip = False
            continue
        if a in ('-o', '-MF', '-MT'):
            skip = True
            continue
        if a in ('-MD', '-c') or os.path.normpath(os.path.join(entry['directory'], a)) == entry['file']:
            continue
        out.append(a)
    return out


def syntax(args, directory, source):
    r = subprocess.run(args + ['-fsyntax-only', source], cwd=directory, capture_output=True, text=True)
    return r.returncode, r.stderr


def main():
    args = sys.argv[1:]
    built = set()
    while '--except-built' in args:
        i = args.index('--except-built')
        built |= built_with_clang(os.path.abspath(args[i + 1]))
        del args[i:i + 2]
    jobs = int(args[0]) if args else os.cpu_count()
    subprocess.run(['cmake', '--preset', 'fuzz', '-B', BUILD, '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(BUILD, 'compile_commands.json')) as f:
        entries = json.load(f)
    skipped = sum(1 for e in entries if os.path.normpath(e['file']) in built)
    entries = [e for e in entries if os.path.normpath(e['file']) not in built]

    # The libraries' precompiled headers are built as the preset builds them
    # (that is checked too), and every source of a library is then read over
    # its library's header as in the real build.
    pch = [e for e in entries if e['file'].endswith('cmake_pch.hxx.cxx')]
    entries = [e for e in entries if e not in pch]
    # Only the headers that a source left to check reads.
    outputs = []
    for e in pch:
        out = output_of(e)
        if any(out in other['command'] for other in entries):
            outputs.append(out)
    if outputs:
        r = subprocess.run(['ninja', '-C', BUILD, '-j', str(jobs)] + outputs, capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stdout[-4000:] + r.stderr[-2000:])
            print('fuzz build check: the precompiled headers do not build')
            return 1

    # Sources with the same arguments go through the front end a few at a
    # time, included by one file, so that the headers they share (Qt's, the
    # library's own) are read once per batch instead of once per source. A
    # batch that fails is checked again source by source: only a source that
    # fails alone counts, since two sources may clash only when joined.
    groups = {}
    alone = sources_alone()
    work = []
    # A source built into several targets with the same arguments (the fuzz
    # targets' leak options, in each of them) is read once: joined with its
    # copies in a batch it would only clash with itself.
    seen = set()
    for e in entries:
        args = command_of(e)
        key = (e['directory'], tuple(args), e['file'])
        if key in seen:
            continue
        seen.add(key)
        if e['file'] in alone:
            work.append((e['directory'], args, [e['file']]))
        else:
            groups.setdefault((e['directory'], tuple(args)), []).append(e['file'])
    batch_dir = os.path.join(BUILD, 'batches')
    os.makedirs(batch_dir, exist_ok=True)
    for (directory, args), files in groups.items():
        files.sort()
        for i in range(0, len(files), BATCH):
            work.append((directory, list(args), files[i:i + BATCH]))

    def check(item):
        directory, args, files = item
        if len(files) > 1:
            name = os.path.join(batch_dir, f'batch_{abs(hash((directory, tuple(files))))}.cpp')
            with open(name, 'w') as f:
                # Every fuzz target defines the same entry point: each its own name.
                for n, src in enumerate(files):
                    f.write(f'#define LLVMFuzzerTestOneInput gt_fuzz_entry_{n}\n#include "{src}"\n'
                            '#undef LLVMFuzzerTestOneInput\n')
            code, err = syntax(args, directory, name)
            if code == 0:
                return []
            if os.environ.get('GT_FUZZ_CHECK_VERBOSE'):
                sys.stderr.write(f'batch of {len(files)} split: {err[:300]}\n')
        failures = []
        for src in files:
            code, err = syntax(args, directory, src)
            if code != 0:
                failures.append((src, err))
        return failures

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for failures in pool.map(check, work):
            for name, err in failures:
                failed += 1
                sys.stderr.write(f'{os.path.relpath(name, ROOT)}:\n{err}\n')
    print(f'fuzz build check: {len(seen)} sources in {len(work)} batches, {failed} failed'
          + (f' ({skipped} compiled by the clang builds in the other folders)' if skipped else ''))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
