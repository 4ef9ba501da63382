#!/usr/bin/env python3
"""Fails when two or more modules of a source tree include each other, directly or
through others. A module is a .h/.cpp pair, named by its file stem; an include is a
quoted #include of another module's header. Prints each cycle found, sorted.

    python3 scripts/check_include_cycles.py [SOURCE_DIR]   # default: src
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    if not os.path.isdir(root):
        print(f"check_include_cycles: '{root}' is not a directory", file=sys.stderr)
        return 2
    graph = module_graph(root)
    found = cycles(graph)
    for members in found:
        print("include cycle: " + " ".join(members))
    print(f"{len(graph)} modules, {len(found)} include cycles")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
