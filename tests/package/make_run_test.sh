# make run on a fresh copy of the sources, with no display: it installs only
# what the programs need, builds only the two programs, and the window says
# in one line that there is no display, instead of aborting.
source "$(dirname "$0")/common.sh"
need git make cmake

CLONE=$SCRATCH/clone
mkdir -p "$CLONE"
# The files a clone has, as they are in the work tree now.
(cd "$SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion) |
  tar -xf - -C "$CLONE"
[[ -f $CLONE/Makefile && ! -e $CLONE/build ]] || {
  fail "no fresh copy of the sources"
  finish
}

# Every package looks missing, and apt-get only notes what it was asked for.
FAKES=$SCRATCH/fakes
mkdir -p "$FAKES"
printf '#!/bin/sh\nexit 1\n' >"$FAKES/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/apt-get.log"\n' "$SCRATCH" >"$FAKES/apt-get"
chmod +x "$FAKES/dpkg-query" "$FAKES/apt-get"
launcher=
command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache

set +e
(cd "$CLONE" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  PATH="$FAKES:$PATH" make run JOBS=4 CMAKE_FLAGS="$launcher" </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err")
status=$?
set -e

# make fails because its recipe did: the window's status 1.
if ((status != 0)) && grep -q 'run\] Error 1$' "$SCRATCH/run.err"; then
  ok "make run ends with the window's status 1"
else
  fail "make run: status $status, standard error:"
  tail -20 "$SCRATCH/run.err" >&2
fi
nodisplay='varnolt: no display to open the window on; varnolt-check checks solution files without one (varnolt-check --help)'
# Standard error holds the window's one line and make's own about the failed recipe, nothing else.
if [[ $(grep -v '^make: \*\*\* ' "$SCRATCH/run.err") == "$nodisplay" ]]; then
  ok "the window says in one line that there is no display"
else
  fail "standard error of make run is not the one line:"
  cat "$SCRATCH/run.err" >&2
fi
if grep -rqiE 'Reinstalling|core dumped|Aborted' "$SCRATCH/run.out" "$SCRATCH/run.err"; then
  fail "make run aborted as before"
fi

installed=$(tr ' ' '\n' <"$SCRATCH/apt-get.log" | grep -v '^-' | grep -vx -e install -e update | sort -u | tr '\n' ' ')
[[ $installed == *qt6-base-dev* && $installed == *g++* ]] && ok "make run installs $installed" ||
  fail "make run does not install the build's packages: $installed"
for tool in chromium clang lintian libgtest-dev libbenchmark-dev xvfb tidy; do
  [[ " $installed " != *" $tool "* ]] || fail "make run installs the test tool $tool"
done

BUILT=$CLONE/build
[[ -x $BUILT/bin/varnolt && -x $BUILT/bin/varnolt-check && -f $BUILT/bin/examples/clean.sol ]] &&
  ok "the two programs and the examples are built" || fail "make run did not build both programs"
extra=$(find "$BUILT" -type f -perm -u+x \( -path "$BUILT/tests/*" -o -path "$BUILT/bench/*" \) -printf '%P\n' |
  grep -v '/CMakeFiles/' || true)
[[ -z $extra ]] && ok "no test or benchmark is built" || fail "make run built: $extra"

finish
