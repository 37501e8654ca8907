# shellcheck shell=bash
# Runs test suites, each a CMake build directory that is configured, built
# and tested with CTest, and reports each in one line:
#
#   gcc        passed     1m42s  251 tests
#   armhf      FAILED     3m10s  2 of 251 tests failed
#
# A failing suite is followed by what failed in full: the output of each
# failed test, or the compiler's messages when the build failed. With
# `verbose` set everything is shown as it runs. The logs stay in the suite's
# build directory (configure.log, build.log, ctest-<suite>.log).
#
# Source this file after options.sh's options_parse; it reads `jobs`,
# `build_root`, `verbose`, `skipped` and `test_timeout_s` (seconds, the
# bound on one test). The script may fill two tables, by suite:
#   suite_build  the build directory's name when the suite shares another
#                suite's build (which is then configured and built again,
#                a no-op when nothing changed)
#   suite_env    NAME=VALUE words in the tests' environment

suites_ran=0
suites_failed=0
declare -A suite_build=() suite_env=()

suites_duration() {
  local seconds=$1
  if ((seconds >= 60)); then
    printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
  else
    printf '%ds' "$seconds"
  fi
}

# suite_line SUITE STATUS DURATION DETAIL
suite_line() {
  printf '%-12s %-8s %7s  %s\n' "$1" "$2" "$3" "$4"
}

# suite_skip SUITE REASON: a suite left out.
suite_skip() { suite_line "$1" skipped - "$2"; }

# suite_unavailable SUITE REASON: a suite that cannot run on this machine;
# as root (as in CI, where it must run) that is a failure.
suite_unavailable() {
  if [[ $(id -u) -eq 0 ]]; then
    suite_line "$1" FAILED - "$2"
    suites_ran=$((suites_ran + 1))
    suites_failed=$((suites_failed + 1))
  else
    suite_skip "$1" "$2"
  fi
}

# suite_log LOG COMMAND...: runs COMMAND with its output in LOG, and on the
# terminal too when verbose. The command's status.
suite_log() {
  local log=$1
  shift
  if ((verbose)); then
    "$@" 2>&1 | tee "$log"
    return "${PIPESTATUS[0]}"
  fi
  "$@" >"$log" 2>&1
}

# The build log without its progress lines: the compiler's messages.
suite_build_messages() {
  grep -v -E '^\[[0-9]+/[0-9]+\] ' "$1"
}

# The CTest log without the lines of passing tests: each failed test with
# its whole output, then CTest's closing lines. CTest's padding of test
# names is cut short.
suite_test_failures() {
  grep -v -E -e '^ *Start +[0-9]+: ' \
    -e '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' \
    -e '^(Internal ctest changing into directory:|Test project) ' "$1" |
    sed -E 's/ \.{4,}/ .../'
}

# suite_run SUITE CMAKE_ARGUMENT...: configures build_root/SUITE with the
# arguments and warnings as errors, builds it and runs its tests.
suite_run() {
  local suite=$1
  shift
  if [[ -n "${skipped[$suite]:-}" ]]; then
    suite_skip "$suite" "${skipped[$suite]}"
    return
  fi
  local dir="$build_root/${suite_build[$suite]:-$suite}"
  local start=$SECONDS
  local status=passed detail show=()
  local log="$dir/ctest-$suite.log" environment
  read -r -a environment <<<"${suite_env[$suite]:-}"
  mkdir -p "$dir"
  if ! suite_log "$dir/configure.log" \
    cmake -S "$repo" -B "$dir" -G Ninja -DORV_WERROR=ON "$@"; then
    status=FAILED detail="configure failed ($dir/configure.log)"
    show=(cat "$dir/configure.log")
  elif ! suite_log "$dir/build.log" cmake --build "$dir" --parallel "$jobs"; then
    status=FAILED detail="build failed ($dir/build.log)"
    show=(suite_build_messages "$dir/build.log")
  elif ! suite_log "$log" env "${environment[@]}" ctest --test-dir "$dir" \
    --output-on-failure --no-tests=error --timeout "$test_timeout_s" \
    --parallel "$jobs"; then
    status=FAILED
    detail=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 of \2 tests failed/p' \
      "$log" | tail -n 1)
    detail="${detail:-ctest failed} ($log)"
    show=(suite_test_failures "$log")
  else
    detail=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1 tests/p' \
      "$log" | tail -n 1)
  fi
  suites_ran=$((suites_ran + 1))
  [[ "$status" == FAILED ]] && suites_failed=$((suites_failed + 1))
  suite_line "$suite" "$status" "$(suites_duration $((SECONDS - start)))" \
    "$detail"
  if [[ ${#show[@]} -gt 0 ]] && ((!verbose)); then
    "${show[@]}"
    echo
  fi
}

# suites_finish: the closing line; fails when a suite failed or none ran.
suites_finish() {
  if ((suites_failed > 0)); then
    echo "$suites_failed of $suites_ran suites failed"
    return 1
  fi
  if ((suites_ran == 0)); then
    echo "No suite ran"
    return 1
  fi
  echo "All $suites_ran suites passed"
}
