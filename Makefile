# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps web native build run test bench fuzz format clean

all: build

deps:
	@scripts/install-deps.sh

web: deps
	@if [ -f web/package.json ]; then cd web && npm run --silent build; fi

native: web
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: native

run: build
	@COORDINATOR="$(COORDINATOR)" scripts/run.sh $(BUILD)

test: build
	@scripts/run-tests.sh $(BUILD)

bench: build
	@scripts/run-bench.sh $(BUILD)

fuzz: deps
	@scripts/run-fuzz.sh

format: deps
	@git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 clang-format -i
	@cd web && npm run --silent format

clean:
	rm -rf $(BUILD) web/dist
