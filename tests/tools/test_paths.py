#!/usr/bin/env python3
"""Every file or folder of the repository's own commands, steps and build pieces (tools/,
cmake/, images/, packaging/) that a script, a CMake file or a page names is there. A script
moved or renamed with a reference to it left behind would otherwise fail only when the step that
names it runs, late in the test command, or only on a releaser's machine.

  test_paths.py ROOT    checks the tree at ROOT
  test_paths.py --self  checks the check: a tree that names a file it lacks fails, with the
                        name and where it is named; one that names only what it holds passes
"""
import os
import re
import sys
import tempfile

SUFFIXES = (".sh", ".md", ".txt", ".cmake", ".cpp", ".h", ".py", ".in", ".nsi", ".nsh")
# What each release changed, in the words of its time; and this file, whose trees name what they
# lack.
SKIPPED = {"NEWS.md", os.path.join("tests", "tools", "test_paths.py")}
# Names left as they were, each with its reason, as (file, name).
KEPT = set()
# A name counts when it starts a word, or follows the repository's root as the scripts and
# CMake spell it.
NAME = re.compile(r"(?:^|(?<=[\s`'\"(\[=:,])|(?<=\$repo/)|(?<=SOURCE_DIR}/)|(?<=\.\./)"
                  r"|(?<=/src/))((?:tools|cmake|images|packaging)/[A-Za-z0-9_.\-/]*[A-Za-z0-9_])",
                  re.M)


def sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(("build", ".git", ".cache"))
                         and d not in ("_internal", "corpus")]
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative in SKIPPED:
                continue
            if name.endswith(SUFFIXES) or relative == os.path.join(".ci", "run"):
                yield relative


def missing(root):
    """(file, line, name) for each name that is not in the tree."""
    found = []
    for relative in sources(root):
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for name in NAME.findall(line):
                    if (relative, name) in KEPT or os.path.exists(os.path.join(root, name)):
                        continue
                    found.append((relative, number, name))
    return found


def check(root):
    found = missing(root)
    for relative, number, name in found:
        print(f"{relative}:{number}: names {name}, which is not in the tree")
    return 1 if found else 0


def selfcheck():
    with tempfile.TemporaryDirectory() as root:
        def write(relative, text):
            os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
            with open(os.path.join(root, relative), "w") as f:
                f.write(text)
        write("tools/lib/deps.sh", "")
        write("tools/play.sh", 'cd "$(dirname "$0")/.."\n. tools/lib/deps.sh\n')
        write("README.md", "Run `bash tools/play.sh`; the libraries are in lib/cmake/Qt6/.\n")
        if missing(root):
            print("--self: a tree that names only what it holds failed:", missing(root))
            return 1
        write("docs/testing.md", "One line.\nThe step is `tools/ci/test-gone.sh`.\n")
        write("tools/test.sh", '. "$repo/tools/deps.sh"\n')
        want = [("docs/testing.md", 2, "tools/ci/test-gone.sh"),
                ("tools/test.sh", 1, "tools/deps.sh")]
        if sorted(missing(root)) != want:
            print("--self: found", sorted(missing(root)), "where", want, "are missing")
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(selfcheck() if sys.argv[1] == "--self" else check(sys.argv[1]))
