# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DWIMBLER_WERROR=ON
endif

.PHONY: all deps configure build benchmarks run test unit e2e bench fuzz fuzz-build fuzz-smoke clean screenshots soak demo

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every benchmark program compiled (not run), so that a change that breaks one fails the tests.
BENCH_TARGETS = $$(cmake --build $(BUILD) --target help | sed -n 's/^\(bench_[a-z0-9_]*\):.*/\1/p')
benchmarks: configure
	@targets="$(BENCH_TARGETS)"; echo "building the benchmarks:" $$targets; cmake --build $(BUILD) -j $(JOBS) --target $$targets

run: build
	@./$(BUILD)/wimbler

test: build benchmarks fuzz-smoke
	@# A test that fails is run once more: the end-to-end tests drive real browsers and a real web view
	@# on a shared machine, where a media event can come late; a second failure fails the run.
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

e2e: build
	@ctest --test-dir $(BUILD) --output-on-failure -L e2e

# The program on a virtual desktop (Xvfb, compositor, window manager), a screenshot in $(BUILD)/demo every 5 s.
demo: build
	@/usr/bin/python3 scripts/demo.py --program $(BUILD)/wimbler --out $(BUILD)/demo

# The settings window's tabs and the quit window, from the real program on a virtual desktop.
screenshots: build
	@WIMBLER_BIN=$(BUILD)/wimbler PYTHONPATH=tests/e2e /usr/bin/python3 tests/e2e/screenshots.py $(BUILD)/screenshots

bench: build benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done
	@echo "== bench/pet_sleep.py"; /usr/bin/python3 bench/pet_sleep.py $(BUILD)/wimbler
	@echo "== bench/pet_start.py"; /usr/bin/python3 bench/pet_start.py $(BUILD)/wimbler
	@echo "== bench/pet_wake.py"; /usr/bin/python3 bench/pet_wake.py $(BUILD)/wimbler
	@echo "== bench/pet_rest.py"; /usr/bin/python3 bench/pet_rest.py $(BUILD)/wimbler

# The fuzz targets (clang, libFuzzer, the sanitizers) in $(BUILD)-fuzz. `make fuzz` runs each for 60 s;
# `make test` runs each for a few seconds on its seed corpus, so that one that no longer builds or runs
# fails the tests.
FUZZ_TARGETS = fuzz_settings_reader fuzz_url_host fuzz_bridge_message fuzz_command_args
fuzz-build: deps
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DWIMBLER_FUZZ=ON -DWIMBLER_TESTS=OFF -DWIMBLER_LINUX=OFF >/dev/null
	@echo "building the fuzz targets:" $(FUZZ_TARGETS); cmake --build $(BUILD)-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	@scripts/run-fuzz.sh $(BUILD)-fuzz

fuzz-smoke: fuzz-build
	@FUZZ_SECONDS=3 scripts/run-fuzz.sh $(BUILD)-fuzz

# The real program killed with SIGKILL while it saves its settings, ROUNDS times (SEED= repeats a run).
ROUNDS ?= 1000
soak: build
	@WIMBLER_BIN=$(BUILD)/wimbler PYTHONPATH=tests/e2e /usr/bin/python3 tests/e2e/soak.py --rounds $(ROUNDS) \
	  $(if $(SEED),--seed $(SEED))

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz

# The pets' clips, masks, sounds and icons, drawn by tools/petgen (clips encoded by ffmpeg).
PETGEN = $(BUILD)/tools/petgen/petgen
.PHONY: assets sheets

assets: configure
	@cmake --build $(BUILD) -j $(JOBS) --target petgen
	@nice $(PETGEN) assets --root .

# A contact sheet per clip under $(BUILD)/sheets, to look at (not committed).
sheets: configure
	@cmake --build $(BUILD) -j $(JOBS) --target petgen
	@$(PETGEN) sheets --out $(BUILD)/sheets
