# The two commands of the README, the steps they share, and a short run of
# every fuzz target.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run install package fuzz-smoke clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x scripts/run.sh ]; then bash scripts/run.sh; \
	else echo "make run: the program is not built yet; see the README." >&2; exit 1; fi

# make install [PREFIX=/usr/local] [DESTDIR=/staging]
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# make package: a Debian package, build/ringtrak_<version>_<arch>.deb
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# Clang and its libFuzzer runtime are installed when missing; the fuzz build
# has a folder of its own (build-fuzz).
fuzz-smoke:
	@bash scripts/fuzz-smoke.sh

clean:
	rm -rf $(BUILD_DIR)
