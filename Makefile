# Thin wrapper around CMake. `make` builds into build/, `make test` builds and
# runs every test, `make demo` runs the door on the bundled demo system,
# `make install` puts the door, its tools and their manual pages in place.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX   ?= /usr/local
DESTDIR  ?=
PROGRAMS = zandrel pcbgen pcbdump zandrel-node
MANPAGES = zandrel.1 pcbgen.1 pcbdump.1 zandrel-node.1

.PHONY: all configure build programs test demo demo-reset bench fuzz deps install uninstall clean

all: build

deps:
	@scripts/need-packages build

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# The door and its tools alone: a compiler and CMake are all they need.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# Everything there is to build; the tests where GoogleTest is installed.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test:
	@scripts/need-packages test
	@$(MAKE) --no-print-directory build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

demo: programs
	@scripts/demo $(BUILD)

demo-reset:
	rm -rf $(BUILD)/demo

bench:
	@scripts/need-packages bench
	@$(MAKE) --no-print-directory build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz:
	@scripts/need-packages fuzz
	@scripts/fuzz

install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/bin/,$(addsuffix ",$(PROGRAMS)))
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/share/man/man1/,$(addsuffix ",$(MANPAGES)))
	rm -f "$(DESTDIR)$(PREFIX)/share/doc/zandrel/README.md" "$(DESTDIR)$(PREFIX)/share/doc/zandrel/sysop-guide.md"
	-rmdir "$(DESTDIR)$(PREFIX)/share/doc/zandrel/examples" "$(DESTDIR)$(PREFIX)/share/doc/zandrel" 2>/dev/null

clean:
	rm -rf $(BUILD) build-*
