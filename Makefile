# Thin wrapper around CMake. `make` builds into build/, `make test` builds and
# runs every test, `make demo` runs the door on the bundled demo system.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test demo demo-reset bench fuzz deps clean

all: build

deps:
	@scripts/need-packages build

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/need-packages test
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

demo-reset:
	rm -rf $(BUILD)/demo

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz:
	@scripts/need-packages fuzz
	@scripts/fuzz

clean:
	rm -rf $(BUILD) build-*
