"""Runs scripts/package-windows and checks what it refuses and what it writes: the archive
unpacks into the add-on layout with the checked Windows DLL and no SDK DLL, named after the
version of the top CMakeLists.txt. Needs the mingw-w64 cross compiler; run by scripts/test."""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout  # noqa: E402

PACKAGE = os.path.join(layout.ROOT, "scripts", "package-windows")


def project_version():
    with open(os.path.join(layout.ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Quillo\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def package(args, out, **env):
    environment = {k: v for k, v in os.environ.items() if k != "QUILLO_SDK_DIR"}
    environment.update(env)
    return subprocess.run([PACKAGE, "--out", out] + args, capture_output=True, text=True,
                          env=environment)


# Arguments and environment that must write nothing, with the exit status and a phrase of the
# message that says why.
REFUSED = [
    ("stand-in SDK without --with-stand-in-sdk", [], {}, 1, "--with-stand-in-sdk"),
    ("stand-in SDK named by QUILLO_SDK_DIR", [], {"QUILLO_SDK_DIR": os.path.join(layout.ROOT, "sdk")},
     1, "SDK stand-in"),
    ("stand-in SDK named by -DQUILLO_SDK_DIR", ["-DQUILLO_SDK_DIR=" + os.path.join(layout.ROOT, "sdk")],
     {}, 1, "SDK stand-in"),
    ("missing SDK folder", [], {"QUILLO_SDK_DIR": "/nonexistent/sdk"}, 1, "/nonexistent/sdk"),
    ("SDK folder without CMakeLists.txt", [], {"QUILLO_SDK_DIR": layout.ROOT + "/docs"}, 1,
     "CMakeLists.txt"),
    ("unknown argument", ["--stand-in"], {}, 2, "--stand-in"),
    ("--dll of no file", ["--dll", "/nonexistent/Quillo.dll"], {}, 1, "/nonexistent/Quillo.dll"),
    ("--dll of a file that is no DLL", ["--dll", os.path.join(layout.ROOT, "README.md")], {}, 1,
     "is not a Windows DLL"),
]

# The DLL scripts/build-windows made (scripts/test builds it before this test runs).
BUILT_DLL = os.path.join(os.environ.get("QUILLO_WINDOWS_BUILD", os.path.join(layout.ROOT, "build-windows")),
                         "Quillo.dll")


def refusal_problems():
    problems = []
    with tempfile.TemporaryDirectory(prefix="quillo-wrapper-") as wrapper:
        # A wrapper folder that builds the stand-in under another name: refused after the build.
        with open(os.path.join(wrapper, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("add_subdirectory(%s stand-in)\n" % os.path.join(layout.ROOT, "sdk"))
        cases = REFUSED + [("wrapper folder of the stand-in", [], {"QUILLO_SDK_DIR": wrapper}, 1,
                            "builds the target xsisdk of " + os.path.realpath(os.path.join(layout.ROOT, "sdk"))),
                           ("--dll of a stand-in build without --with-stand-in-sdk", ["--dll", BUILT_DLL],
                            {}, 1, "imports xsisdk.dll")]
        problems += refused(cases)
    return problems


def refused(cases):
    problems = []
    for what, args, env, status, phrase in cases:
        with tempfile.TemporaryDirectory(prefix="quillo-refused-") as out:
            run = package(args, out, **env)
            if run.returncode != status:
                problems.append("%s: exit status %d, not %d" % (what, run.returncode, status))
            if phrase not in run.stderr:
                problems.append("%s: message does not name %r: %s" % (what, phrase, run.stderr.strip()))
            if os.listdir(out):
                problems.append("%s: wrote %s" % (what, os.listdir(out)))
    return problems


def archive_problems():
    # Built here, and a DLL built before (as one of the host's compiler would be) taken as it is.
    problems = []
    for args in (["--with-stand-in-sdk"], ["--with-stand-in-sdk", "--dll", BUILT_DLL]):
        problems += ["%s: %s" % (" ".join(args), p) for p in archive_problems_of(args)]
    return problems


def archive_problems_of(args):
    version = project_version()
    with tempfile.TemporaryDirectory(prefix="quillo-archive-") as out:
        run = package(args, out)
        if run.returncode != 0:
            return ["package-windows failed: " + run.stderr.strip()]
        name = "Quillo-%s-win64.zip" % version
        if os.listdir(out) != [name]:
            return ["wrote %s, not %s" % (os.listdir(out), name)]
        if run.stdout.strip() != os.path.join(out, name):
            return ["printed %r, not the archive's path" % run.stdout.strip()]

        unpacked = os.path.join(out, "unpacked")
        problems = []
        with zipfile.ZipFile(os.path.join(out, name)) as archive:
            for entry in archive.namelist():
                if entry.startswith("/") or ".." in entry.split("/") or "\\" in entry:
                    problems.append("entry outside the add-on folder: " + entry)
            if problems:
                return problems
            archive.extractall(unpacked)
        problems += layout.layout_problems(unpacked, "Quillo.dll")
        problems += layout.changelog_problems(unpacked, version)
        dll = os.path.join(unpacked, "Application", "Plugins", "Quillo.dll")
        if os.path.exists(dll):
            check = subprocess.run([os.path.join(layout.ROOT, "scripts", "check-windows-exports"), dll],
                                   capture_output=True, text=True)
            if check.returncode != 0:
                problems.append("the archive's DLL fails the export and import check:\n" + check.stdout)
        return problems


def main():
    return layout.report("package-windows", refusal_problems() + archive_problems())


if __name__ == "__main__":
    sys.exit(main())
