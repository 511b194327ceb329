# The .deb as make package builds it: its control fields, lintian, and the
# unpacked tree, whose varnolt-check checks the unpacked examples.
source "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-parsechangelog dpkg-shlibdeps lintian man readelf desktop-file-validate appstreamcli

ARCH=$(dpkg --print-architecture)
DEB=$SCRATCH/package/varnolt_${VERSION}_$ARCH.deb
# The configuration make package uses, into a package folder of the test's own.
if cpack --config "$BINARY_DIR/CPackConfig.cmake" -B "$SCRATCH/package" >"$SCRATCH/cpack.log" 2>&1 && [[ -f $DEB ]]; then
  ok "cpack built $(basename "$DEB")"
else
  cat "$SCRATCH/cpack.log" >&2
  ls -la "$SCRATCH/package" >&2 || true
  fail "cpack built no $(basename "$DEB")"
  finish
fi

field() { dpkg-deb -f "$DEB" "$1"; }
[[ $(field Package) == varnolt && $(field Version) == "$VERSION" && $(field Architecture) == "$ARCH" ]] &&
  ok "Package varnolt, Version $VERSION, Architecture $ARCH" ||
  fail "control: Package $(field Package), Version $(field Version), Architecture $(field Architecture)"
# Depends comes from dpkg-shlibdeps: versioned entries for the libraries linked.
depends=$(field Depends)
wanted=(libc6 libstdc++6 libqt6core6)
[[ $GUI == 1 ]] && wanted+=(libqt6gui6 libqt6widgets6)
for lib in "${wanted[@]}"; do
  [[ ", $depends," == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib: $depends"
done
ok "Depends: $depends"
# Tab completion needs bash-completion, which not every system has.
[[ ", $(field Recommends)," == *", bash-completion,"* ]] && ok "Recommends: $(field Recommends)" ||
  fail "Recommends lacks bash-completion: $(field Recommends)"
[[ $(field Maintainer) == "Varnolt developers <"*">" ]] && ok "Maintainer: $(field Maintainer)" ||
  fail "Maintainer is \"$(field Maintainer)\", not Varnolt developers"
[[ -z $(field Homepage) ]] && ok "no home page" || fail "a home page is named: $(field Homepage)"
changelog_version=$(dpkg-parsechangelog -l "$SOURCE_DIR/packaging/changelog" -S Version)
[[ $changelog_version == "$VERSION" ]] && ok "the changelog's newest entry is $VERSION" ||
  fail "packaging/changelog's newest entry is $changelog_version, the project's version $VERSION"

# No error and no warning; info tags are printed for the log.
if lintian --fail-on error,warning --display-info --tag-display-limit 0 "$DEB" >"$SCRATCH/lintian.log" 2>&1; then
  ok "lintian: no error, no warning"
else
  fail "lintian:"
fi
grep -v '^running with root privileges' "$SCRATCH/lintian.log" || true

ROOT=$SCRATCH/root
dpkg-deb -x "$DEB" "$ROOT"
stray=$(cd "$ROOT" && find . -path ./usr -prune -o ! -type d -print)
[[ -z $stray ]] && ok "everything under /usr" || fail "outside /usr: $stray"
# The .deb's own file list: owned by root, writable by the owner only.
if dpkg-deb -c "$DEB" | awk '$2 != "root/root" || ($1 !~ /^l/ && ($1 ~ /^.....w/ || $1 ~ /^........w/))' | grep .; then
  fail "files not owned by root or writable by group or others"
fi

check_links "$ROOT" /usr
check_same_rows "$ROOT/usr/bin/varnolt-check" "$ROOT/usr/$PROGRAM_DIR/examples"
check_no_build_paths "$ROOT"
check_manual_pages "$ROOT" /usr
check_desktop_files "$ROOT" /usr
check_licence "$ROOT" /usr
[[ -f $ROOT/usr/share/bash-completion/completions/varnolt-check ]] || fail "no bash completion"
zcat "$ROOT/usr/share/doc/varnolt/changelog.gz" | cmp -s - "$SOURCE_DIR/packaging/changelog" &&
  cmp -s "$ROOT/usr/share/doc/varnolt/copyright" "$SOURCE_DIR/packaging/copyright" &&
  ok "changelog and copyright in /usr/share/doc/varnolt" || fail "changelog or copyright missing or changed"
finish
