# The two commands: `make run` builds and runs the system, `make test` builds and passes the tests.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD := build

.PHONY: run test bench build bootstrap clean format

bootstrap:
	@scripts/bootstrap

$(BUILD)/run/build.ninja: | bootstrap
	cmake -S . -B $(BUILD)/run $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TESTS=OFF \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++

build: bootstrap $(BUILD)/run/build.ninja
	cmake --build $(BUILD)/run -j $(JOBS)

run: build
	scripts/run $(BUILD)/run $(ARGS)

# One clang tree with the sanitizers for the tests and the fuzz targets, then the `make run`
# tree (gcc) and the README's commands run on it.
test: bootstrap
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON -DQUOR_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory build
	scripts/smoke $(BUILD)/run

bench: bootstrap
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON -DQUOR_TESTS=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)
	scripts/bench $(BUILD)/bench

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
