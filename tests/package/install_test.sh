# make install into a scratch DESTDIR with a prefix of its own, then what a
# user gets there; make uninstall takes exactly that away again.
source "$(dirname "$0")/common.sh"
need make cmake man readelf desktop-file-validate appstreamcli

ROOT=$SCRATCH/root
PREFIX=/opt/varnolt-test
# The make running the tests is not this make's parent: no jobserver to share.
run_make() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$SOURCE_DIR" --no-print-directory BUILD="$BINARY_DIR" "$@"; }

# Something of another program's under the prefix, which uninstall leaves.
mkdir -p "$ROOT$PREFIX/share/applications" "$ROOT$PREFIX/bin"
echo "[Desktop Entry]" >"$ROOT$PREFIX/share/applications/other.desktop"
echo "#!/bin/sh" >"$ROOT$PREFIX/bin/other"

if run_make install DESTDIR="$ROOT" PREFIX="$PREFIX" >"$SCRATCH/install.log" 2>&1; then
  ok "make install DESTDIR=... PREFIX=$PREFIX"
else
  cat "$SCRATCH/install.log" >&2
  fail "make install failed"
  finish
fi
# Everything under the prefix, nothing beside it.
stray=$(cd "$ROOT" && find . -path "./${PREFIX#/}" -prune -o ! -type d -print)
[[ -z $stray ]] && ok "nothing installed outside $PREFIX" || fail "installed outside $PREFIX: $stray"

expected=(
  "$PROGRAM_DIR/varnolt-check"
  share/man/man1/varnolt-check.1.gz
  share/bash-completion/completions/varnolt-check
  share/doc/varnolt/copyright
  share/doc/varnolt/changelog.gz
  share/doc/varnolt/varnolt-check.schema.json
)
if [[ $GUI == 1 ]]; then
  expected+=(
    "$PROGRAM_DIR/varnolt"
    share/man/man1/varnolt.1.gz
    share/applications/varnolt.desktop
    "share/metainfo/$APPSTREAM_ID.metainfo.xml"
    share/icons/hicolor/scalable/apps/varnolt.svg
  )
fi
for f in "${expected[@]}"; do
  [[ -f $ROOT$PREFIX/$f ]] || fail "not installed: $PREFIX/$f"
done
ok "${#expected[@]} files in place"
cmp -s "$SOURCE_DIR/packaging/varnolt-check.bash-completion" \
  "$ROOT$PREFIX/share/bash-completion/completions/varnolt-check" || fail "the completion differs from its source"
zcat "$ROOT$PREFIX/share/doc/varnolt/changelog.gz" | cmp -s - "$SOURCE_DIR/packaging/changelog" ||
  fail "the installed changelog differs from packaging/changelog"

check_links "$ROOT" "$PREFIX"
check_same_rows "$ROOT$PREFIX/bin/varnolt-check" "$ROOT$PREFIX/$PROGRAM_DIR/examples"
check_no_build_paths "$ROOT"
check_manual_pages "$ROOT" "$PREFIX"
check_desktop_files "$ROOT" "$PREFIX"
check_licence "$ROOT" "$PREFIX"

# A second install over the first changes nothing.
(cd "$ROOT" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$SCRATCH/first.sums"
run_make install DESTDIR="$ROOT" PREFIX="$PREFIX" >"$SCRATCH/install2.log" 2>&1 || fail "a second make install failed"
(cd "$ROOT" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | cmp -s - "$SCRATCH/first.sums" &&
  ok "a second make install gives the same files" || fail "a second make install changed the installed files"

if run_make uninstall DESTDIR="$ROOT" PREFIX="$PREFIX" >"$SCRATCH/uninstall.log" 2>&1; then
  left=$(cd "$ROOT$PREFIX" && find . \( -type f -o -type l \) | sort | tr '\n' ' ')
  [[ $left == "./bin/other ./share/applications/other.desktop " ]] &&
    ok "make uninstall removes what was installed and leaves other files" ||
    fail "after make uninstall: $left"
  [[ ! -e $ROOT$PREFIX/$PROGRAM_DIR && ! -e $ROOT$PREFIX/$EXAMPLES_DIR && ! -e $ROOT$PREFIX/share/doc/varnolt ]] &&
    ok "make uninstall removes the program's own folders" || fail "make uninstall leaves the program's folders"
else
  cat "$SCRATCH/uninstall.log" >&2
  fail "make uninstall failed"
fi
finish
