# Thin wrapper over CMake: one command per job.
#   make deps           check the Debian packages of deps/debian-packages.txt; install the
#                       missing ones as root, else print the command (make test: deps-test)
#   make match          build, then a short local match of the client against itself
#   make test           build from nothing and run every test (Release)
#   make test-sanitize  the same under address and undefined-behaviour sanitizers
#   make test-tsan      the threaded searches and a threaded match under the thread sanitizer
#   make bench          the benchmarks, with the speed-of-light yardstick in the same run
#   make train          self-play games, then the strong engine's trained weights from them
#                       (breakthrough/weights.txt; RECORDS=FILE trains on FILE's records)
#   make package        a Debian package of the Release programs, in build/release
#   make format         rewrites every tracked C and C++ source in the project's format
#   make format-check   fails on any tracked source out of that format (CI runs it)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
RELEASE := build/release
SANITIZE := build/sanitize
TSAN := build/tsan
# What test-tsan builds and runs: the suite of the threaded searches and the match script,
# with the programs it starts.
TSAN_TARGETS := algorithms_SolverMCTS_threads_test vodovorev bt-referee
TSAN_TESTS := ^(SolverMCTSThreads\.|tsan_threaded_match$$)
GAMES ?= 2

.PHONY: all deps deps-test build build-sanitize build-tsan match test test-sanitize test-tsan \
  bench train package format format-check clean

all: build

deps:
	@deps/check.sh build

deps-test: deps
	@deps/check.sh test

build: deps
	cmake -S . -B $(RELEASE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

build-sanitize: deps
	cmake -S . -B $(SANITIZE) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
	  -DBUILD_BENCHMARKS=OFF
	cmake --build $(SANITIZE) -j $(JOBS)

build-tsan: deps-test
	cmake -S . -B $(TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSAN=ON \
	  -DBUILD_BENCHMARKS=OFF -DBUILD_MANPAGES=OFF
	cmake --build $(TSAN) -j $(JOBS) --target $(TSAN_TARGETS)

# The board of the game is drawn live only when the output is a terminal. The match runs in
# the build directory, where the engines write their node logs; match.html is its report.
# Each run is a new match: the results and the report of the last one are replaced.
match: build
	@if [ -t 1 ]; then show=--show; else show=; fi; set -x; cd $(RELEASE) && \
	rm -f match.jsonl match.html && \
	./bt-referee --games $(GAMES) $$show \
	  --engine name=Vodovorev-A cmd="./vodovorev {name}" \
	  --engine name=Vodovorev-B cmd="./vodovorev {name}" \
	  --results match.jsonl --stderr-dir match-logs --report match.html

# The solver searches of several threads on one tree: with every core of the machine busy, one
# of them now and then fails to prove a small game within its budget (about 1 run in 40 that
# way, never seen on an idle machine). They get up to three tries, every other test one.
THREADED_TESTS := ^(SolverMCTSThreads|SolverSearch)\.
CTEST_ALL = ctest --output-on-failure -j $(JOBS) -E '$(THREADED_TESTS)' && \
  ctest --output-on-failure -j $(JOBS) --repeat until-pass:3 -R '$(THREADED_TESTS)'

test: deps-test build
	cd $(RELEASE) && $(CTEST_ALL)

test-sanitize: deps-test build-sanitize
	cd $(SANITIZE) && export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 && \
	  $(CTEST_ALL)

# halt_on_error: the first report ends its process, which fails the test it runs in.
test-tsan: build-tsan
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) -R '$(TSAN_TESTS)'

bench: build
	bench/compare.sh $(RELEASE)

train: deps-test build
	RECORDS="$(RECORDS)" GENERATIONS="$(GENERATIONS)" tools/train/make_train.sh $(RELEASE) .
	cmake --build $(RELEASE) -j $(JOBS)

package: build
	cd $(RELEASE) && cpack -G DEB

SOURCES = git ls-files -z '*.c' '*.cpp' '*.h'

format:
	$(SOURCES) | xargs -0 clang-format -i

format-check: deps-test
	$(SOURCES) | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf build
