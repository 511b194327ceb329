# Shared by the package tests: arguments, scratch folder, and the checks an
# installed tree must pass wherever it was installed from.
# Arguments: SOURCE_DIR BINARY_DIR VERSION GUI(0/1) PROGRAM_DIR EXAMPLES_DIR APPSTREAM_ID
set -euo pipefail

SOURCE_DIR=$1
BINARY_DIR=$2
VERSION=$3
GUI=$4
PROGRAM_DIR=$5
EXAMPLES_DIR=$6
APPSTREAM_ID=$7

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-package-test.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

FAILURES=0
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}
ok() { echo "ok: $*"; }
finish() {
  if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Every tool a check needs is there (make deps installs them); a missing one
# fails the test instead of skipping it.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "FAIL: $tool not found; run make deps" >&2
      exit 1
    }
  done
}

# The programs that belong in the program folder.
programs() {
  echo varnolt-check
  if [[ $GUI == 1 ]]; then echo varnolt; fi
}

# The log of PROGRAM over every example solution file, run from a folder of
# its own, for both variants and two locales, with the exit status after
# each run; and the same through --log. Prints it to standard output.
rows_of() {
  local program=$1 examples=$2 cwd variant locale
  cwd=$(mktemp -d "$SCRATCH/cwd.XXXXXX")
  for locale in C de_DE.UTF-8; do
    for variant in A B b; do
      echo "== LC_ALL=$locale --variant $variant"
      (cd "$cwd" && env -u LANG -u LC_NUMERIC LC_ALL=$locale "$program" --variant $variant \
        --instances "$examples" "$examples"/*.sol) && echo "exit 0" || echo "exit $?"
      (cd "$cwd" && env -u LANG -u LC_NUMERIC LC_ALL=$locale "$program" --variant=$variant \
        --instances "$examples" --log log.txt "$examples"/*.sol) && echo "exit 0" || echo "exit $?"
      od -c "$cwd/log.txt"
    done
  done
  # Relative names from inside the examples folder, instances from the default.
  echo "== from the examples folder"
  (cd "$examples" && env -u LANG -u LC_NUMERIC LC_ALL=C "$program" clean.sol verdicts.sol twice.sol) &&
    echo "exit 0" || echo "exit $?"
}

# The installed PROGRAM gives exactly the build tree's rows, both run on the
# installed examples (messages name the instance paths they tried).
check_same_rows() {
  local installed=$1 installed_examples=$2
  rows_of "$BINARY_DIR/bin/varnolt-check" "$installed_examples" >"$SCRATCH/rows.build"
  rows_of "$installed" "$installed_examples" >"$SCRATCH/rows.installed"
  if ! grep -q $'^tiny\t0\t441.37039242359\t4\t0\t518.62960757641\t0\tclean.sol$' "$SCRATCH/rows.build" ||
    ! grep -q $'^tiny\t0\t441,37039242359\t' "$SCRATCH/rows.build"; then
    fail "the build tree's varnolt-check gave no result rows in both locales"
  elif diff -u "$SCRATCH/rows.build" "$SCRATCH/rows.installed" >"$SCRATCH/rows.diff"; then
    ok "$installed gives the build tree's rows ($(grep -c . "$SCRATCH/rows.build") lines compared)"
  else
    fail "$installed differs from the build tree's varnolt-check:"
    head -40 "$SCRATCH/rows.diff" >&2
  fi
  local printed
  printed=$("$installed" --version | head -1)
  [[ $printed == "varnolt-check $VERSION" ]] && ok "--version prints $VERSION" ||
    fail "--version prints \"$printed\", not \"varnolt-check $VERSION\""
}

# Nothing of the build: no absolute path of the source, build or scratch
# folder in any installed file, no RPATH or RUNPATH, no debug sections.
check_no_build_paths() {
  local root=$1 leaked f
  leaked=$(grep -rlF -e "$SOURCE_DIR" -e "$BINARY_DIR" -e "$SCRATCH" "$root" || true)
  [[ -z $leaked ]] && ok "no build or scratch path in the installed files" ||
    fail "build or scratch paths in: $leaked"
  while IFS= read -r -d '' f; do
    if [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]]; then
      if readelf -d "$f" | grep -E 'RPATH|RUNPATH'; then fail "$f has an RPATH or RUNPATH"; fi
      if readelf -S "$f" | grep -q '\.debug_'; then fail "$f keeps debug sections"; fi
      ok "${f#"$root"}: no RPATH, stripped"
    fi
  done < <(find "$root" -type f -print0)
}

# Relative links that stay inside the installed tree.
check_links() {
  local root=$1 prefix=$2 link target p
  for p in $(programs); do
    link=$root$prefix/bin/$p
    target=$(readlink "$link" || true)
    [[ -n $target && $target != /* ]] || fail "$prefix/bin/$p is not a relative link (\"$target\")"
    [[ $(readlink -f "$link") == "$root$prefix/$PROGRAM_DIR/$p" && -x $link ]] &&
      ok "$prefix/bin/$p -> $target" || fail "$prefix/bin/$p does not lead to $prefix/$PROGRAM_DIR/$p"
  done
  # The window opens in the program folder; the examples are one step down.
  link=$root$prefix/$PROGRAM_DIR/examples
  [[ -L $link && $(readlink "$link") != /* && -f $link/clean.sol && -f $link/tiny.txt ]] &&
    [[ $(readlink -f "$link") == "$root$prefix/$EXAMPLES_DIR" ]] &&
    ok "$prefix/$PROGRAM_DIR/examples -> $(readlink "$link")" ||
    fail "$prefix/$PROGRAM_DIR/examples does not lead to the examples in $prefix/$EXAMPLES_DIR"
  cmp -s <(cd "$SOURCE_DIR/examples" && find . -type f | sort | xargs sha256sum) \
    <(cd "$root$prefix/$EXAMPLES_DIR" && find . -type f | sort | xargs sha256sum) &&
    ok "every example installed unchanged" || fail "the installed examples differ from examples/"
}

# The manual pages render with no groff or man warning and name the
# installed folders.
check_manual_pages() {
  local root=$1 prefix=$2 page file
  for page in $(programs); do
    file=$root$prefix/share/man/man1/$page.1.gz
    [[ -f $file ]] || {
      fail "no manual page $page(1)"
      continue
    }
    if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" >"$SCRATCH/man.out" 2>"$SCRATCH/man.err"; then
      fail "man -l $page.1.gz failed"
    fi
    if [[ -s $SCRATCH/man.err ]]; then
      fail "$page(1) renders with warnings:"
      cat "$SCRATCH/man.err" >&2
    fi
    grep -q "^VARNOLT" "$SCRATCH/man.out" && grep -q "Varnolt $VERSION" "$SCRATCH/man.out" ||
      fail "$page(1) does not render its title and version $VERSION"
    local folder=$prefix/$PROGRAM_DIR
    [[ $page == varnolt-check ]] && folder=$prefix/$EXAMPLES_DIR
    zgrep -q -F "$folder" "$file" || fail "$page(1) does not name $folder"
    if zgrep -n '@[A-Z_]*@' "$file"; then fail "$page(1) keeps a placeholder"; fi
    ok "$page(1) renders without warnings"
  done
}

# "WIDTH HEIGHT" of a PNG file, from its header.
png_size() {
  [[ -f $1 && $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || return 0
  od -An -tu4 --endian=big -j 16 -N 8 "$1" | awk '{print $1, $2}'
}

# The desktop entry and the AppStream metadata pass their validators.
check_desktop_files() {
  local root=$1 prefix=$2 out
  [[ $GUI == 1 ]] || return 0
  local desktop=$root$prefix/share/applications/varnolt.desktop
  local metainfo=$root$prefix/share/metainfo/$APPSTREAM_ID.metainfo.xml
  if out=$(desktop-file-validate "$desktop" 2>&1) && ! grep -qE 'error:|warning:' <<<"$out"; then
    ok "desktop-file-validate ${out:+(only hints: ${out##*: })}"
  else
    fail "desktop-file-validate: $out"
  fi
  grep -qx 'Categories=Science;Education;' "$desktop" && grep -qx 'Exec=varnolt' "$desktop" &&
    grep -qx 'Icon=varnolt' "$desktop" || fail "the desktop entry lacks its categories, command or icon"
  if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    ok "appstreamcli validate --no-net"
  else
    fail "appstreamcli validate --no-net: $out"
  fi
  grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "the metainfo has no release $VERSION"
  grep -q '<launchable type="desktop-id">varnolt.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch varnolt.desktop"
  local size
  for size in 48 128 256; do
    [[ $(png_size "$root$prefix/share/icons/hicolor/${size}x$size/apps/varnolt.png") == "$size $size" ]] ||
      fail "no ${size}x$size PNG icon"
  done
  grep -q '<svg' "$root$prefix/share/icons/hicolor/scalable/apps/varnolt.svg" || fail "no SVG icon"
  ok "icons: scalable SVG and PNG 48, 128, 256"
}

# The licence: MIT, as LICENSE at the source's root gives it, in the
# copyright file (machine-readable, its text that of LICENSE), the AppStream
# metadata and --version; no placeholder licence and no home page anywhere.
check_licence() {
  local root=$1 prefix=$2
  local copyright=$root$prefix/share/doc/varnolt/copyright
  [[ -f $SOURCE_DIR/LICENSE ]] && head -1 "$SOURCE_DIR/LICENSE" | grep -qx 'MIT License' ||
    fail "no MIT LICENSE at the source's root"
  # The licence paragraph's text, unfolded, is LICENSE's after its copyright line.
  local text expected
  text=$(awk '/^License: Expat$/ && seen++ { on = 1; next } on && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next } on { exit }' "$copyright")
  expected=$(sed -n '/^Permission/,$p' "$SOURCE_DIR/LICENSE")
  if grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" &&
    grep -qx 'Files: \*' "$copyright" && [[ $(grep -c '^License: Expat$' "$copyright") == 2 ]] &&
    [[ -n $text && $text == "$expected" ]]; then
    ok "the copyright file gives the MIT (Expat) licence with LICENSE's text"
  else
    fail "the copyright file does not give LICENSE's MIT licence"
  fi
  if grep -rqiE 'proprietary|All rights are reserved' "$root$prefix/share"; then fail "a placeholder licence is left"; fi
  if [[ $GUI == 1 ]]; then
    local metainfo=$root$prefix/share/metainfo/$APPSTREAM_ID.metainfo.xml
    grep -q '<project_license>MIT</project_license>' "$metainfo" &&
      grep -q '<developer_name>Varnolt developers</developer_name>' "$metainfo" &&
      ! grep -qE '<url |<screenshots>' "$metainfo" &&
      ok "the metainfo: licence MIT, developer Varnolt developers, no home page" ||
      fail "the metainfo's licence, developer or home page is wrong"
    "$root$prefix/$PROGRAM_DIR/varnolt" --version | grep -q 'MIT licence' ||
      fail "varnolt --version does not name the MIT licence"
  fi
  "$root$prefix/$PROGRAM_DIR/varnolt-check" --version | grep -q 'MIT licence' ||
    fail "varnolt-check --version does not name the MIT licence"
  grep -q 'MIT licence' "$SOURCE_DIR/README.md" || fail "the README does not name the MIT licence"
}
