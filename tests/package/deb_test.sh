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
# The library's packages and the Python package beside it.
for package in libvarnolt1 libvarnolt-dev python3-varnolt; do
  deb=$SCRATCH/package/${package}_${VERSION}_$ARCH.deb
  if [[ ! -f $deb ]]; then
    fail "cpack built no $(basename "$deb")"
    continue
  fi
  [[ $(dpkg-deb -f "$deb" Package) == "$package" && $(dpkg-deb -f "$deb" Version) == "$VERSION" ]] ||
    fail "$package: control says Package $(dpkg-deb -f "$deb" Package), Version $(dpkg-deb -f "$deb" Version)"
  if lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$SCRATCH/lintian-$package.log" 2>&1; then
    ok "$package: lintian: no error, no warning"
  else
    grep -v '^running with root privileges' "$SCRATCH/lintian-$package.log" >&2 || true
    fail "$package: lintian"
  fi
  dpkg-deb -x "$deb" "$SCRATCH/root-$package"
  check_no_build_paths "$SCRATCH/root-$package"
  cmp -s "$SCRATCH/root-$package/usr/share/doc/$package/copyright" "$SOURCE_DIR/packaging/copyright" ||
    fail "$package: no copyright in /usr/share/doc/$package"
done
[[ $(dpkg-deb -f "$SCRATCH/package/libvarnolt-dev_${VERSION}_$ARCH.deb" Depends) == "libvarnolt1 (= $VERSION)" ]] &&
  ok "libvarnolt-dev depends on exactly its library" || fail "libvarnolt-dev: Depends $(dpkg-deb -f "$SCRATCH/package/libvarnolt-dev_${VERSION}_$ARCH.deb" Depends)"
[[ $(dpkg-deb -f "$SCRATCH/package/python3-varnolt_${VERSION}_$ARCH.deb" Depends) == *python3-numpy* ]] ||
  fail "python3-varnolt does not depend on python3-numpy"
[[ ", $(dpkg-deb -f "$SCRATCH/package/python3-varnolt_${VERSION}_$ARCH.deb" Recommends)," == *", python3-distributed,"* ]] ||
  fail "python3-varnolt does not recommend python3-distributed"
[[ -f $SCRATCH/root-libvarnolt-dev/usr/include/varnolt/varnolt.h &&
  -n $(find "$SCRATCH/root-libvarnolt-dev" -name VarnoltConfig.cmake) &&
  -n $(find "$SCRATCH/root-libvarnolt-dev" -name varnolt.pc) ]] && ok "libvarnolt-dev holds the header, CMake package and pkg-config file" ||
  fail "libvarnolt-dev lacks the header, the CMake package or the pkg-config file"
if (cd "$SCRATCH" && PYTHONPATH=$SCRATCH/root-python3-varnolt/usr/lib/python3/dist-packages /usr/bin/python3 -c "
import varnolt
assert varnolt.__file__.startswith('$SCRATCH/root-python3-varnolt/usr/lib/python3/dist-packages/'), varnolt.__file__
print(varnolt.evaluate(varnolt.Instance.read('$ROOT/usr/share/varnolt/examples/tiny.txt'), [[1, 2], [3, 4]]).kind)
") >"$SCRATCH/import.log" 2>&1; then
  ok "python3-varnolt's package imports from /usr/lib/python3/dist-packages"
else
  cat "$SCRATCH/import.log" >&2
  fail "python3-varnolt's package does not import"
fi
zcat "$ROOT/usr/share/doc/varnolt/changelog.gz" | cmp -s - "$SOURCE_DIR/packaging/changelog" &&
  cmp -s "$ROOT/usr/share/doc/varnolt/copyright" "$SOURCE_DIR/packaging/copyright" &&
  ok "changelog and copyright in /usr/share/doc/varnolt" || fail "changelog or copyright missing or changed"
finish
