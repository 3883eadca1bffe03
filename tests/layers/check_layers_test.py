#!/usr/bin/env python3
"""scripts/check-layers on a copy of the tree: it passes the tree as it is and fails, naming the
file, on each include planted that goes up or sideways.

  tests/layers/check_layers_test.py build/layers.txt"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers")

# (file that gets the include, the include, what the report must say)
CASES = [
    ("frame/registration.cpp", "scene/geometry.h", "includes scene/geometry.h (quillo_scene)"),
    ("scene/geometry.cpp", "lines/line_set.h", "includes lines/line_set.h (quillo_lines)"),
    ("display/shapes.cpp", "mesher/mesher.h", "includes mesher/mesher.h (quillo_mesher)"),
    ("base/parallel.cpp", "frame/node_io.h", "includes frame/node_io.h (quillo_frame)"),
    ("lines/line_set.cpp", "xsi/xsi_core.h", "only through frame/sdk.h"),
    ("scene/camera.cpp", "frame/sdk.h", "the models include no SDK header"),
    ("display/shapes.h", "frame/node_io.h", "frame/node_io.h -> frame/sdk.h"),
    ("mesher/mesher.cpp", "node_bodies/host_geometry.h", "(quillo_node_bodies)"),
    ("frame/node_io.cpp", "host/runtime/values.h", "(quillo_host_runtime)"),
    ("frame/input_ports.h", "frame/sdk.h", "includes only base/ and other shared headers"),
    ("host/mesh/mesh.h", "host/runtime/values.h", "(quillo_host_runtime)"),
    ("host/render/viewport.cpp", "host/scene/scene.h", "(quillo_host_scene)"),
    ("host/output/output_files.cpp", "host/mesh/mesh.h", "(quillo_host_mesh)"),
    ("host/render/svg_writer.cpp", "lines/line_set.h", "(quillo_lines)"),
    ("host/runtime/graph.cpp", "harness/mesh_arrays.h", "(quillo_harness)"),
    ("harness/mesh_arrays.h", "tests/support/line_fixtures.h", "(quillo_tests)"),
    ("tests/scene/camera_test.cpp", "bench/floors.h", "(quillo_bench)"),
    ("bench/floors.cpp", "tests/support/scratch_dir.h", "(quillo_tests)"),
    ("sdk/src/core.cpp", "base/vector.h", "(quillo_base)"),
]


def copy_tree(manifest, dest):
    with open(manifest) as f:
        for line in f:
            words = line.split()
            if len(words) == 1 and "/" in words[0]:
                target = os.path.join(dest, words[0])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(os.path.join(ROOT, words[0]), target)


def run(manifest, root):
    done = subprocess.run([sys.executable, SCRIPT, manifest, "--root", root],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    manifest = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        copy_tree(manifest, tmp)
        code, out = run(manifest, tmp)
        if code != 0:
            failures.append(f"the tree as it is fails:\n{out}")
        for path, name, expected in CASES:
            file = os.path.join(tmp, path)
            with open(file) as f:
                original = f.read()
            with open(file, "a") as f:
                f.write(f'\n#include "{name}"\n')
            code, out = run(manifest, tmp)
            if code != 1 or path not in out or expected not in out:
                failures.append(f"{path} including {name}: exit {code}, output:\n{out}")
            with open(file, "w") as f:
                f.write(original)
        # A file in a folder that no target builds.
        os.makedirs(os.path.join(tmp, "stray"))
        with open(os.path.join(tmp, "stray", "loose.cpp"), "w") as f:
            f.write("int loose();\n")
        code, out = run(manifest, tmp)
        if code != 1 or "stray/loose.cpp belongs to no layer" not in out:
            failures.append(f"a file of no layer: exit {code}, output:\n{out}")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()
