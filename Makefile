# The two commands a new user types: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/dorvel-ccache

.PHONY: run test test-windows deps build-release build-test fuzz clean

deps:
	@bash scripts/deps.sh

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build-release
	@bash scripts/run.sh

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

# Native tests, then the Windows build's tests under Wine.
test: deps
	@bash scripts/test.sh

test-windows: deps
	@bash scripts/wine-test.sh

fuzz: deps
	@bash scripts/deps.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
