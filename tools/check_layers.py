#!/usr/bin/env python3
"""Checks the include graph of the program's sources: no folder includes a header of a
folder above it, and no header includes itself back through other headers.

Layers, lowest first. A folder may include its own headers and those of lower layers.
"""
import os
import re
import sys

LAYERS = ["core", "player", "platform", "views", "chrome", "settings", "library", "window", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root):
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    graph = {}
    for folder in LAYERS:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    includes = INCLUDE.findall(f.read())
                graph[rel] = [i for i in includes if os.path.exists(os.path.join(root, i))]
                for inc in includes:
                    top = inc.split("/")[0]
                    if top in rank and rank[top] > rank[folder]:
                        problems.append(f"{rel}: includes {inc} ({top} is above {folder})")
    # Cycles among headers (a .cpp is never included, so it cannot close one).
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                problems.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [])
    for p in problems:
        print(p)
    print(f"{len(graph)} files checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
