# The two commands a newcomer needs: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

# Debian packages the two programs need to build and run (make run), and
# those the tests, the benchmarks and the packaging add (make deps, make test).
RUN_PACKAGES := cmake ninja-build g++ make qt6-base-dev qt6-charts-dev libgl-dev libmpfr-dev libdragonbox-dev \
                fonts-dejavu-core fonts-liberation fonts-wine
PACKAGES := $(RUN_PACKAGES) git python3 time libgtest-dev libgmock-dev \
            libbenchmark-dev clang libclang-rt-14-dev clang-format xvfb xauth \
            python3-jsonschema python3-numpy python3-scipy python3-mpmath \
            dpkg-dev lintian librsvg2-bin desktop-file-utils appstream man-db \
            chromium tidy xdotool openbox pybind11-dev python3-dev python3-pytest pkg-config \
            python3-dask python3-distributed python3-pandas

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps deps-run build test test-sanitize test-tsan fuzz run bench format format-check clean install uninstall package

all: build

deps: INSTALL_PACKAGES = $(PACKAGES)
deps-run: INSTALL_PACKAGES = $(RUN_PACKAGES)
deps deps-run:
	@missing=$$(for p in $(INSTALL_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq < /dev/null && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing < /dev/null; \
	fi

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARNOLT_WERROR=ON

# A build folder that make run made first has the tests and benchmarks
# turned off; the whole build turns them on.
build: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  echo "$(CONFIGURE) $(CMAKE_FLAGS)"; $(CONFIGURE) $(CMAKE_FLAGS); \
	elif grep -q '^VARNOLT_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  $(CONFIGURE) -DVARNOLT_TESTS=ON -DVARNOLT_BENCH=ON $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its
# own build. Reports go to files, so one from a child process (varnolt-check
# started by a test) cannot slip by; any report fails the target. Leaks are
# checked, except those inside Qt's and the X libraries' own start-up
# (.ci/lsan-suppressions.txt).
SANITIZE_BUILD ?= build-sanitize
test-sanitize: deps
	$(MAKE) build BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DVARNOLT_SANITIZE=ON -DVARNOLT_BENCH=OFF"
	@reports=$(abspath $(SANITIZE_BUILD))/sanitizer-reports; rm -rf $$reports; mkdir -p $$reports; \
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=log_path=$$reports/asan:detect_leaks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(abspath .ci/lsan-suppressions.txt):print_suppressions=0 \
	  UBSAN_OPTIONS=log_path=$$reports/ubsan:print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900; status=$$?; \
	if compgen -G "$$reports/*" > /dev/null; then \
	  echo "Sanitizer reports:"; cat $$reports/*; exit 1; fi; \
	echo "No sanitizer report."; exit $$status

# Runs side by side on several threads, under ThreadSanitizer: the engine
# and the tests that start runs on more than one thread.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= *OnTwoThreads*:*SideBySide*:*Parallel*
test-tsan: deps
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVARNOLT_WERROR=ON -DVARNOLT_TSAN=ON -DVARNOLT_GUI=OFF -DVARNOLT_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target check_tests cli_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/tests/check_tests --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/tests/cli_tests --gtest_filter='$(TSAN_TESTS)'

# libFuzzer targets (clang), each run FUZZ_SECONDS; any finding fails.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Only the two programs and the examples beside them; without a display the
# window says so and ends with status 1.
run: deps-run
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  echo "$(CONFIGURE) -DVARNOLT_TESTS=OFF -DVARNOLT_BENCH=OFF $(CMAKE_FLAGS)"; \
	  $(CONFIGURE) -DVARNOLT_TESTS=OFF -DVARNOLT_BENCH=OFF $(CMAKE_FLAGS); fi
	@targets="varnolt-check examples"; \
	if grep -q '^VARNOLT_GUI:BOOL=ON' $(BUILD)/CMakeCache.txt; then targets="$$targets varnolt"; fi; \
	cmake --build $(BUILD) -j $(JOBS) --target $$targets
	@if [ -x $(BUILD)/bin/varnolt ]; then \
	  cd $(BUILD)/bin && ./varnolt; \
	else \
	  cd $(BUILD)/bin && for v in A B; do echo "== variant $$v"; \
	    ./varnolt-check --variant $$v --instances examples examples/*.sol; echo "(exit status $$?)"; done; \
	fi

# The pictures of docs/, from the bundled examples: the window after checking
# them and the schedule chart of a row, drawn under a virtual X server (the
# chart opened with real clicks through xdotool and taken from the screen),
# and the --report page of the same files, drawn by headless Chromium.
# The examples are copied into a folder of the user's own, so the pictures
# show what a user sees rather than the build's folders.
SCREENSHOT_FOLDER ?= $(HOME)/varnolt-examples
SCREENSHOT_BUILD = $(abspath $(BUILD))
.PHONY: screenshot
screenshot: build
	mkdir -p "$(SCREENSHOT_FOLDER)" && cp examples/* "$(SCREENSHOT_FOLDER)/"
	cd "$(SCREENSHOT_FOLDER)" && xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb \
	  $(SCREENSHOT_BUILD)/tests/ui_window_on_x11 --examples "$(SCREENSHOT_FOLDER)" \
	  --screenshot $(SCREENSHOT_BUILD)/varnolt.png --chart-screenshot $(SCREENSHOT_BUILD)/chart.png < /dev/null
	cd "$(SCREENSHOT_FOLDER)" && { $(SCREENSHOT_BUILD)/bin/varnolt-check --risk --instances . \
	  --report $(SCREENSHOT_BUILD)/report.html *.sol > /dev/null; [ $$? -le 1 ]; }
	profile=$$(mktemp -d) && trap 'rm -rf "$$profile"' EXIT && \
	  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
	    --disable-component-update --disable-sync --user-data-dir="$$profile" --hide-scrollbars \
	    --window-size=1800,2900 --screenshot=$(SCREENSHOT_BUILD)/report.png \
	    file://$(SCREENSHOT_BUILD)/report.html < /dev/null 2> /dev/null
	mkdir -p docs && cp $(BUILD)/varnolt.png $(BUILD)/chart.png $(BUILD)/report.png docs/

# Installs the programs (stripped), the examples, the desktop entry, icons,
# manual pages and completion under $(DESTDIR)$(PREFIX).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes what `make install` with the same PREFIX and DESTDIR put there: the
# list comes from installing into a scratch folder, so it is right whatever
# was installed since. Only the program's own folders are removed with it.
UNINSTALL_ROOT = $(if $(DESTDIR),$(abspath $(DESTDIR)))$(PREFIX)
uninstall: build
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" > /dev/null && \
	cd "$$stage/$(PREFIX)" && \
	find . \( -type f -o -type l \) -printf '%P\n' | sort | while IFS= read -r f; do \
	  if [ -e "$(UNINSTALL_ROOT)/$$f" ] || [ -L "$(UNINSTALL_ROOT)/$$f" ]; then \
	    echo "Removing $(UNINSTALL_ROOT)/$$f"; rm -f "$(UNINSTALL_ROOT)/$$f"; fi; \
	done && \
	find . -depth -type d -path '*/varnolt*' -printf '%P\n' | while IFS= read -r d; do \
	  [ -d "$(UNINSTALL_ROOT)/$$d" ] && rmdir --ignore-fail-on-non-empty "$(UNINSTALL_ROOT)/$$d"; true; \
	done

# A Debian package for /usr in $(BUILD)/package/.
package: build
	cmake --build $(BUILD) --target package
	@ls $(abspath $(BUILD))/package/*.deb

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "No benchmarks yet."; fi

format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: format
	git diff --exit-code -- '*.cpp' '*.h'

clean:
	rm -rf $(BUILD)
