# make run  — install what is missing, build, start Cadenzo
# make test — install what is missing, build, run every test
# make bench — build and run the benchmarks (not part of the tests)
# make install — build, then install under PREFIX (/usr/local; PREFIX=$HOME/.local for one
#                user), below DESTDIR when that is given
# make uninstall — remove the files the last install listed in $(BUILD)/install_manifest.txt
#                  (with the same DESTDIR)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build test run bench install uninstall clean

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

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

# The manifest names the files without DESTDIR, so the same DESTDIR is given here. The folders
# named cadenzo that the install made go too, once empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "$(BUILD)/install_manifest.txt is missing: nothing was installed from this build" >&2; exit 1; }
	@while IFS= read -r file || [ -n "$$file" ]; do rm -f -- "$(DESTDIR)$$file"; done < $(BUILD)/install_manifest.txt
	@sed -n 's:/[^/]*$$::p' $(BUILD)/install_manifest.txt | sort -u | grep '/cadenzo$$' | \
		while IFS= read -r folder; do [ ! -d "$(DESTDIR)$$folder" ] || rmdir --ignore-fail-on-non-empty -- "$(DESTDIR)$$folder"; done

clean:
	@rm -rf $(BUILD)
