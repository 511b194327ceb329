# The library as a user installs it: into a scratch prefix, then the example
# program built against it through find_package(Varnolt) and through
# pkg-config, whose rows the installed varnolt-check writes too; and the
# Python package imported from there.
source "$(dirname "$0")/common.sh"
need cmake pkg-config g++ /usr/bin/python3

PREFIX=$SCRATCH/prefix
if cmake --install "$BINARY_DIR" --prefix "$PREFIX" >"$SCRATCH/install.log" 2>&1; then
  ok "installed into a scratch prefix"
else
  cat "$SCRATCH/install.log" >&2
  fail "cmake --install failed"
  finish
fi
LIBDIR=$(dirname "$(find "$PREFIX" -name 'libvarnolt.so' | head -1)")
[[ -f $PREFIX/include/varnolt/varnolt.h && -f $LIBDIR/cmake/Varnolt/VarnoltConfig.cmake &&
  -f $LIBDIR/pkgconfig/varnolt.pc ]] && ok "header, CMake package and pkg-config file in place" ||
  fail "header, CMake package or pkg-config file missing"
nm -D --defined-only "$LIBDIR/libvarnolt.so" | c++filt | grep -v ' varnolt::' | grep -q ' [TDBVW] ' &&
  fail "the library exports more than namespace varnolt" || ok "the library exports namespace varnolt only"

# The example's rows are what the installed checker writes for the schedule it prints.
check_example() {
  local program=$1 how=$2 line row
  "$program" "$SOURCE_DIR/examples/tiny.txt" >"$SCRATCH/$how.out" 2>&1 || { cat "$SCRATCH/$how.out" >&2; fail "$how: the example failed"; return; }
  line=$(sed -n 's/^solution line: //p' "$SCRATCH/$how.out")
  row=$(sed -n 's/^row: //p' "$SCRATCH/$how.out")
  printf '%s\n' "$line" >"$SCRATCH/best.sol"
  checked=$(cd "$SCRATCH" && LC_ALL=C "$PREFIX/bin/varnolt-check" --instances "$SOURCE_DIR/examples" best.sol | sed -n 2p)
  [[ -n $row && $row == "$checked" ]] && ok "$how: the example's row is the checker's: $row" ||
    fail "$how: the example wrote \"$row\", the checker \"$checked\""
  grep -q '^P(any overtime) ' "$SCRATCH/$how.out" || fail "$how: no risk line"
}

mkdir -p "$SCRATCH/cmake-example"
cat >"$SCRATCH/cmake-example/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(local_search CXX)
find_package(Varnolt 1 REQUIRED)
add_executable(local_search "$SOURCE_DIR/examples/local_search.cpp")
target_compile_options(local_search PRIVATE -Wall -Wextra -Werror)
target_link_libraries(local_search PRIVATE Varnolt::varnolt)
CMAKE
if cmake -S "$SCRATCH/cmake-example" -B "$SCRATCH/cmake-build" -DCMAKE_PREFIX_PATH="$PREFIX" >"$SCRATCH/cmake.log" 2>&1 &&
  cmake --build "$SCRATCH/cmake-build" >>"$SCRATCH/cmake.log" 2>&1; then
  ok "the example builds with find_package(Varnolt)"
  check_example "$SCRATCH/cmake-build/local_search" cmake
else
  cat "$SCRATCH/cmake.log" >&2
  fail "the example does not build with find_package(Varnolt)"
fi

if g++ -std=c++20 -Wall -Wextra -Werror "$SOURCE_DIR/examples/local_search.cpp" -o "$SCRATCH/local_search" \
  $(PKG_CONFIG_PATH=$LIBDIR/pkgconfig pkg-config --cflags --libs varnolt) >"$SCRATCH/gcc.log" 2>&1; then
  ok "the example builds with pkg-config varnolt"
  LD_LIBRARY_PATH=$LIBDIR check_example "$SCRATCH/local_search" pkg-config
else
  cat "$SCRATCH/gcc.log" >&2
  fail "the example does not build with pkg-config varnolt"
fi

SITE=$(dirname "$(find "$PREFIX" -path '*dist-packages/varnolt' -type d | head -1)")
if (cd "$SCRATCH" && PYTHONPATH=$SITE /usr/bin/python3 -c "
import varnolt, os
assert varnolt.__file__.startswith('$SITE'), varnolt.__file__
inst = varnolt.Instance.read('$SOURCE_DIR/examples/tiny.txt')
print(varnolt.evaluate(inst, [[1, 2], [3, 4]]).log[0])
") >"$SCRATCH/python.out" 2>&1; then
  ok "python3 imports the installed varnolt: $(cat "$SCRATCH/python.out")"
else
  cat "$SCRATCH/python.out" >&2
  fail "python3 cannot import the installed varnolt"
fi
finish
