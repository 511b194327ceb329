# The window's program without a display, and its two options.
source "$(dirname "$0")/common.sh"
[[ $GUI == 1 ]] || {
  echo "no window built"
  finish
}
PROGRAM=$BINARY_DIR/bin/varnolt
nodisplay='varnolt: no display to open the window on; varnolt-check checks solution files without one (varnolt-check --help)'

# No display named, and a named display that nobody serves.
while IFS='|' read -r what settings; do
  set +e
  # shellcheck disable=SC2086
  out=$(cd "$SCRATCH" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $settings "$PROGRAM" 2>"$SCRATCH/err" </dev/null)
  status=$?
  set -e
  if ((status == 1)) && [[ -z $out && $(cat "$SCRATCH/err") == "$nodisplay" ]]; then
    ok "$what: one line, status 1"
  else
    fail "$what: status $status, standard output \"$out\", standard error:"
    cat "$SCRATCH/err" >&2
  fi
done <<CASES
no display|
xcb chosen, no display|QT_QPA_PLATFORM=xcb
a display nobody serves|DISPLAY=:7391
CASES
[[ ! -e $SCRATCH/core ]] || fail "a core dump was left"

# --help and --version print and end, display or not.
for option in --help --version; do
  set +e
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM" $option 2>"$SCRATCH/err")
  status=$?
  set -e
  first=$(head -1 <<<"$out")
  case $option in
  --help) wanted="usage: varnolt [--help | --version]" ;;
  --version) wanted="varnolt $VERSION" ;;
  esac
  ((status == 0)) && [[ $first == "$wanted" && ! -s $SCRATCH/err ]] && ok "$option prints \"$first\"" ||
    fail "$option: status $status, first line \"$first\""
done
finish
