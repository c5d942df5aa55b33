#!/usr/bin/env python3
"""Checks that every folder of the program and the toolkit includes only what
the layer table of docs/ARCHITECTURE.md allows it.

The table is the fenced block marked ```layers: one row per folder, the folder
first, then what its files may include besides their own folder's files and
the system's <headers>: folders (ending in "/") or single headers. A "#" starts
a comment. Quoted includes are found as the compiler finds them: beside the
including file, from the top of the tree, from platform/, then in the
toolkit's folders.

    check-layers.py [ROOT]      check the tree at ROOT (default: this script's tree)
    check-layers.py --self-test check that a bad include is caught

Exit status 0 when every include is allowed, 1 otherwise (each offending file
and include named on stderr), 2 when the table cannot be read.
"""

import os
import re
import sys
import tempfile

# The toolkit's folders in the include path, in the order CMakeLists.txt gives.
TOOLKIT_INCLUDE_DIRS = ["support", "app", "storage", "interface", "print", "mail"]
# Folders holding no program or toolkit code: not checked.
UNCHECKED = ("tests/", "bench/", "build", ".")
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(root):
    path = os.path.join(root, "docs", "ARCHITECTURE.md")
    rows, inside = {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                if inside:
                    break
                inside = line.strip() == "```layers"
                continue
            if not inside:
                continue
            words = line.split("#", 1)[0].split()
            if words:
                rows[words[0]] = words[1:]
    if not rows:
        raise ValueError(f"{path}: no ```layers table")
    for folder in rows:
        if not folder.endswith("/"):
            raise ValueError(f"{path}: the row '{folder}' must name a folder (ending in /)")
    return rows


def source_folders(root):
    """Every folder (relative, ending in /) that holds a .h or .cpp file."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        rel = "" if rel == "." else rel + "/"
        dirnames[:] = [d for d in dirnames if not (rel + d + "/").startswith(UNCHECKED)
                       and not (rel == "" and d.startswith(UNCHECKED))]
        if rel and any(n.endswith(SOURCE_SUFFIXES) for n in filenames):
            found.add(rel)
    return found


def resolve(root, including, name):
    """The included file, relative to root, or None when it is not in the tree."""
    candidates = [os.path.join(os.path.dirname(including), name), name,
                  os.path.join("platform", name)]
    candidates += [os.path.join("platform", d, name) for d in TOOLKIT_INCLUDE_DIRS]
    for c in candidates:
        c = os.path.normpath(c)
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None


def allowed(target, folder, rules):
    if os.path.dirname(target) + "/" == folder:
        return True
    return any(target.startswith(r) if r.endswith("/") else target == r for r in rules)


def check(root):
    try:
        table = read_table(root)
    except (OSError, ValueError) as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 2
    problems = []
    for folder in sorted(source_folders(root)):
        if folder not in table:
            problems.append(f"{folder}: the folder has no row in the layer table "
                            "of docs/ARCHITECTURE.md")
            continue
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = folder + name
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(root, rel, m.group(1))
                    if target is None:
                        problems.append(f'{rel}:{number}: #include "{m.group(1)}" is not in the tree')
                    elif not allowed(target, folder, table[folder]):
                        problems.append(f'{rel}:{number}: #include "{m.group(1)}" ({target}): '
                                        f"{folder} may not include it")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) outside the layer table "
              "of docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


def self_test():
    """A small tree checked once as it is (allowed) and once with each of
    three faults added: the check must fail and name the file and include."""
    import contextlib
    import io

    base = {
        "docs/ARCHITECTURE.md": "```layers\n# comment\nlow/ platform/support/\n"
                                "high/ low/Base.h  # one header only\nplatform/support/\n```\n",
        "platform/support/Types.h": "",
        "low/Base.h": '#include "Types.h"\n',
        "low/Other.h": "",
        "high/Top.cpp": '#include "high/Top.h"\n#include "low/Base.h"\n',
        "high/Top.h": "#include <vector>\n",
    }
    cases = [  # (file added, its text, expected status, expected in the report)
        (None, None, 0, ""),
        ("low/Base.cpp", '#include "low/Base.h"\n#include "high/Top.h"\n', 1,
         'low/Base.cpp:2: #include "high/Top.h"'),
        ("high/More.cpp", '#include "low/Other.h"\n', 1, 'high/More.cpp:1: #include "low/Other.h"'),
        ("other/Stray.cpp", "", 1, "other/: the folder has no row"),
    ]
    failed = 0
    for added, text, status, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            files = dict(base)
            if added:
                files[added] = text
            for rel, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(content)
            report = io.StringIO()
            with contextlib.redirect_stderr(report):
                got = check(root)
        if got != status or expected not in report.getvalue():
            failed += 1
            print(f"check-layers self-test: with {added}: status {got} (expected {status}), "
                  f"report {report.getvalue()!r} (expected to hold {expected!r})", file=sys.stderr)
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    return check(os.path.abspath(root))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
