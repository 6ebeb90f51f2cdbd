#!/usr/bin/env bash
# Sets up a Debian 12 machine for Glimmora, builds it, and runs the program or the tests.
#   scripts/setup.sh build   install what is missing and build
#   scripts/setup.sh run     ... then start Glimmora
#   scripts/setup.sh test    ... then build and run every test, plain and with sanitizers
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmd=${1:-build}
jobs=$(nproc)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages: scripts/deps/*.txt, one a line, comments after '#'.
install_packages() {
    local wanted missing=() pkg
    wanted=$(sed -e 's/#.*//' "$root"/scripts/deps/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# npm packages from package-lock.json, once the project has one.
install_npm() {
    [ -f "$root/package.json" ] || return 0
    if ! command -v npm >/dev/null 2>&1; then
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
    fi
    if [ ! -f "$root/node_modules/.package-lock.json" ] ||
        [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
        (cd "$root" && npm ci --no-audit --no-fund)
    fi
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    local dir=$1
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

install_packages
install_npm

case "$cmd" in
build)
    build "$root/build/plain"
    ;;
run)
    # The same build folder as the tests, so that run and test rebuild only what changed.
    cmake -S "$root" -B "$root/build/plain" -G Ninja
    cmake --build "$root/build/plain" -j "$jobs" --target Glimmora
    shift || true
    # The program reads its assets from the folder it starts in.
    cd "$root"
    exec "$root/build/plain/shell/Glimmora" "$@"
    ;;
test)
    build "$root/build/plain"
    build "$root/build/sanitize" -DGLIMMORA_SANITIZE=ON
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    echo "== plain build =="
    run_tests "$root/build/plain"
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer build =="
    run_tests "$root/build/sanitize"
    ;;
*)
    echo "usage: $0 build|run|test" >&2
    exit 2
    ;;
esac
