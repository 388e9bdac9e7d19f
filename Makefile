# The two commands a new user types: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_DIR ?= $(HOME)/.cache/dorvel-ccache
COST_PRESETS ?= test windows

.PHONY: run test test262 string-diff test-windows deps build-release build-test bench fuzz build-cost build-cost-clean clean

deps:
	@bash scripts/deps.sh

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build-release
	@bash scripts/run.sh

build-test:
	@bash scripts/deps.sh test
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

# The whole conformance suite's directories of the interpreter with pass rates per directory
# (a long run; CI runs a sample through the unit tests instead).
TEST262_ROOT ?= ../shared/test262
TEST262_DIRS ?= language/expressions language/statements language/global-code language/eval-code \
	language/identifier-resolution language/types language/asi language/directive-prologue built-ins/eval
test262: build-release
	@build/release/zolt/conformance/test262 --suite $(TEST262_ROOT) \
		--unsupported zolt/conformance/testdata/unsupported-features.txt \
		--expectations zolt/conformance/testdata/expectations.txt $(TEST262_DIRS)

# The string, URI, base64 and text-coding built-ins against node on random inputs, new seeds until
# the time is up (a long run; CI runs a fixed sample through the unit tests instead).
STRING_DIFF_SECONDS ?= 600
string-diff:
	@bash scripts/deps.sh test
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS) --target zolt_engine_test
	@ZOLT_STRING_DIFF_SECONDS=$(STRING_DIFF_SECONDS) build/test/zolt/engine/zolt_engine_test \
		--gtest_filter='StringDiff.*'

# Native tests, then the Windows build's tests under Wine.
test:
	@bash scripts/deps.sh test
	@bash scripts/test.sh

test-windows:
	@bash scripts/deps.sh test
	@bash scripts/wine-test.sh

# The benchmark binaries (*_bench.cpp), optimised like the release build.
bench:
	@bash scripts/deps.sh bench
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)

fuzz:
	@bash scripts/deps.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# Where the build's time goes: the cost of the build folders as last built, or (build-cost-clean)
# of clean builds of COST_PRESETS with the compiler cache off.
build-cost:
	@bash scripts/build-cost.sh

build-cost-clean:
	@bash scripts/deps.sh test $(if $(filter windows,$(COST_PRESETS)),windows)
	@bash scripts/build-cost.sh -c $(COST_PRESETS)

clean:
	rm -rf build
