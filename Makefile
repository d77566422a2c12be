# The two commands: `make run` builds and runs the system, `make test` builds and passes the tests.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD := build

.PHONY: run test bench build fuzz bootstrap clean format

bootstrap:
	@scripts/bootstrap

$(BUILD)/run/build.ninja: | bootstrap
	cmake -S . -B $(BUILD)/run $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_TESTS=OFF

build: bootstrap $(BUILD)/run/build.ninja
	cmake --build $(BUILD)/run -j $(JOBS)

run: build
	scripts/run $(BUILD)/run

test: bootstrap
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON -DQUOR_APP=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && ctest --output-on-failure --no-tests=ignore -j $(JOBS)
	cd $(BUILD)/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

bench: bootstrap
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON -DQUOR_TESTS=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)
	scripts/bench $(BUILD)/bench

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
