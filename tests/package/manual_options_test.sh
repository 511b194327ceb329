# Every option varnolt-check's usage text names has its own paragraph in
# varnolt-check(1), and the page names no option the program lacks.
source "$(dirname "$0")/common.sh"
PAGE=$SOURCE_DIR/packaging/man/varnolt-check.1.in

mapfile -t from_help < <("$BINARY_DIR/bin/varnolt-check" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
((${#from_help[@]} >= 5)) || fail "varnolt-check --help names only: ${from_help[*]}"
# An option's paragraph: ".TP" then a line that starts with the option.
mapfile -t from_page < <(grep -A1 -x '\.TP' "$PAGE" | grep -oE '^\.B[IR]? \\-\\-[a-z]([a-z0-9]|\\-)*' |
  sed -e 's/^\.B[IR]* //' -e 's/\\-/-/g' | sort -u)
missing=$(comm -23 <(printf '%s\n' "${from_help[@]}") <(printf '%s\n' "${from_page[@]}"))
extra=$(comm -13 <(printf '%s\n' "${from_help[@]}") <(printf '%s\n' "${from_page[@]}"))
[[ -z $missing ]] && ok "every option of --help is described: ${from_help[*]}" ||
  fail "varnolt-check(1) has no paragraph for: $missing (add a .TP entry under OPTIONS)"
[[ -z $extra ]] && ok "the page describes no option the program lacks" ||
  fail "varnolt-check(1) describes options --help does not name: $extra"
finish
