#!/usr/bin/env python3
"""Every header of the tree compiles on its own includes: each goes alone
through the compiler's front end (-fsyntax-only), in a file that includes
nothing else, with the options of a source that includes it. The builds that
CI makes batch their sources (cmake/GtHelpers.cmake, GT_UNITY_LIBS and
GT_UNITY_TESTS), and a batch gives a header what an earlier source of the
batch included: a header that uses a type it never declares builds there, and
fails the first build made the plain CMake way (one source at a time).

With --sources, every source of the configuration goes alone through the
front end as well (five times the headers' processor time: run it by hand).

The options come from a configuration of the plain CMake way, without
precompiled headers (they too would give a header what it lacks), made in
build/includes-check; nothing is built.

Usage: scripts/check_own_includes.py [JOBS] [--sources]   (run from anywhere)
"""
import concurrent.futures
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def command_words(entry):
    return shlex.split(entry['command']) if 'command' in entry else list(entry['arguments'])


def output_of(entry):
    """The file a compile-commands entry writes (its -o), or None."""
    args = command_words(entry)
    return args[args.index('-o') + 1] if '-o' in args else None


def compiler_args(entry):
    """The compiler's arguments of a compile-commands entry without its
    source, output and dependency files, and without a precompiled header
    (the replay program has one whatever GT_PCH says), which would give the
    file what it lacks."""
    args = command_words(entry)
    out = []
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a in ('-o', '-MF', '-MT', '-MQ') or (a == '-include' and 'cmake_pch' in args[i + 1]):
            skip = True
            continue
        if a == '-Winvalid-pch':
            continue
        if a in ('-c', '-MD', '-MMD') or os.path.normpath(os.path.join(entry['directory'], a)) == entry['file']:
            continue
        out.append(a)
    return out


def tree_headers():
    """The headers the tree holds (git's list; a file walk outside a clone),
    as paths from its root."""
    r = subprocess.run(['git', 'ls-files', '-z', '--', '*.h'], cwd=ROOT, capture_output=True, text=True)
    if r.returncode == 0 and r.stdout:
        names = [n for n in r.stdout.split('\0') if n]
    else:
        names = []
        for folder, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith('.') and os.path.join(folder, d) != os.path.join(ROOT, 'build')]
            names += [os.path.relpath(os.path.join(folder, f), ROOT) for f in files if f.endswith('.h')]
    return sorted(n for n in names if os.path.isfile(os.path.join(ROOT, n)))


def read(path):
    try:
        with open(path, errors='replace') as f:
            return f.read()
    except OSError:
        return ''


def includes_of(path, folders):
    """The tree's headers a file includes by name, as paths from the root:
    relative to the file's own folder first, then to each include folder."""
    found = []
    for name in INCLUDE.findall(read(path)):
        for base in [os.path.dirname(path)] + folders:
            full = os.path.normpath(os.path.join(base, name))
            if full.startswith(ROOT + os.sep) and os.path.isfile(full):
                found.append(os.path.relpath(full, ROOT))
                break
    return found


def include_folders(args, directory):
    folders = []
    for i, a in enumerate(args):
        if a in ('-I', '-isystem', '-iquote') and i + 1 < len(args):
            folders.append(os.path.normpath(os.path.join(directory, args[i + 1])))
        elif a.startswith('-I') and len(a) > 2:
            folders.append(os.path.normpath(os.path.join(directory, a[2:])))
    return folders


def options_for_headers(entries, headers, build):
    """For each header, the entry of a source that includes it, directly or
    through other headers of the tree (the nearest such source), so that the
    header sees the include folders and definitions it is built with."""
    owner = {}
    frontier = []
    for e in entries:
        args = compiler_args(e)
        folders = include_folders(args, e['directory'])
        # A batch file of the build (the fuzz replay program's) includes the
        # sources it joins: their includes count as its own.
        files = [e['file']]
        if e['file'].startswith(build + os.sep):
            files += [os.path.join(ROOT, f) for f in includes_of(e['file'], folders) if not f.endswith('.h')]
        for f in files:
            for h in includes_of(f, folders):
                if h not in owner:
                    owner[h] = (e, folders)
                    frontier.append(h)
    while frontier:
        nxt = []
        for h in frontier:
            e, folders = owner[h]
            for inner in includes_of(os.path.join(ROOT, h), folders):
                if inner not in owner:
                    owner[inner] = (e, folders)
                    nxt.append(inner)
        frontier = nxt
    return {h: owner[h][0] for h in headers if h in owner}


def front_end(args, directory, text, language):
    """The compiler's front end over a file of the given text."""
    r = subprocess.run(args + ['-fsyntax-only', '-x', language, '-'], cwd=directory, input=text,
                       capture_output=True, text=True)
    return r.returncode, r.stderr


def main():
    argv = sys.argv[1:]
    sources = '--sources' in argv
    if sources:
        argv.remove('--sources')
    build = os.path.join(ROOT, 'build', 'includes-check')
    jobs = int(argv[0]) if argv else os.cpu_count()
    started = time.monotonic()

    # Configured every time (a few seconds), so that a source added since is
    # seen.
    subprocess.run(['cmake', '-S', ROOT, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', '-DGT_PCH=OFF',
                    '-DGT_UNITY_LIBS=0', '-DGT_UNITY_TESTS=0', '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'],
                   check=True, stdout=subprocess.DEVNULL)
    commands = os.path.join(build, 'compile_commands.json')
    with open(commands) as f:
        entries = json.load(f)
    # Only what the plain build compiles: a target left out of it may be
    # meant to fail (tests/build's probe that Qt stays inside platform/).
    built = subprocess.run(['ninja', '-C', build, '-t', 'commands', 'all'], capture_output=True, text=True,
                           check=True).stdout
    entries = [e for e in entries if output_of(e) is None or output_of(e) in built]
    for e in entries:
        e['file'] = os.path.normpath(os.path.join(e['directory'], e['file']))

    work = []
    headers = tree_headers()
    owners = options_for_headers(entries, headers, build)
    unused = [h for h in headers if h not in owners]
    for h in headers:
        if h in owners:
            e = owners[h]
            language = 'c' if e['file'].endswith('.c') else 'c++'
            work.append((h, compiler_args(e), e['directory'], f'#include "{os.path.join(ROOT, h)}"\n', language))
    if sources:
        seen = set()
        for e in entries:
            key = (e['file'], tuple(compiler_args(e)))
            if key in seen:
                continue
            seen.add(key)
            language = 'c' if e['file'].endswith('.c') else 'c++'
            work.append((os.path.relpath(e['file'], ROOT), compiler_args(e), e['directory'],
                         f'#include "{e["file"]}"\n', language))

    def check(item):
        name, args, directory, text, language = item
        code, err = front_end(args, directory, text, language)
        return name, code, err

    if not owners:
        print('own includes check: no source of the configuration includes a header of the tree')
        return 1
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, err in pool.map(check, work):
            if code != 0:
                failed.append(name)
                sys.stderr.write(f'{name} does not compile on its own includes:\n{err[:3000]}\n')
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f'own includes check: {len(owners)} headers' + (f' and {len(work) - len(owners)} sources' if sources else '')
          + f', {len(failed)} failed; {time.monotonic() - started:.0f} s, processor time '
          f'{used.ru_utime:.0f} s user {used.ru_stime:.0f} s system'
          + (f'; included by no source, so not checked: {" ".join(unused)}' if unused else ''))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
