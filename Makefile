# Every target is a command of ./torvane, which holds the steps: `make run` is
# `./torvane run`, `make test` is `./torvane test`, and so on. The variables below name
# the build folders and limits; ARGS go to the window with `make run`.
JOBS ?= 2
BUILD ?= build
RELEASE_BUILD ?= build-release
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
PACKAGE_BUILD ?= build-package
FUZZ_SECONDS ?= 60
SETS ?= all
ARGS ?=

export TORVANE_JOBS := $(JOBS)
export TORVANE_BUILD := $(BUILD)
export TORVANE_RELEASE_BUILD := $(RELEASE_BUILD)
export TORVANE_SANITIZE_BUILD := $(SANITIZE_BUILD)
export TORVANE_FUZZ_BUILD := $(FUZZ_BUILD)
export TORVANE_BENCH_BUILD := $(BENCH_BUILD)
export TORVANE_PACKAGE_BUILD := $(PACKAGE_BUILD)
export TORVANE_FUZZ_SECONDS := $(FUZZ_SECONDS)

COMMANDS := build test release sanitize fuzz bench bench-fetch bench-hostile package check-install \
    check-tables tables arm64 format clean

.PHONY: all deps run $(COMMANDS)

all: build

deps:
	./torvane deps $(SETS)

run:
	./torvane run $(ARGS)

$(COMMANDS):
	./torvane $@
