#!/bin/sh
# Runs PROGRAM ARGS... on the current X display under the openbox window
# manager, started first, and exits with the program's status; 77 (skipped)
# where openbox is missing.
#
#   under_window_manager.sh PROGRAM ARGS...
command -v openbox >/dev/null 2>&1 || { echo 'openbox not found'; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
# openbox runs the script once it manages the screen, and ends after it.
{
  echo '#!/bin/sh'
  for arg in "$@"; do printf "'%s' " "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"; done
  echo
  echo "echo \$? > '$dir/status'"
  echo 'openbox --exit'
} > "$dir/run"
chmod +x "$dir/run"
echo 1 > "$dir/status"
openbox --sm-disable --startup "$dir/run" >"$dir/openbox.log" 2>&1
status=$(cat "$dir/status")
[ "$status" = 0 ] || cat "$dir/openbox.log"
exit "$status"
