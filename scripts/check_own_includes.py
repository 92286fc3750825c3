#!/usr/bin/env python3
"""Every header and every source of the tree compiles on its own includes.
The builds that CI makes batch their sources (cmake/GtHelpers.cmake,
GT_UNITY_LIBS and GT_UNITY_TESTS), and a batch gives a file what an earlier
source of the batch included: a header or source that uses a name it never
declares builds there, and fails the first build made the plain CMake way (one
source at a time).

Each source goes alone through the compiler's front end (-fsyntax-only). So
does each header that is not the first include of a source, in a file that
includes nothing else, with the options of a source that includes it; the
first include of a source is read with nothing before it already.

A source is read over a precompiled header of system headers (the standard
library's, Qt's, GoogleTest's, ...) that it reads through its own includes
anyway (through its first include alone, when that is a header of the tree),
so that each group of sources with the same options reads them once instead
of once per source: it sees nothing it would not see alone, and the tree's
headers are never in it. A source that fails is read again without it, and
that failure is the one that counts and is shown.

With --skip-built DIR, the sources that the batched build in DIR compiles
alone or first in their batch (nothing read before them, no precompiled
header) are left to it. scripts/test.sh gives its release build.

The options come from a configuration of the plain CMake way, without
precompiled headers (they too would give a file what it lacks), made in
build/includes-check; nothing is built but the precompiled system headers,
which are removed at the end.

Usage: scripts/check_own_includes.py [JOBS] [--skip-built DIR] [--no-pch]
(run from anywhere; --no-pch reads the sources without the precompiled system
headers, at about twice the processor time)
"""
import concurrent.futures
import hashlib
import json
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
DIRECTIVE = re.compile(r'^\s*#\s*(if|ifdef|ifndef|endif|include)\b\s*(.*)$')
COMMENT = re.compile(r'/\*.*?\*/', re.S)
PREAMBLE = re.compile(r'^\s*#\s*(include|pragma|if|ifdef|ifndef|elif|else|endif)\b')
# A precompiled header is made for a set of system headers that at least
# this many sources of one group of options read: making one costs two to
# three times reading its headers, and loading it a third of that.
PCH_USERS = 6
# The sets tried for each group: the system headers that at least this share
# of the group's sources read. Each source takes the largest set it reads
# whole (a share is a subset of every lower one).
PCH_SHARES = (1.0, 0.9, 0.75, 0.5)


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


def resolve(name, folders):
    """The file an include of name finds in folders (the first that holds
    it), or None."""
    for base in folders:
        full = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(full):
            return full
    return None


def includes_of(path, folders):
    """The tree's headers a file includes by name, as paths from the root:
    relative to the file's own folder first, then to each include folder."""
    found = []
    for name in INCLUDE.findall(read(path)):
        full = resolve(name, [os.path.dirname(path)] + folders)
        if full and full.startswith(ROOT + os.sep):
            found.append(os.path.relpath(full, ROOT))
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


def sources_of(entries, build):
    """The tree's sources the configuration compiles, each once for each set
    of options: (path from the root, arguments, directory, language). A batch
    file of the build (the fuzz replay program's eight targets a file) stands
    for the sources it includes, each of which the fuzz preset compiles alone."""
    out = []
    seen = set()
    for e in entries:
        args = compiler_args(e)
        files = [e['file']]
        if e['file'].startswith(build + os.sep):
            files = [os.path.join(ROOT, f) for f in includes_of(e['file'], include_folders(args, e['directory']))
                     if not f.endswith('.h')]
        for f in files:
            key = (f, tuple(args))
            if key in seen or not f.startswith(ROOT + os.sep):
                continue
            seen.add(key)
            out.append((os.path.relpath(f, ROOT), args, e['directory'], 'c' if f.endswith('.c') else 'c++'))
    return out


def built_entries(folder):
    """The compile-commands entries of the build in folder that its default
    target compiles (a target left out of it may be meant to fail: tests/build's
    probe that Qt stays inside platform/), with their files as full paths;
    None when the folder holds no configured build."""
    try:
        with open(os.path.join(folder, 'compile_commands.json')) as f:
            entries = json.load(f)
        made = subprocess.run(['ninja', '-C', folder, '-t', 'commands', 'all'], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, ValueError, subprocess.CalledProcessError):
        return None
    entries = [e for e in entries if output_of(e) is None or output_of(e) in made]
    for e in entries:
        e['file'] = os.path.normpath(os.path.join(e['directory'], e['file']))
    return entries


def built_alone(folder):
    """The sources that the build in folder compiles with nothing read
    before them: alone, or first in a batch of its unity build (whose
    generated file includes the batch's sources one after another), and
    without a precompiled header."""
    alone = set()
    for e in built_entries(folder) or []:
        if '-include' in command_words(e):
            continue
        if os.sep + 'Unity' + os.sep in e['file']:
            first = next((line.split('"')[1] for line in read(e['file']).splitlines()
                          if line.startswith('#include "')), None)
            if first:
                alone.add(os.path.normpath(first))
        else:
            alone.add(e['file'])
    return alone


class Includes:
    """What a file surely reads through its own includes, from its text: an
    include under an #if may not be read, and a system header that a file
    includes after a macro or declaration of its own may read differently
    there, so both are left out, which only ever makes a set smaller."""

    def __init__(self):
        self.scanned = {}

    def scan(self, path):
        """(its includes outside any #if block and comment, as (name,
        quoted); whether they come before anything else in the file; its
        first include as (name, quoted) when nothing comes before it)."""
        if path not in self.scanned:
            depth = 0
            found = []
            first = None
            last = -1
            lines = COMMENT.sub(lambda m: '\n' * m.group(0).count('\n'), read(path)).splitlines()
            for n, line in enumerate(lines):
                m = DIRECTIVE.match(line)
                if not m:
                    continue
                word, rest = m.groups()
                if word in ('if', 'ifdef', 'ifndef'):
                    depth += 1
                elif word == 'endif':
                    depth -= 1
                elif word == 'include':
                    last = n
                    rest = rest.strip()
                    name = None
                    if rest[:1] == '<' and '>' in rest:
                        name = (rest[1:rest.index('>')], False)
                    elif rest[:1] == '"' and '"' in rest[1:]:
                        name = (rest[1:rest.index('"', 1)], True)
                    if depth == 0 and name:
                        found.append(name)
                        if len(found) == 1 and not any(line.split('//')[0].strip() for line in lines[:n]):
                            first = name
            plain = all(not line.split('//')[0].strip() or PREAMBLE.match(line) for line in lines[:last])
            self.scanned[path] = (found, plain, first)
        return self.scanned[path]

    @staticmethod
    def _resolve(name, quoted, path, folders):
        return resolve(name, ([os.path.dirname(path)] if quoted else []) + folders)

    def first_header(self, path, folders):
        """The header of the tree that the file includes before anything
        else, or None."""
        first = self.scan(path)[2]
        full = first and self._resolve(first[0], first[1], path, folders)
        return full if full and full.startswith(ROOT + os.sep) else None

    def system_headers(self, path, folders):
        """The system headers the file reads, as their includes name them."""
        found = set()
        seen = set()
        stack = [path]
        while stack:
            p = stack.pop()
            if p in seen:
                continue
            seen.add(p)
            includes, plain, _ = self.scan(p)
            for name, quoted in includes:
                full = self._resolve(name, quoted, p, folders)
                if full and full.startswith(ROOT + os.sep):
                    stack.append(full)
                elif plain:
                    # Found in the compiler's own folders, or in one outside
                    # the tree.
                    found.add(name)
        return frozenset(found)


def plan_pch(sources, includes, pch_dir):
    """Groups the C++ sources by their options and chooses, for each, the
    precompiled header it is read over: system headers that it reads anyway
    (its first include reads, where that is a header of the tree, which is
    then read before anything else as it is alone), or none. Returns {index of
    source: path of the header} and the headers to make, {(directory,
    arguments, names): path}."""
    groups = {}
    for i, (name, args, directory, language) in enumerate(sources):
        if language == 'c++' and includes.scan(os.path.join(ROOT, name))[1]:
            groups.setdefault((directory, tuple(args)), []).append(i)
    choice = {}
    made = {}
    for (directory, args), members in groups.items():
        folders = include_folders(list(args), directory)
        reached = {}
        for i in members:
            path = os.path.join(ROOT, sources[i][0])
            reached[i] = includes.system_headers(includes.first_header(path, folders) or path, folders)
        counts = {}
        for names in reached.values():
            for h in names:
                counts[h] = counts.get(h, 0) + 1
        sets = []
        for share in PCH_SHARES:
            s = frozenset(h for h, n in counts.items() if n >= share * len(members))
            if s and s not in sets:
                sets.append(s)
        # Each source takes the largest set it reads whole; a set that too
        # few take is dropped and its sources take the next.
        while True:
            users = {s: [] for s in sets}
            for i in members:
                best = max((s for s in sets if s <= reached[i]), key=len, default=None)
                if best is not None:
                    users[best].append(i)
            few = [s for s in sets if len(users[s]) < PCH_USERS]
            if not few:
                break
            sets = [s for s in sets if s not in few]
        for s in sets:
            digest = hashlib.sha1(repr((directory, args, sorted(s))).encode()).hexdigest()[:16]
            made[(directory, args, s)] = os.path.join(pch_dir, f'system_{digest}.h')
            for i in users[s]:
                choice[i] = made[(directory, args, s)]
    return choice, made


def make_pch(key, path):
    """Writes the header and compiles it; returns None, or why it cannot be
    used (the compiler refused it, or would not read it)."""
    directory, args, names = key
    with open(path, 'w') as f:
        f.write(''.join(f'#include <{n}>\n' for n in sorted(names)))
    r = subprocess.run(list(args) + ['-x', 'c++-header', path, '-o', path + '.gch'], cwd=directory,
                       capture_output=True, text=True)
    if r.returncode != 0:
        return r.stderr[:1000]
    r = subprocess.run(list(args) + ['-Winvalid-pch', '-include', path, '-fsyntax-only', '-x', 'c++', '-'],
                       cwd=directory, input='', capture_output=True, text=True)
    if r.returncode != 0 or r.stderr:
        return r.stderr[:1000]
    return None


def front_end(args, directory, path, language, header):
    """The compiler's front end over a source, or over a file that includes
    nothing but the header."""
    if header:
        r = subprocess.run(args + ['-fsyntax-only', '-x', language, '-'], cwd=directory,
                           input=f'#include "{path}"\n', capture_output=True, text=True)
    else:
        r = subprocess.run(args + ['-fsyntax-only', '-x', language, path], cwd=directory, capture_output=True,
                           text=True)
    return r.returncode, r.stderr


def main():
    argv = sys.argv[1:]
    use_pch = '--no-pch' not in argv
    argv = [a for a in argv if a != '--no-pch']
    skip = set()
    skip_from = []
    while '--skip-built' in argv:
        i = argv.index('--skip-built')
        skip |= built_alone(os.path.abspath(argv[i + 1]))
        skip_from.append(argv[i + 1])
        del argv[i:i + 2]
    build = os.path.join(ROOT, 'build', 'includes-check')
    jobs = int(argv[0]) if argv else os.cpu_count()
    started = time.monotonic()

    # Configured every time (a few seconds), so that a source added since is
    # seen.
    subprocess.run(['cmake', '-S', ROOT, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', '-DGT_PCH=OFF',
                    '-DGT_UNITY_LIBS=0', '-DGT_UNITY_TESTS=0', '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'],
                   check=True, stdout=subprocess.DEVNULL)
    entries = built_entries(build)
    if not entries:
        print(f'own includes check: nothing to compile in {build}')
        return 1

    headers = tree_headers()
    owners = options_for_headers(entries, headers, build)
    every_source = sources_of(entries, build)
    sources = [s for s in every_source if os.path.join(ROOT, s[0]) not in skip]
    # A header that a C++ source includes first is read with nothing before
    # it when the source is: by the batched build, or below.
    includes = Includes()
    first_of = {}
    for name, args, directory, language in every_source:
        first = includes.first_header(os.path.join(ROOT, name), include_folders(args, directory))
        if language == 'c++' and first:
            first_of.setdefault(os.path.relpath(first, ROOT), name)
    unused = [h for h in headers if h not in owners and h not in first_of]
    work = [(h, compiler_args(owners[h]), owners[h]['directory'],
             'c' if owners[h]['file'].endswith('.c') else 'c++', True)
            for h in headers if h in owners and h not in first_of]
    work += [s + (False,) for s in sources]
    pch_dir = os.path.join(build, 'system-pch')
    shutil.rmtree(pch_dir, ignore_errors=True)
    choice, made = {}, {}
    if use_pch:
        os.makedirs(pch_dir)
        plan, made = plan_pch(sources, includes, pch_dir)
        offset = len(work) - len(sources)
        choice = {offset + k: path for k, path in plan.items()}
    refused = {}

    def check(i):
        name, args, directory, language, header = work[i]
        path = os.path.join(ROOT, name)
        pch = choice.get(i)
        if pch and pch not in refused:
            code, err = front_end(args + ['-include', pch], directory, path, language, header)
            if code == 0:
                return name, code, err
        # Read without the precompiled system headers too, which may have
        # failed it where its own includes would not (a macro they read that
        # the tree defines before them); this failure is the one shown.
        code, err = front_end(args, directory, path, language, header)
        return name, code, err

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for (key, path), why in zip(made.items(), pool.map(lambda kv: make_pch(*kv), made.items())):
            if why is not None:
                # The sources go on without it, only more slowly.
                refused[path] = why
                sys.stderr.write(f'own includes check: the precompiled header of {" ".join(sorted(key[2]))} '
                                 f'is not used:\n{why}\n')
        for name, code, err in pool.map(check, range(len(work))):
            if code != 0:
                failed.append(name)
                sys.stderr.write(f'{name} does not compile on its own includes:\n{err[:3000]}\n')
    shutil.rmtree(pch_dir, ignore_errors=True)
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    over = sum(1 for path in choice.values() if path not in refused)
    print(f'own includes check: {len(work) - len(sources)} headers alone and {len(first_of)} as the first include '
          f'of a source; {len(sources)} sources'
          + (f' ({over} of them over {len(made) - len(refused)} precompiled headers of the system headers they read)'
             if use_pch else '')
          + (f' and {len(every_source) - len(sources)} more that {" ".join(skip_from)} compiles alone or first in '
             'its batch' if skip_from else '')
          + f'; {len(failed)} failed; {time.monotonic() - started:.0f} s, processor time '
          f'{used.ru_utime:.0f} s user {used.ru_stime:.0f} s system'
          + (f'; included by no source, so not checked: {" ".join(unused)}' if unused else ''))
    if failed:
        print(f'own includes check FAILED, not compiling on their own includes (the compiler\'s words above): '
              f'{" ".join(failed)}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
