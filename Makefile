# Thin wrapper around the CMake build: `make run` and `make test` are the two set-up commands.
# Release build in build/, sanitizer test build in build/test/.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup build run test bench install package clean

all: build

setup:
	@tools/setup.sh

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: setup build/CMakeCache.txt
	cmake --build build -j $(JOBS)

run: build
	./build/vorn

build/test/CMakeCache.txt:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON $(CMAKE_FLAGS)

test: setup build/test/CMakeCache.txt
	cmake --build build/test -j $(JOBS)
	tools/check-layers.sh
	tools/check-layers-test.sh
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# CMake install into $(DESTDIR)$(PREFIX): bin/vorn, libexec/vorn/, the menu entry, icons, manual.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian package build/vorn_VERSION_amd64.deb (tools/check-package.sh tries it in a fresh
# Debian 12 root).
package: build
	cd build && cpack -G DEB

bench: build
	tools/run-benchmarks.sh build

clean:
	rm -rf build
