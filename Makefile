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

.PHONY: all configure build programs test test-cluster demo demo-reset bench fuzz deps install uninstall deb deb-test clean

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
	@scripts/need-npm
	@$(MAKE) --no-print-directory build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Nodes on several machines: a GlusterFS volume, machines in network
# namespaces, real door calls (tests/cluster). Needs root and /dev/fuse;
# without them it says so and skips.
test-cluster:
	@if [ "$$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then \
	  echo "test-cluster: skipped: the cluster tests need root and /dev/fuse"; exit 0; fi; \
	scripts/need-packages cluster && $(MAKE) --no-print-directory build && $(BUILD)/test_cluster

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

# The Debian package, built from a copy of the tree in $(BUILD)/deb and
# checked with lintian: $(BUILD)/deb/zandrel_VERSION_ARCH.deb.
deb:
	@scripts/need-packages deb
	@scripts/deb $(BUILD) $(JOBS)

# The package installed on this machine for real (as root): version N from
# `make deb`, N+1 built from a copy with the version one up, and the test
# that installs, upgrades, removes and purges them, purging at the end
# whatever happened.
deb-test: deb
	@scripts/need-packages package
	@scripts/deb --next $(BUILD) $(JOBS)
	@$(MAKE) --no-print-directory build
	@$(BUILD)/test_package

install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Where `make install` put the units' settings: GNUInstallDirs' /etc for
# /usr, /etc/opt/... for /opt/..., PREFIX/etc otherwise.
SYSCONFDIR = $(if $(filter / /usr,$(PREFIX)),/etc,$(if $(filter /opt/%,$(PREFIX)),/etc$(PREFIX),$(PREFIX)/etc))
DOCDIR = $(DESTDIR)$(PREFIX)/share/doc/zandrel
UNITDIR = $(DESTDIR)$(PREFIX)/lib/systemd/system

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/bin/,$(addsuffix ",$(PROGRAMS)))
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/share/man/man1/,$(addsuffix ",$(MANPAGES)))
	rm -f "$(DOCDIR)/README.md" "$(DOCDIR)/LICENSE" "$(DOCDIR)/sysop-guide.md"
	rm -f "$(DOCDIR)/examples/systemd/port.conf" "$(DOCDIR)/examples/systemd/system-dir.conf"
	rm -f "$(UNITDIR)/zandrel.socket" "$(UNITDIR)/zandrel@.service" "$(DESTDIR)$(SYSCONFDIR)/default/zandrel"
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/share/zandrel/web/,$(addsuffix ",index.html zandrel-web.js package.json package-lock.json))
	-rmdir "$(DOCDIR)/examples/systemd" "$(DOCDIR)/examples" "$(DOCDIR)" 2>/dev/null
	-rmdir "$(DESTDIR)$(PREFIX)/share/zandrel/web" "$(DESTDIR)$(PREFIX)/share/zandrel" 2>/dev/null

clean:
	rm -rf $(BUILD) build-*
