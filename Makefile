# The two commands of the README: `make demo` (the main job) and `make test`.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 5
BUILD_ASAN := build/asan
BUILD_FUZZ := build/fuzz
BUILD_REL  := build/release
BUILD_O3   := build/release-o3

.PHONY: all build test unit optimised fuzz demo deps clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_REL) -j $(JOBS)

test: deps unit optimised fuzz

unit:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZRT_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS) --timeout 600 || { ../../scripts/failed-tests.sh . ; exit 1; }

# The Release tree (-O3) is built, not run: its warnings are the optimiser's own.
optimised:
	cmake -S . -B $(BUILD_O3) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_O3) -j $(JOBS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZRT_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers.sh $(BUILD_FUZZ)/fuzz $(FUZZ_SECONDS)

demo: build
	@scripts/demo.sh $(BUILD_REL)

clean:
	rm -rf build
