# make run    build, then start the program (on a private Xvfb with a
#             screenshot in build/dudezadez.png when there is no display)
# make test   build, then run every test
# make build  install what is missing, configure when needed, build
# make package  build, then the Debian package build/dudezadez_<version>_<arch>.deb
# make clean  remove the build folder

BUILD_DIR  := build
BUILD_TYPE := RelWithDebInfo
JOBS       := $(shell nproc)
# Extra settings for the first configuration, e.g. CMAKE_ARGS=-DDUDEZADEZ_WERROR=ON
CMAKE_ARGS ?=

MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test clean package

all: build

deps:
	bash tools/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	bash tools/run-on-xvfb.sh $(BUILD_DIR)/dudezadez $(BUILD_DIR)/dudezadez.png

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j2 --timeout 300

package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)

# make bench  build the benchmark programs in build-bench (DUDEZADEZ_BENCH=ON),
#             run them, and write the results table to build/bench.md
BENCH_DIR := build-bench

.PHONY: bench
bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DDUDEZADEZ_BENCH=ON
	cmake --build $(BENCH_DIR) -j$(JOBS) --target bench_programs
	bash bench/run-benchmarks.sh $(BENCH_DIR) $(BUILD_DIR)/bench.md
