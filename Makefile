# The two commands: `make run` builds and runs the system, `make test` builds and passes the tests.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD := build

# The shipped build. `make run` builds its programs and `make test` runs every test on the same
# tree, so what a user runs is what the tests passed on. Clang: gcc 12 miscompiles some of the
# app's coroutines (a double free on every live start), which no test of the clang tree saw.
SHIPPED_CC := clang
SHIPPED_CXX := clang++
OTHER_CC := gcc
OTHER_CXX := g++
COMPILERS = -DCMAKE_C_COMPILER=$(1) -DCMAKE_CXX_COMPILER=$(2)
# Warnings stop the trees built here, so they are mended at once; a user's own build only warns.
CI := -DQUOR_WERROR=ON
SHIPPED := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TESTS=ON -DQUOR_BENCH=ON $(CI) \
  $(call COMPILERS,$(SHIPPED_CC),$(SHIPPED_CXX))
PROGRAMS := quor quord quor-holder quor-radozu
# The app runs Qt's own event loop, not GLib's: its tests run on the same one.
CTEST := QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: run test bench build bootstrap clean format test-sanitized test-shipped compile-check

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD)/run $(CMAKE_GEN) $(SHIPPED) >/dev/null
	cmake --build $(BUILD)/run -j $(JOBS) --target $(PROGRAMS)

run: build
	scripts/run $(BUILD)/run $(ARGS)

# Every test and the benchmarks' short runs on the `make run` tree itself, then the tests and
# the fuzz targets in a clang tree with AddressSanitizer and UBSan, then the configurations
# nobody runs but everyone may build: both compilers' Release trees with tests and benchmarks,
# and a tree without tests.
test: bootstrap
	$(MAKE) --no-print-directory test-shipped
	$(MAKE) --no-print-directory test-sanitized
	$(MAKE) --no-print-directory compile-check

test-sanitized: bootstrap
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON \
	  -DQUOR_FUZZ=ON $(CI) $(call COMPILERS,clang,clang++)
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && $(CTEST)

test-shipped: build
	cmake --build $(BUILD)/run -j $(JOBS)
	scripts/smoke $(BUILD)/run
	cd $(BUILD)/run && $(CTEST)

# The Release trees only have to compile: a packager builds Release, and -O3 is where gcc's and
# clang's optimisers find their warnings (false ones included, which are mended in the code).
# Release has no debug information, so the trees take little disk and cache. The tree without
# tests is the clang one's configuration, so its objects come from the cache.
RELEASE := -DCMAKE_BUILD_TYPE=Release $(CI)

compile-check: bootstrap
	@rm -rf $(BUILD)/check-other
	cmake -S . -B $(BUILD)/check-gcc $(CMAKE_GEN) $(RELEASE) -DQUOR_TESTS=ON -DQUOR_BENCH=ON \
	  $(call COMPILERS,$(OTHER_CC),$(OTHER_CXX)) >/dev/null
	cmake --build $(BUILD)/check-gcc -j $(JOBS)
	cmake -S . -B $(BUILD)/check-clang $(CMAKE_GEN) $(RELEASE) -DQUOR_TESTS=ON -DQUOR_BENCH=ON \
	  $(call COMPILERS,$(SHIPPED_CC),$(SHIPPED_CXX)) >/dev/null
	cmake --build $(BUILD)/check-clang -j $(JOBS)
	cmake -S . -B $(BUILD)/check-notests $(CMAKE_GEN) $(RELEASE) -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF \
	  $(call COMPILERS,$(SHIPPED_CC),$(SHIPPED_CXX)) >/dev/null
	cmake --build $(BUILD)/check-notests -j $(JOBS)
	@echo "compile-check: gcc and clang Release with tests and benchmarks, and a tree without tests, compile"

bench: bootstrap
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON \
	  -DQUOR_TESTS=OFF $(call COMPILERS,$(SHIPPED_CC),$(SHIPPED_CXX))
	cmake --build $(BUILD)/bench -j $(JOBS)
	scripts/bench $(BUILD)/bench

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
