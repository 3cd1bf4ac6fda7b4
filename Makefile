# Entry points for people and CI. Every target installs what it needs first.
#   make test   install dependencies, build from scratch, run the whole suite
#   make run    install dependencies, build, start the launcher
#   make check  incremental build and test, for day-to-day work
#   make bench NAME=download   run one benchmark (bench/run lists them)

BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run check bench clean

deps:
	bash scripts/setup-deps

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	rm -rf $(BUILD)
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: deps build
	$(BUILD)/launcher/quillmar-launcher

bench: deps build
	bash bench/run $(NAME)

clean:
	rm -rf build
