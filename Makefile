# The two commands a newcomer needs: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake ninja-build g++ make python3 time qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
            libbenchmark-dev clang libclang-rt-14-dev clang-format xvfb xauth fonts-dejavu-core \
            fonts-liberation fonts-wine

.PHONY: all deps build test run bench format format-check clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq < /dev/null && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing < /dev/null; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARNOLT_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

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

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: format
	git diff --exit-code -- '*.cpp' '*.h'

clean:
	rm -rf $(BUILD)
