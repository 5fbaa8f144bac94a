# MORVIN: `make` sets up this machine, builds both plug-in modules and installs them into
# ~/.vst3 and ~/.clap; `make test` builds everything with framework assertions on and runs
# every test. Both run scripts/bootstrap.sh first (it installs only what is missing).

JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test
CMAKE_FLAGS ?=

.PHONY: all bootstrap release install test dsp-test picture clean

all: install

bootstrap:
	bash scripts/bootstrap.sh

release: bootstrap
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DMORVIN_TESTS=OFF -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) --parallel $(JOBS)

install: release
	cmake --build $(RELEASE_DIR) --target install-plugins

test: bootstrap
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) --parallel $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure --parallel $(JOBS)

# The framework-free blocks alone: seconds to build, for quick work on the DSP.
dsp-test:
	cmake -S . -B build/dsp -DMORVIN_DSP_ONLY=ON -DMORVIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build/dsp --parallel $(JOBS)
	cd build/dsp && ctest --output-on-failure --parallel $(JOBS)

# The product's picture in the README (docs/morvin.png): the editor as the project's own snapshot
# program draws it (the "product" sheet, at twice the size for sharp screens).
picture: bootstrap
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIN_ASSERTIONS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) --target morvin_snapshot --parallel $(JOBS)
	tests/support/isolated.sh $(TEST_DIR)/tests/ui/morvin_snapshot $(abspath $(TEST_DIR))/picture product
	mkdir -p docs
	cp $(TEST_DIR)/picture/product@2x.png docs/morvin.png

clean:
	rm -rf build
