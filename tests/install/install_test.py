"""Installs the build into a temporary prefix and checks the add-on layout: the plug-in under
Application/Plugins, docs and examples beside it, no SDK library, and a plug-in that the host
program loads from there with its sixteen nodes under the category "Quillo"; the changelog and
quillo-host --version name the release version."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout  # noqa: E402


def registration_problems(host, plugin):
    run = subprocess.run([host, "nodes", "--json", "--plugin", plugin],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return ["quillo-host cannot load the installed plug-in: " + run.stderr.strip()]
    reg = json.loads(run.stdout)
    problems = []
    if reg["plugin"]["name"] != "Quillo" or reg["plugin"]["version"] != [1, 0]:
        problems.append("registered as %s %s, not Quillo 1.0"
                        % (reg["plugin"]["name"], reg["plugin"]["version"]))
    if len(reg["nodes"]) != 16:
        problems.append("%d nodes registered, not 16" % len(reg["nodes"]))
    for node in reg["nodes"]:
        if node["categories"] != "Quillo":
            problems.append("%s is in category %r" % (node["name"], node["categories"]))
    return problems


def version_problems(host, version):
    run = subprocess.run([host, "--version"], capture_output=True, text=True)
    if run.returncode != 0 or run.stdout.strip() != "quillo-host " + version:
        return ["quillo-host --version says %r (status %d), not the release %s"
                % (run.stdout.strip(), run.returncode, version)]
    return []


def search_path_problems(plugin):
    # A search path left from the build would find the build folder's SDK stand-in.
    if shutil.which("readelf") is None:
        return []
    dynamic = subprocess.run(["readelf", "-d", plugin], capture_output=True, text=True).stdout
    return ["installed plug-in keeps a library search path: " + line.strip()
            for line in dynamic.splitlines() if "(RPATH)" in line or "(RUNPATH)" in line]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--plugin-name", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="quillo-install-") as prefix:
        run = subprocess.run(["cmake", "--install", args.build, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            return layout.report("install", ["cmake --install failed: " + run.stderr.strip()])
        plugin = os.path.join(prefix, "Application", "Plugins", args.plugin_name)
        problems = layout.layout_problems(prefix, args.plugin_name)
        problems += layout.changelog_problems(prefix, args.version)
        problems += version_problems(args.host, args.version)
        if os.path.exists(plugin):
            problems += search_path_problems(plugin)
            problems += registration_problems(args.host, plugin)
        return layout.report("install into " + prefix, problems)


if __name__ == "__main__":
    sys.exit(main())
