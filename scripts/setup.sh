# Shared set-up of the project scripts: Debian packages, configure, build.
# Sourced by scripts/test, scripts/demo, scripts/bench and scripts/fuzz.

QUILLO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUILLO_BUILD="${QUILLO_BUILD:-$QUILLO_ROOT/build}"
QUILLO_JOBS="${QUILLO_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Debian packages the build, the tests and the host program need (strace: the test that the
# outputs are synced watches the run's system calls).
QUILLO_PACKAGES=(cmake g++ make pkg-config python3 googletest libgtest-dev libbenchmark-dev
  libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev nlohmann-json3-dev
  libembree-dev libassimp-dev strace libcpp-httplib-dev)

# What the live view's browser test needs besides (tests/host/view/browser-test): Debian's
# Chromium, and Node.js with npm for the DevTools client it installs into the build folder.
# quillo_install_browser installs those whose command is missing (npm comes with some Node.js
# builds, which Debian's npm package would conflict with).
quillo_install_browser() {
  local need=()
  command -v chromium >/dev/null 2>&1 || need+=(chromium)
  command -v node >/dev/null 2>&1 || need+=(nodejs)
  command -v npm >/dev/null 2>&1 || need+=(npm)
  [ ${#need[@]} -eq 0 ] || quillo_install_packages "${need[@]}"
}

quillo_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # apt may be busy with another install on this machine: wait for its lock.
    apt-get -o DPkg::Lock::Timeout=600 update -qq &&
      apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    return 1
  fi
}

# quillo_configure DIR [cmake options...]; quillo_compile DIR builds what is configured there,
# with QUILLO_TARGETS ("Quillo quillo-host") only those targets and what they need.
quillo_configure() {
  local dir="$1"
  shift
  cmake -S "$QUILLO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
quillo_compile() {
  cmake --build "$1" -j "$QUILLO_JOBS" ${QUILLO_TARGETS:+--target $QUILLO_TARGETS}
}
# quillo_build DIR [cmake options...]: both.
quillo_build() {
  quillo_configure "$@" && quillo_compile "$1"
}

# quillo_step NAME COMMAND...: runs one step of a script with its output kept aside, and prints
# one line with its time ("build          41 s"). The compiler warnings of the step follow that
# line (there should be none). When the step fails, its whole output follows and the script
# stops with the step's status. QUILLO_VERBOSE=1 shows every step's output as it runs.
quillo_step() {
  local name="$1"
  shift
  local start=$SECONDS
  if [ "${QUILLO_VERBOSE:-0}" != 0 ]; then
    echo "== $name"
    "$@"
    printf '%-14s %4d s\n' "$name" $((SECONDS - start))
    return
  fi
  local log status=0
  log="$(mktemp "${TMPDIR:-/tmp}/quillo-step.XXXXXX")"
  "$@" >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    printf '%-14s FAILED after %d s (status %d); its output:\n' "$name" $((SECONDS - start)) $status
    cat "$log"
    rm -f "$log"
    exit $status
  fi
  # A test run's count goes on its line: "tests  5 s  (100% tests passed, 0 tests failed out of 371)".
  local count
  count="$(grep -m1 -E '^[0-9]+% tests passed' "$log" || true)"
  printf '%-14s %4d s%s\n' "$name" $((SECONDS - start)) "${count:+  ($count)}"
  grep -E '(^|[^a-z])warning: ' "$log" | grep -Ev '^quillo-host: warning' | sed 's/^/  /' || true
  rm -f "$log"
}
