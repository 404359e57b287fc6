# make run  — install what is missing, build, start Cadenzo
# make test — install what is missing, build, run every test
# make bench — build and run the benchmarks (not part of the tests)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Widget tests use Qt's offscreen platform; the few that need a real X server get Xvfb.
test: build
	@if [ -z "$$DISPLAY" ]; then \
		xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); \
	else \
		ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); \
	fi

run: build
	@$(BUILD)/Cadenzo/App/Cadenzo

bench: build
	@for b in $(BUILD)/bench/*/bench*; do [ -f "$$b" ] && [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

clean:
	@rm -rf $(BUILD)
