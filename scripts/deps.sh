# Debian packages for the project's scripts, and their quiet builds. Source
# this file; it defines functions only.
#
#   deps_missing PACKAGE...   prints, one a line, the packages not installed
#   deps_require PACKAGE...   installs the missing ones with apt-get when run
#                             as root; otherwise prints the apt-get command
#                             that would and returns 1
#   deps_require_armhf PACKAGE...
#                             the same for the packages' armhf builds
#   quietly LOG COMMAND...    runs COMMAND with its output in LOG, shown
#                             when it fails or when `verbose` is 1

deps_missing() {
  local package
  for package in "$@"; do
    # A package installed for two architectures prints a line for each.
    if ! dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null |
      grep -qx installed; then
      echo "$package"
    fi
  done
}

deps_require() {
  local missing
  mapfile -t missing < <(deps_missing "$@")
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "Installing Debian packages: ${missing[*]}"
  # A fresh machine may have no package lists yet, so refresh them first.
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q &&
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# deps_require_armhf PACKAGE...: the 32-bit ARM (armhf) builds of the
# packages, installed beside the build machine's own through Debian's
# multiarch, for cross builds; adds the armhf architecture to dpkg first.
# Like deps_require otherwise.
deps_require_armhf() {
  local package names=()
  for package in "$@"; do
    names+=("$package:armhf")
  done
  if [[ -z "$(deps_missing "${names[@]}")" ]]; then
    return 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages: $(deps_missing "${names[@]}" | tr '\n' ' ')" >&2
    echo "Install them with:" >&2
    echo "  sudo dpkg --add-architecture armhf && sudo apt-get update &&" >&2
    echo "  sudo apt-get install --no-install-recommends ${names[*]}" >&2
    return 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf || return 1
  fi
  deps_require "${names[@]}"
}

quietly() {
  local log=$1
  shift
  if ((${verbose:-0})); then
    "$@" 2>&1 | tee "$log"
    return "${PIPESTATUS[0]}"
  fi
  "$@" >"$log" 2>&1 && return 0
  cat "$log"
  return 1
}
