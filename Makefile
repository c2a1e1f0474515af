# The two set-up commands: `make test` and `make demo`. Each installs what is missing first.
# `make fuzz FUZZ_SECONDS=600` runs the fuzz targets for that many seconds in all (clang).
BUILD   ?= build
JOBS    ?= $(shell nproc)
# More configuration, for example the sanitizer build:
#   make test BUILD=build-san CMAKE_FLAGS=-DENABLE_SANITIZERS=ON
CMAKE_FLAGS ?=
PACKAGES = cmake g++ make libgtest-dev googletest libbenchmark-dev \
           libhdf4-alt-dev libhdfeos-dev libgctp-dev liberfa-dev zlib1g-dev libjpeg-dev \
           hdf4-tools python3-hdf4 python3-numpy python3-scipy python3-ephem python3-pyproj \
           libeccodes-tools gdal-bin gfortran time liblapack-dev libblas-dev \
           clang libclang-rt-14-dev

# The fuzz targets (tests/fuzz): their own build tree, the wall-clock budget of `make fuzz`,
# the targets run at a time, and the seconds of each target in the smoke run of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= $(JOBS)
FUZZ_SMOKE   ?= 3

.PHONY: all deps build test demo bench clean fuzz fuzz-build fuzz-smoke tsan

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 1200
	$(MAKE) tsan
	$(MAKE) fuzz-smoke

# ThreadSanitizer, in a build tree of its own: the tests of the code that runs on several
# threads (target tsan_tests) and the level-1A program on one short granule of each instrument
# group with one thread and with four (test threads_same_products, on a granule of BUILD's
# making). Any report of the sanitizer fails its test.
TSAN_BUILD ?= build-tsan
tsan: build
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DENABLE_TSAN=ON \
	  -DSOUNDER_SYNTH_BUILD=$(abspath $(BUILD)) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_tests unpacka
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest -j $(JOBS) --output-on-failure --timeout 1200 -R '^tsan[.]|^threads_same_products$$'

fuzz-build: deps
	@command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed"; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DSOUNDER_FUZZ=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_BUILD) --total $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)

# Every fuzz target for a few seconds; skipped with a message where clang is absent.
fuzz-smoke:
	@if command -v clang++ >/dev/null; then \
	  $(MAKE) fuzz-build && tests/fuzz/run.sh $(FUZZ_BUILD) --each $(FUZZ_SMOKE) --jobs $(FUZZ_JOBS); \
	else \
	  echo "fuzz smoke run skipped: clang++ is not installed"; \
	fi

demo: build
	tools/demo.sh $(BUILD) out

bench: build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) out
