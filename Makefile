# make run    build, then start the program (on a private Xvfb with a
#             screenshot in build/dudezadez.png when there is no display)
# make test   build, then run every test
# make build  install what is missing, configure when needed, build
# make clean  remove the build folder

BUILD_DIR  := build
BUILD_TYPE := RelWithDebInfo
JOBS       := $(shell nproc)

MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test clean

all: build

deps:
	bash tools/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	bash tools/run-on-xvfb.sh $(BUILD_DIR)/dudezadez $(BUILD_DIR)/dudezadez.png

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j2 --timeout 300

clean:
	rm -rf $(BUILD_DIR)
