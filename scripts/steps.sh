# The steps of the build scripts, sourced by them: step NAME COMMAND... says on standard error
# which step starts, runs the command with its output on the terminal, and when it fails names
# the step and its exit status, then ends the script with that status.
step() {
  local name=$1 status=0
  shift
  echo "==> $name" >&2
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$0"): $name failed (exit status $status); its output is above" >&2
    exit "$status"
  fi
}
