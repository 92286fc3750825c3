#!/usr/bin/env python3
"""Why a program loads Qt's GUI libraries: what of its code reaches them.

Every program here links the static libraries, and a command-line program
that never opens a window still loads Qt Gui and Widgets (some fifty shared
libraries, most of such a program's start) as soon as one function it keeps
calls into them. This builds the program with every function in a section
of its own, lets lld drop what nothing reaches (lld decides --as-needed on
what it keeps), and then follows the references itself:

  - the roots: main and the static initialisers of every archive member the
    link pulls in (a member pulled by a reference from dead code still runs
    its initialisers, and they keep what they reach);
  - the live functions and data that call Qt Gui, Widgets or Svg;
  - the smallest set of functions whose references, cut, would keep the
    GUI out (a minimum vertex cut; functions of the window layer count
    three, so that cuts fall in their callers where they can), each with a
    path from a root and a path on to the GUI. A cut names where the
    references part, not always where the change goes: a constructor on it
    means that virtual functions of its class reach the GUI.

Usage: scripts/gui_reach.py [--build DIR] PROGRAM    (e.g. gtcli, gtshell)
The build folder (default build/reach) is configured on first use.
"""
import argparse
import collections
import os
import re
import shlex
import subprocess
import sys

QT = "/usr/lib/x86_64-linux-gnu"
GUI_LIBS = [f"{QT}/libQt6Gui.so.6", f"{QT}/libQt6Widgets.so.6", f"{QT}/libQt6Svg.so.6"]
WINDOW_LAYER = ("libgt_platform_ui.a", "libgt_platform_graphics.a")
INF = 10**9


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, check=True, **kw).stdout


def configure_and_link(src, build, program):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DGT_UNITY_LIBS=0",
             "-DBUILD_TESTING=OFF", "-DGT_BENCH=ON", "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections",
             "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--gc-sections"])
    subprocess.run(["cmake", "--build", build, "--target", program], check=True, stdout=subprocess.DEVNULL)
    commands = run(["ninja", "-C", build, "-t", "commands", program]).strip().splitlines()
    # ": && c++ ... -o PROGRAM ... && :": the compiler driver's part.
    link = next(part for part in commands[-1].split(" && ") if " -o " in part)
    args = shlex.split(link)
    out = args.index("-o") + 1
    target = args[out]
    args[out] = os.path.join(build, "gui_reach.out")
    gc = subprocess.run(args + ["-Wl,--print-gc-sections"], cwd=build, capture_output=True, text=True)
    if gc.returncode:
        sys.exit(gc.stdout + gc.stderr)
    inputs = [a for a in args if a.endswith(".o") or a.endswith(".a")]
    return os.path.join(build, target), [os.path.join(build, a) for a in inputs], gc.stdout + gc.stderr


def member_name(header, path):
    # "File: dir/libx.a(member.o)" names an archive member; a plain object its own file.
    if header.endswith(")"):
        archive, member = header.split("(", 1)
        return os.path.basename(archive) + "(" + member
    return os.path.basename(path)


def read_objects(paths):
    defs, locals_, refs, sections = {}, {}, collections.defaultdict(set), collections.defaultdict(set)
    for path in paths:
        member, names = os.path.basename(path), {}
        for line in run(["readelf", "-sSW", path]).splitlines():
            if m := re.match(r"^File: (.*)$", line):
                member, names = member_name(m.group(1), path), {}
            elif m := re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s", line):
                names[m.group(1)] = m.group(2)
                sections[member].add(m.group(2))
            elif m := re.match(r"^\s*\d+:\s+[0-9a-f]+\s+\S+\s+\w+\s+(\w+)\s+\w+\s+(\d+)\s+(\S+)", line):
                bind, index, name = m.groups()
                where = (member, names.get(index, "?"))
                if bind in ("GLOBAL", "WEAK"):
                    defs.setdefault(name, where)
                else:
                    locals_[(member, name)] = where
        member, current = os.path.basename(path), None
        for line in run(["readelf", "-rW", path]).splitlines():
            if m := re.match(r"^File: (.*)$", line):
                member = member_name(m.group(1), path)
            elif m := re.match(r"^Relocation section '\.rela(\S+)'", line):
                current = (member, m.group(1))
            elif current and (p := line.split()) and len(p) >= 5 and re.match(r"^[0-9a-f]{8,}$", p[0]):
                refs[current].add(p[4])
    return defs, locals_, refs, sections


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("program")
    ap.add_argument("--build", default="build/reach")
    a = ap.parse_args()
    src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(a.build)
    exe, inputs, gc_log = configure_and_link(src, build, a.program)
    needed = [l.split("[")[1].rstrip("]") for l in run(["readelf", "-d", exe]).splitlines() if "(NEEDED)" in l]
    print(f"{a.program} loads: {', '.join(n for n in needed if 'Qt6' in n)}")

    gui = set()
    for lib in GUI_LIBS:
        for line in run(["nm", "-D", "--defined-only", lib]).splitlines():
            if len(p := line.split()) >= 3:
                gui.add(p[2].split("@")[0])
    removed = {(os.path.basename(m.group(1)), m.group(2))
               for m in re.finditer(r"removing unused section (.*):\((.*)\)", gc_log)}
    defs, locals_, refs, sections = read_objects(inputs)

    def target(member, sym):
        if sym.startswith("."):
            return (member, sym)
        return locals_.get((member, sym)) or defs.get(sym)

    # The archive members the link pulls in, as the linker pulls them.
    member_refs = collections.defaultdict(set)
    for (member, _), syms in refs.items():
        for s in syms:
            t = target(member, s)
            if t and t[0] != member:
                member_refs[member].add(t[0])
    root = os.path.basename(inputs[0])
    pulled, queue = {root}, collections.deque([root])
    while queue:
        for t in member_refs[queue.popleft()]:
            if t not in pulled:
                pulled.add(t)
                queue.append(t)

    # Live sections from main and every pulled member's initialisers.
    parent, queue = {}, collections.deque()

    def reach(node, frm):
        if node not in parent:
            parent[node] = frm
            queue.append(node)

    for s in sections[root]:
        if s.startswith(".text"):
            reach((root, s), None)
    for m in pulled:
        for s in sections[m]:
            if s.startswith(".init_array"):
                reach((m, s), None)
    calls_gui, edges = {}, collections.defaultdict(set)
    while queue:
        n = queue.popleft()
        for s in refs.get(n, ()):
            t = target(n[0], s)
            if t:
                edges[n].add(t)
                reach(t, n)
            elif s.split("@")[0] in gui:
                calls_gui.setdefault(n, s.split("@")[0])
    stray = sum(1 for n in parent if n in removed)
    back = collections.defaultdict(set)
    for u, vs in edges.items():
        for v in vs:
            back[v].add(u)
    tainted, queue = set(calls_gui), collections.deque(calls_gui)
    while queue:
        for u in back[queue.popleft()]:
            if u not in tainted:
                tainted.add(u)
                queue.append(u)
    roots = [n for n in tainted if parent[n] is None]
    print(f"{len(parent)} live sections ({stray} of them dropped by lld after all), {len(calls_gui)} call the GUI, "
          f"{len(tainted)} reach it; {len(roots)} roots reach it")
    if not calls_gui:
        return

    # Minimum vertex cut between the roots and the GUI callers (max flow).
    nodes = sorted(tainted)
    index = {n: i for i, n in enumerate(nodes)}
    cap, adj = collections.defaultdict(int), collections.defaultdict(set)

    def add(u, v, c):
        cap[(u, v)] += c
        adj[u].add(v)
        adj[v].add(u)

    def cost(n):
        if n[1].startswith(".init_array"):
            return INF
        if n[0] == root:
            return 50
        if n[1].startswith(".text.startup"):
            return 6
        return 3 if n[0].startswith(WINDOW_LAYER) else 1

    source, sink = 2 * len(nodes), 2 * len(nodes) + 1
    for n in nodes:
        i = index[n]
        add(2 * i, 2 * i + 1, cost(n))
        for t in edges.get(n, ()):
            if t in index:
                add(2 * i + 1, 2 * index[t], INF)
        if parent[n] is None:
            add(source, 2 * i, INF)
        if n in calls_gui:
            add(2 * i + 1, sink, INF)
    flow = 0
    while True:
        prev, queue = {source: None}, collections.deque([source])
        while queue and sink not in prev:
            u = queue.popleft()
            for v in adj[u]:
                if v not in prev and cap[(u, v)] > 0:
                    prev[v] = u
                    queue.append(v)
        if sink not in prev:
            break
        v, b = sink, INF
        while prev[v] is not None:
            b = min(b, cap[(prev[v], v)])
            v = prev[v]
        v = sink
        while prev[v] is not None:
            cap[(prev[v], v)] -= b
            cap[(v, prev[v])] += b
            v = prev[v]
        flow += b
    seen, queue = {source}, collections.deque([source])
    while queue:
        u = queue.popleft()
        for v in adj[u]:
            if v not in seen and cap[(u, v)] > 0:
                seen.add(v)
                queue.append(v)
    cut = [n for n in nodes if 2 * index[n] in seen and 2 * index[n] + 1 not in seen]

    names = sorted({n[1] for n in tainted})
    plain = [re.sub(r"^\.(text|rodata|data\.rel\.ro\.local|data\.rel\.ro|data\.rel\.local|data\.rel|bss|data)"
                    r"(\.startup|\.unlikely|\.hot)?\.", "", s) for s in names]
    readable = dict(zip(names, run(["c++filt"], input="\n".join(plain)).splitlines()))

    def show(n):
        return f"{n[0].split('(')[-1].rstrip(')')}: {readable.get(n[1], n[1])[:120]}"

    def onward(n):
        prev, queue = {n: None}, collections.deque([n])
        while queue:
            x = queue.popleft()
            if x in calls_gui:
                path = []
                while x:
                    path.append(x)
                    x = prev[x]
                return path[::-1], calls_gui[path[0]]
            for t in edges.get(x, ()):
                if t in tainted and t not in prev:
                    prev[t] = x
                    queue.append(t)
        return [n], ""

    print(f"\nThe smallest cut: {len(cut)} places (cost {flow})")
    for n in cut:
        back_path, x = [], parent[n]
        while x:
            back_path.append(x)
            x = parent[x]
        on, sym = onward(n)
        print(f"\n  {show(n)}")
        for x in back_path[::-1][-3:]:
            print(f"      from {show(x)}")
        for x in on[1:5]:
            print(f"      then {show(x)}")
        print(f"      ... which calls {run(['c++filt', sym]).strip()[:100]}")


if __name__ == "__main__":
    main()
