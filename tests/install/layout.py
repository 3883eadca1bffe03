"""What an installed add-on folder must hold, shared by the install and the archive test."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Copied whole from the source tree, beside the plug-in.
COPIED_TREES = (("docs", "Quillo/docs"), ("examples", "Quillo/examples"))
COPIED_FILES = (("README.md", "Quillo/README.md"), ("CHANGELOG.md", "Quillo/CHANGELOG.md"))


def _files_under(top):
    out = set()
    for folder, _, files in os.walk(top):
        for name in files:
            out.add(os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/"))
    return out


def _same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def layout_problems(prefix, plugin_name):
    """Every way the folder `prefix` differs from the add-on layout, as readable lines."""
    problems = []
    expected = {"Application/Plugins/" + plugin_name}
    for src, dst in COPIED_FILES:
        expected.add(dst)
    for src, dst in COPIED_TREES:
        expected |= {dst + "/" + f for f in _files_under(os.path.join(ROOT, src))}
    actual = _files_under(prefix)

    for name in sorted(expected - actual):
        problems.append("missing: " + name)
    for name in sorted(actual - expected):
        problems.append("not part of the add-on: " + name)
    for name in sorted(actual):
        base = os.path.basename(name).lower()
        # The SDK is the host's own; a stand-in or import library beside the plug-in would be
        # loaded in place of the host's.
        if "xsisdk" in base or base.endswith((".a", ".lib")):
            problems.append("SDK or import library in the add-on: " + name)

    sources = dict(COPIED_FILES)
    for src, dst in COPIED_TREES:
        for f in _files_under(os.path.join(ROOT, src)):
            sources[src + "/" + f] = dst + "/" + f
    for src, dst in sorted(sources.items()):
        if dst in actual and not _same_bytes(os.path.join(ROOT, src), os.path.join(prefix, dst)):
            problems.append("differs from the source tree's " + src + ": " + dst)
    return problems


def changelog_problems(prefix, version):
    """The installed CHANGELOG.md must open with the entry of `version`."""
    path = os.path.join(prefix, "Quillo", "CHANGELOG.md")
    if not os.path.exists(path):
        return []  # reported by layout_problems
    with open(path, encoding="utf-8") as f:
        headings = re.findall(r"^## +\[?([0-9][^\] ]*)", f.read(), re.MULTILINE)
    if not headings or headings[0] != version:
        return ["CHANGELOG.md opens with %s, not with the release %s"
                % (headings[0] if headings else "no version entry", version)]
    return []


def report(what, problems):
    """Prints the problems under `what` and returns the exit status."""
    if problems:
        print("%s: FAILED" % what)
        for p in problems:
            print("  " + p)
        return 1
    print("%s: ok" % what)
    return 0
