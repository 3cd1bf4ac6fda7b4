# Entry points for people and CI. Every target first installs the Debian packages it needs that are
# missing (scripts/setup-deps asks apt, and so root and the network, only then).
#   make test    install dependencies, build everything from scratch, run the whole suite
#   make run     install dependencies, build the launcher alone, start it
#   make check   incremental build and test, for day-to-day work
#   make bench NAME=download   run one benchmark (bash bench/run lists them)
#   make demo    install, build a launcher pointed at a local release server (and the server
#                alone besides) with a signing key made for the demo, and run both: the first run
#                downloads everything, later runs find nothing to do (make demo-reset)
#   make format  apply .clang-format to every C++ file (clang-format-19, installed by make lint)
#   make lint    clang-tidy over the launcher's own code (installs clang-tidy-19 first)
#   make package install dependencies, build, write the Debian package into $(BUILD)
# Builds are described once, in CMakePresets.json; PRESET picks one (release, asan, tsan, bench).

PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_PORT ?= 47443
DEMO_HOST := 127.0.0.1:$(DEMO_PORT)

.PHONY: deps configure build test run check bench demo demo-reset format lint clean package

deps:
	bash scripts/setup-deps

configure:
	cmake --preset $(PRESET) $(CMAKE_FLAGS)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: deps
	rm -rf $(BUILD)
	$(MAKE) --no-print-directory build
	ctest --preset $(PRESET) -j $(JOBS)

check: build
	ctest --preset $(PRESET) -j $(JOBS)

# The launcher alone: the tests and benchmarks are not needed to open the window.
run: deps configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target quillmar-launcher
	$(BUILD)/launcher/quillmar-launcher

package: deps build
	cmake --build --preset $(PRESET) -j $(JOBS) --target quillmar_package_files
	cd $(BUILD) && cpack -G DEB

bench: deps
	bash bench/run $(NAME)

# The demo signs its releases with a key of its own, made once at the first build, so the demo
# launcher shows the whole path: version.json.sig checked against the key built into it.
DEMO_KEY := build/demo/demo-key/manifest.pem
DEMO_PUBLIC_KEY := build/demo/demo-key/manifest.pub.pem

demo: deps
	mkdir -p $(dir $(DEMO_KEY))
	test -f $(DEMO_KEY) || (umask 077 && openssl genpkey -algorithm ed25519 -out $(DEMO_KEY))
	openssl pkey -in $(DEMO_KEY) -pubout -out $(DEMO_PUBLIC_KEY)
	cmake --preset demo -DQUILLMAR_DOWNLOAD_HOST=$(DEMO_HOST) -DQUILLMAR_MANIFEST_HOST=$(DEMO_HOST) \
	  -DQUILLMAR_ADOPTIUM_API_HOST=$(DEMO_HOST) -DQUILLMAR_MANIFEST_KEYS=$(DEMO_PUBLIC_KEY) $(CMAKE_FLAGS)
	cmake --build --preset demo -j $(JOBS) --target quillmar-launcher release-server
	bash tools/run-demo build/demo $(DEMO_PORT)

demo-reset:
	rm -rf build/demo/demo-run/home

format:
	bash scripts/setup-deps --lint
	git ls-files '*.cpp' '*.hpp' | xargs clang-format-19 -i

lint:
	bash scripts/setup-deps --lint
	cmake --preset release $(CMAKE_FLAGS)
	bash scripts/lint build/release

clean:
	rm -rf build
