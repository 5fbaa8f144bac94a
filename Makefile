# MORVIN: `make` sets up this machine, builds both plug-in modules and installs them into
# ~/.vst3 and ~/.clap; `make test` builds everything with framework assertions on and runs
# every test, the default tier, then the soak tier (ctest label "soak"), then the audio path,
# the state and the built modules again under the sanitizers (`make sanitizer-test` does that
# part alone). `make check` builds the same and runs the default tier only, `make soak` the soak
# tier only. All of them run scripts/bootstrap.sh first (it installs only what is missing). The
# benchmarks and module loaders (bench/) are built only when asked for:
# `make test CMAKE_FLAGS=-DMORVIN_BENCHMARKS=ON`.

JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test
ASAN_DIR ?= build/asan
TSAN_DIR ?= build/tsan
CMAKE_FLAGS ?=

# Window tests run side by side, each on a virtual X server of its own: ctest hands the servers
# out as the build folder's test-resources.json lists them (cmake/MorvinTesting.cmake).
CTEST = ctest --resource-spec-file test-resources.json

# How a build folder is configured. A new folder is made for Ninja (scripts/bootstrap.sh installs
# it), which starts a library's sources without waiting for the libraries it links; a folder made
# earlier keeps the generator it was made with. Configuring a folder builds the framework's helper
# tool (juceaide) in a build of its own: CMAKE_BUILD_PARALLEL_LEVEL gives that build JOBS jobs too
# (under Make it would compile its framework modules one at a time).
configure = CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

# The build folders share the compiler cache (scripts/bootstrap.sh installs ccache): paths are
# taken relative to the checkout and a folder's own path is left out of the key, so the files
# compiled alike in several folders (the framework, compiled without instrumentation in build/asan
# too, and its helper tool in every folder) are compiled once. (Debug information in a file taken from
# the cache names the folder it was first compiled in.)
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

# A sanitizer's first report ends the test that raised it, and fails it.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
                UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
                TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1

.PHONY: all bootstrap release install test check soak test-build sanitizer-test dsp-test picture format clean

all: install

bootstrap:
	bash scripts/bootstrap.sh

release: bootstrap
	$(call configure,$(RELEASE_DIR)) -DCMAKE_BUILD_TYPE=Release -DMORVIN_TESTS=OFF -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) --parallel $(JOBS)

install: release
	cmake --build $(RELEASE_DIR) --target install-plugins

test: test-build
	cd $(TEST_DIR) && $(CTEST) --output-on-failure --parallel $(JOBS) --label-exclude soak
	cd $(TEST_DIR) && $(CTEST) --output-on-failure --parallel $(JOBS) --label-regex soak
	$(MAKE) --no-print-directory sanitizer-test

# The fast default tier alone (everything but the soak tier), and the soak tier alone: minutes of
# audio, sweeps over every mode or preset, hostile inputs of many megabytes, the editor opened
# fifty times, the real update deadline.
check: test-build
	cd $(TEST_DIR) && $(CTEST) --output-on-failure --parallel $(JOBS) --label-exclude soak

soak: test-build
	cd $(TEST_DIR) && $(CTEST) --output-on-failure --parallel $(JOBS) --label-regex soak

test-build: bootstrap
	$(call configure,$(TEST_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) --parallel $(JOBS)

# The engine, the processor, the state and the host-level tests (the built modules loaded and
# run as hosts do) with AddressSanitizer and UndefinedBehaviorSanitizer, and the platform's
# threaded test with ThreadSanitizer, each in a build folder of its own that builds only what
# those tests need (tests/CMakeLists.txt lists them).
sanitizer-test:
	$(call configure,$(ASAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON -DMORVIN_SANITIZERS=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) --target morvin_sanitizer_tests --parallel $(JOBS)
	cd $(ASAN_DIR) && $(SANITIZER_ENV) $(CTEST) -L sanitizer --output-on-failure --parallel $(JOBS)
	$(call configure,$(TSAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON -DMORVIN_THREAD_SANITIZER=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) --target morvin_sanitizer_tests --parallel $(JOBS)
	cd $(TSAN_DIR) && $(SANITIZER_ENV) $(CTEST) -L sanitizer --output-on-failure --parallel $(JOBS)

# The framework-free blocks alone: seconds to build, for quick work on the DSP.
dsp-test:
	$(call configure,build/dsp) -DMORVIN_DSP_ONLY=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build/dsp --parallel $(JOBS)
	cd build/dsp && ctest --output-on-failure --parallel $(JOBS)

# The product's picture in the README (docs/morvin.png): the editor as the project's own snapshot
# program draws it (the "product" sheet, at twice the size for sharp screens).
picture: bootstrap
	$(call configure,$(TEST_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) --target morvin_snapshot --parallel $(JOBS)
	$(TEST_DIR)/tests/support/morvin_isolated $(TEST_DIR)/tests/ui/morvin_snapshot $(abspath $(TEST_DIR))/picture product
	mkdir -p docs
	cp $(TEST_DIR)/picture/product@2x.png docs/morvin.png

# MORVIN's own C++ sources laid out as .clang-format says (never the third-party sources in .deps).
FORMAT_DIRS = engine services state ui views resources plugin tools tests bench
CLANG_FORMAT ?= clang-format

format:
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 || { echo "make format needs clang-format: install Debian's clang-format package (sudo apt-get install clang-format)." >&2; exit 1; }
	git ls-files -z $(foreach d,$(FORMAT_DIRS),'$(d)/*.h' '$(d)/*.cpp') | xargs -0 -r $(CLANG_FORMAT) -i --style=file

clean:
	rm -rf build
