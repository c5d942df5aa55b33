# Flipquill: the two commands of the README, and the helpers around them.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
WERROR := $(if $(CI),-DFLIPQUILL_WERROR=ON,)

.PHONY: all deps build run test test-fast test-asan test-tsan bench fuzz clean install uninstall

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)/flipquill

# Everything CI runs: the normal build, then the sanitizer builds.
test: deps
	@scripts/test-all.sh

# Only the normal build and its tests (quicker, for development).
test-fast: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@scripts/fuzz.sh long

clean:
	rm -rf build build-asan build-tsan build-fuzz
