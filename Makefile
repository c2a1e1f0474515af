# The two set-up commands: `make test` and `make demo`. Each installs what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
# More configuration, for example the sanitizer build:
#   make test BUILD=build-san CMAKE_FLAGS=-DENABLE_SANITIZERS=ON
CMAKE_FLAGS ?=
PACKAGES = cmake g++ make libgtest-dev googletest libbenchmark-dev \
           libhdf4-alt-dev libhdfeos-dev libgctp-dev liberfa-dev zlib1g-dev libjpeg-dev \
           hdf4-tools python3-hdf4 python3-numpy python3-scipy python3-ephem python3-pyproj \
           libeccodes-tools gdal-bin gfortran time liblapack-dev libblas-dev

.PHONY: all deps build test demo bench clean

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

demo: build
	tools/demo.sh $(BUILD) out

bench: build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) out
