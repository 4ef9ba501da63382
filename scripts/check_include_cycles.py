#!/usr/bin/env python3
"""Fails when two or more modules of a source tree include each other, directly or
through others, or when a folder includes one that comes after it in the layering. A
module is a .h/.cpp pair, named by its file stem; an include is a quoted #include of
another module's header. Prints each cycle and each include against the layering found,
sorted.

The folders, lowest first: the kernels that each do one job, in the order of the
pipeline (core and io under all of them), then the stages of `mask` over them, the
writers of its results, and the front ends. A folder may include only itself and the
folders before it.

    python3 scripts/check_include_cycles.py [SOURCE_DIR]   # default: src
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LAYERS = ["core", "io", "count", "thresholds", "clouds", "scan", "library", "classify", "mask",
          "report", "app"]


def module_graph(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            stem, ext = os.path.splitext(name)
            if ext in (".h", ".hpp", ".cpp", ".cc"):
                files.setdefault(stem, []).append(os.path.join(folder, name))
    graph = {stem: set() for stem in files}
    for stem, paths in files.items():
        for path in paths:
            with open(path, encoding="utf-8", errors="replace") as text:
                for line in text:
                    found = INCLUDE.match(line)
                    if not found:
                        continue
                    target = os.path.splitext(os.path.basename(found.group(1)))[0]
                    if target in graph and target != stem:
                        graph[stem].add(target)
    return graph


def cycles(graph):
    """Strongly connected sets of two or more modules (Tarjan's algorithm, iterative so
    that a deep include chain cannot exhaust Python's stack)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return sorted(found)


def layer_faults(root):
    """Includes from a folder of LAYERS into one after it, as "file:line includes path"."""
    rank = {folder: i for i, folder in enumerate(LAYERS)}
    found = []
    for folder, _, names in os.walk(root):
        here = os.path.relpath(folder, root).split(os.sep)[0]
        if here not in rank:
            continue
        for name in sorted(names):
            if os.path.splitext(name)[1] not in (".h", ".hpp", ".cpp", ".cc"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    found_include = INCLUDE.match(line)
                    if not found_include:
                        continue
                    target = found_include.group(1).split("/")[0]
                    if target in rank and rank[target] > rank[here]:
                        relative = os.path.relpath(path, root)
                        found.append(f"{relative}:{number} includes {found_include.group(1)}")
    return sorted(found)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    if not os.path.isdir(root):
        print(f"check_include_cycles: '{root}' is not a directory", file=sys.stderr)
        return 2
    graph = module_graph(root)
    found = cycles(graph)
    for members in found:
        print("include cycle: " + " ".join(members))
    against = layer_faults(root)
    for fault in against:
        print("include against the layering: " + fault)
    print(f"{len(graph)} modules, {len(found)} include cycles, "
          f"{len(against)} includes against the layering")
    return 1 if found or against else 0


if __name__ == "__main__":
    sys.exit(main())
