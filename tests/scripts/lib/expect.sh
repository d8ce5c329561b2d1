# The checks the tool's test scripts share; sourced once $work is set.
#
# fail <words>: one failure, counted in $failures.
# expect_status <status> <what> <command...>: the command's exit status,
# "nonzero" taking any failure; its output kept in $work/stdout and
# $work/stderr for the checks after it. With $expect_timeout set, a command
# (no shell function then) that runs longer is stopped and fails.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_status() {
  local wanted=$1 what=$2
  shift 2
  if [ -n "${expect_timeout:-}" ]; then
    timeout "$expect_timeout" "$@" >"$work/stdout" 2>"$work/stderr"
  else
    "$@" >"$work/stdout" 2>"$work/stderr"
  fi
  local status=$?
  if [ "$wanted" = nonzero ]; then
    [ "$status" -ne 0 ] || fail "$what: exit status 0, expected a failure"
  else
    [ "$status" -eq "$wanted" ] || fail "$what: exit status $status, expected $wanted ($(head -c 300 "$work/stderr"))"
  fi
}
