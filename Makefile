# Thin front end over CMake. `make run` starts Kestrane on its demo home; `make test`
# builds everything and runs every test.
BUILD   ?= build
# `make run` starts an optimised program, without sanitizers, from a tree of its own; the
# demo home stays in $(BUILD)/demo.
RUNBUILD ?= build-run
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
DEMO    ?= $(BUILD)/demo

.PHONY: all build test run run-build demo fuzz bench clean dist install uninstall package

all: build

# Configure every time: folders that appear are picked up without a clean build.
build:
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo home: drives, sample files and a shelf of blank diskettes, made when missing.
demo: run-build
	sh tools/mkdemo.sh $(RUNBUILD) $(DEMO)

run-build:
	cmake -S . -B $(RUNBUILD) $(GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRANE_SANITIZE=OFF \
	  -DKESTRANE_TESTS=OFF >/dev/null
	cmake --build $(RUNBUILD) -j $(JOBS)

run: demo
	@if [ -x $(RUNBUILD)/kestrane ]; then \
	  KESTRANE_HOME=$(CURDIR)/$(DEMO) $(RUNBUILD)/kestrane; \
	else \
	  echo "The kestrane program is not built yet; the demo home is ready in $(DEMO)."; \
	  KESTRANE_HOME=$(CURDIR)/$(DEMO) $(RUNBUILD)/floppy list; \
	fi

fuzz:
	cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRANE_FUZZ=ON -DKESTRANE_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

bench:
	cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRANE_SANITIZE=OFF \
	  -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	sh bench/run.sh build-bench

# `make install PREFIX=/usr/local` (DESTDIR honoured), `make uninstall` and `make package`
# (a Debian package) use an optimised build without sanitizers in a tree of their own.
PREFIX  ?= /usr/local
DIST    ?= build-dist
DISTDEB ?= build-package

dist:
	cmake -S . -B $(DIST) $(GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRANE_SANITIZE=OFF \
	  -DKESTRANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(DIST) -j $(JOBS)

install: dist
	DESTDIR=$(DESTDIR) cmake --install $(DIST)

# Removes what the last `make install` wrote, as its manifest names it (with the same
# DESTDIR as the install).
uninstall:
	DESTDIR=$(DESTDIR) cmake -DMANIFEST=$(DIST)/install_manifest.txt -P cmake/uninstall.cmake

package:
	cmake -S . -B $(DISTDEB) $(GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRANE_SANITIZE=OFF \
	  -DKESTRANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build $(DISTDEB) -j $(JOBS)
	cd $(DISTDEB) && cpack -G DEB
	@ls $(DISTDEB)/*.deb

clean:
	rm -rf $(BUILD) $(RUNBUILD) build-fuzz build-bench
