# shellcheck shell=bash
# What the scripts of this folder share; each sources it first thing:
#   # shellcheck source=lib.sh
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#
#   say TEXT...            "<script>: TEXT" on stdout
#   fail TEXT...           "<script>: FAIL: TEXT" on stderr, then exits 1
#   apt_install PACKAGE... installs Debian packages (through sudo unless run
#                          as root). The package lists are read once per run:
#                          the first call runs apt-get update and exports
#                          VDI_APT_UPDATED=1, so the scripts it starts, and a
#                          run that set it itself, go straight to the install.

VDI_SCRIPT="$(basename "$0")"

say() { echo "$VDI_SCRIPT: $*"; }

fail() {
    echo "$VDI_SCRIPT: FAIL: $*" >&2
    exit 1
}

apt_install() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Another apt on the machine holds the lock for a while at most.
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
    if [ "${VDI_APT_UPDATED:-}" != 1 ]; then
        "${apt[@]}" update -qq || fail "apt-get update failed"
        export VDI_APT_UPDATED=1
    fi
    "${apt[@]}" install -y -qq --no-install-recommends "$@" >/dev/null || fail "apt-get install failed"
}
