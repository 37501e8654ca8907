# shellcheck shell=bash
# Options common to the build scripts (test.sh, sanitize.sh, fuzz.sh,
# bench.sh). Source this file; it defines functions only.
#
#   --skip SUITE       leave SUITE out (scripts with suites only)
#   -j JOBS, -jJOBS    parallel build and test jobs (default: online cores)
#   --build-root DIR   build under DIR instead of build/ in the repository
#   -v, --verbose      show every line of configure, build and test output
#   -h, --help         print the usage and exit
#
# A script sets, before it calls options_parse "$@":
#   option_suites  array of the suites that --skip may name (may be empty)
#   option_usage   the usage line of the script
#   option_help    lines printed after the usage by --help (may be empty)
# and, when it takes options of its own, defines script_option: it is called
# with the arguments left whenever the first one is not a common option,
# and returns 0 after setting option_used to the number of arguments it
# took, or 1 when it does not know the option either.
#
# options_parse sets `jobs`, `build_root`, `verbose` (0 or 1) and the
# associative array `skipped` (suite -> "skipped on request"). A wrong
# option prints the usage and exits with status 2.

options_usage() {
  echo "Usage: $option_usage"
  if [[ ${#option_suites[@]} -gt 0 ]]; then
    echo "Suites: ${option_suites[*]} (all run by default)"
  fi
  if [[ -n "${option_help:-}" ]]; then
    echo "$option_help"
  fi
}

options_fail() {
  options_usage >&2
  exit 2
}

# options_is_suite NAME: whether NAME is one of option_suites.
options_is_suite() {
  local suite
  for suite in "${option_suites[@]}"; do
    [[ "$suite" == "$1" ]] && return 0
  done
  return 1
}

# options_count VALUE: whether VALUE is a whole number above 0.
options_count() { [[ "$1" =~ ^[1-9][0-9]*$ ]]; }

options_parse() {
  jobs=$(nproc)
  build_root="$repo/build"
  verbose=0
  declare -gA skipped=()
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --skip)
        if [[ $# -lt 2 ]] || ! options_is_suite "$2"; then options_fail; fi
        skipped[$2]="skipped on request"
        shift 2
        ;;
      -j)
        if [[ $# -lt 2 ]] || ! options_count "$2"; then options_fail; fi
        jobs=$2
        shift 2
        ;;
      -j?*)
        options_count "${1#-j}" || options_fail
        jobs=${1#-j}
        shift
        ;;
      --build-root)
        [[ $# -ge 2 && -n "$2" ]] || options_fail
        build_root=$(realpath -m "$2")
        shift 2
        ;;
      -v | --verbose)
        verbose=1
        shift
        ;;
      -h | --help)
        options_usage
        exit 0
        ;;
      *)
        option_used=0
        if declare -F script_option >/dev/null && script_option "$@" &&
          ((option_used > 0)); then
          shift "$option_used"
        else
          options_fail
        fi
        ;;
    esac
  done
}
