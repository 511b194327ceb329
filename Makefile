# The two commands a newcomer needs: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake ninja-build g++ make git python3 time qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
            libbenchmark-dev clang libclang-rt-14-dev clang-format xvfb xauth fonts-dejavu-core \
            fonts-liberation fonts-wine python3-numpy

.PHONY: all deps build test test-sanitize fuzz run bench format format-check clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq < /dev/null && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing < /dev/null; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARNOLT_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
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

# libFuzzer targets (clang), each run FUZZ_SECONDS; any finding fails.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	@if [ -x $(BUILD)/bin/varnolt ]; then \
	  cd $(BUILD)/bin && ./varnolt; \
	else \
	  cd $(BUILD)/bin && for v in A B; do echo "== variant $$v"; \
	    ./varnolt-check --variant $$v --instances examples examples/*.sol; echo "(exit status $$?)"; done; \
	fi

# The window after checking the bundled examples, drawn under a virtual X server.
.PHONY: screenshot
screenshot: build
	cd $(BUILD)/bin && xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb \
	  ./ui_window_on_x11 --screenshot $(abspath $(BUILD))/varnolt.png < /dev/null
	mkdir -p docs && cp $(BUILD)/varnolt.png docs/varnolt.png

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "No benchmarks yet."; fi

format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: format
	git diff --exit-code -- '*.cpp' '*.h'

clean:
	rm -rf $(BUILD)
