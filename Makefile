# The two everyday commands are `make run` and `make test`; both install what is
# missing first. Builds use two jobs: the machines here have two cores.
JOBS ?= 2
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
PACKAGE_BUILD ?= build-package
FUZZ_SECONDS ?= 60

.PHONY: all deps build test run bench bench-fetch fuzz sanitize package check-install format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	$(BUILD)/app/torvane-sample

# Tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DTORVANE_BENCH=OFF \
	    -DTORVANE_WERROR=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTORVANE_WERROR=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kanjicode_bench platform_bench idle_wait \
	    window_bench
	$(BENCH_BUILD)/bench/kanjicode_bench
	$(BENCH_BUILD)/bench/platform_bench
	$(BENCH_BUILD)/bench/idle_wait
	$(BENCH_BUILD)/bench/window_bench

# torvane-get beside curl on a 256 MiB page from a loopback server.
bench-fetch: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTORVANE_WERROR=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target torvane-get
	bench/fetch_vs_curl.sh $(BENCH_BUILD)

# A bounded libFuzzer run under ASan and UBSan; FUZZ_SECONDS sets its length.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_FUZZ=ON \
	    -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ -DTORVANE_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kanjicode_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/kanjicode_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    -print_final_stats=1 $(FUZZ_BUILD)/corpus fuzz/seeds

# The Debian package, in $(PACKAGE_BUILD). Installed under /usr, so that the library goes
# to the multiarch lib directory; dpkg-shlibdeps (dpkg-dev) and file work out the
# package's dependencies. Built with the hardening flags Debian packages get, from
# dpkg-buildflags (no -g: the programs are stripped anyway).
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags
package: deps
	@command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null || \
	    { echo "make package: needs dpkg-shlibdeps and file: apt-get install dpkg-dev file" >&2; \
	      exit 1; }
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DTORVANE_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
	    -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) --get CPPFLAGS) $$($(DEB_FLAGS) --get CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

# What an install of $(BUILD) gives its users: see scripts/check-install.
check-install: build
	scripts/check-install $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD)
