# Flipquill: the two commands of the README, and the helpers around them.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
WERROR := $(if $(CI),-DFLIPQUILL_WERROR=ON,)

.PHONY: all deps build run test test-fast test-desktops test-asan test-tsan bench fuzz clean \
        install uninstall install-autostart

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (the tests are built by `make test`).
run: deps
	@cmake -S . -B $(BUILD) -G Ninja $(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target flipquill
	@scripts/run.sh $(BUILD)/flipquill

# Everything CI runs: the normal build, then the sanitizer builds.
test: deps
	@scripts/test-all.sh

# The window-manager matrix (openbox, xfwm4, metacity, i3, icewm), with its table.
test-desktops: deps
	@scripts/test-desktops.sh $(BUILD)

# Only the normal build and its tests (quicker, for development).
test-fast: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@scripts/fuzz.sh long

clean:
	rm -rf build build-asan build-tsan build-fuzz

# Installing on the desktop: the program, its desktop entry, the note file
# type and its icons, user-level under ~/.local unless PREFIX says otherwise;
# DESTDIR stages the files for a package.
PREFIX ?= $(HOME)/.local
DESTDIR ?=

install: build
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" scripts/desktop-install.sh install $(BUILD)/flipquill $(BUILD)/icons

uninstall:
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" scripts/desktop-install.sh uninstall

# Start Flipquill at login (an XDG autostart entry).
install-autostart: install
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" scripts/desktop-install.sh autostart
