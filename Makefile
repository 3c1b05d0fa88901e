# The two set-up commands of the README: `make run` and `make test`.
# Each installs what is missing, fetches JUCE once, builds and then runs.

BUILD_DIR ?= build
JUCE_DIR  ?= $(CURDIR)/deps/juce
CMAKE_ARGS ?=

STANDALONE := $(BUILD_DIR)/Orvel_artefacts/Release/Standalone/Orvel

ICELAND_TTF := node_modules/@expo-google-fonts/iceland/400Regular/Iceland_400Regular.ttf

# The editor's CPU as users see it: the real standalone with JACK and a signal (not part of `make test`).
PREFIX ?= /usr/local

.PHONY: install uninstall package run test fuzz bench bench-gui bench-instances bench-jack bench-render build deps real-music juce assets configure install-plugins clean

# With a display: the standalone application. Without one: the offline renderer on its
# built-in demo signal, a picture and a report in build/demo/.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    mkdir -p $(BUILD_DIR)/demo && \
	    $(BUILD_DIR)/orvel-render --demo --force --png $(BUILD_DIR)/demo/orvel-demo.png \
	        --json $(BUILD_DIR)/demo/orvel-demo.json --window 5000 && \
	    echo && echo "make run: no display here, so orvel-render drew its demo signal:" && \
	    echo "  picture: $(BUILD_DIR)/demo/orvel-demo.png" && \
	    echo "  report:  $(BUILD_DIR)/demo/orvel-demo.json (the table above)" && \
	    echo "To start the application itself under a virtual X server: xvfb-run -a $(STANDALONE)"; \
	else \
	    $(STANDALONE); \
	fi

test: deps real-music juce assets configure
	cmake --build $(BUILD_DIR)
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -LE fuzz

# The fuzz targets, a minute each (not part of `make test`: the sanitised build takes a while).
fuzz: deps juce assets configure
	cd $(BUILD_DIR) && ctest --output-on-failure -L fuzz

bench: deps real-music juce assets configure
	cmake --build $(BUILD_DIR) --target orvel_bench orvel_editor_bench orvel_findings_bench orvel_spectrum_bench
	$(BUILD_DIR)/bench/orvel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
	    --benchmark_report_aggregates_only=true --benchmark_min_time=0.1
	$(BUILD_DIR)/bench/orvel_editor_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD_DIR)/bench/orvel_findings_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	$(BUILD_DIR)/bench/orvel_spectrum_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

bench-gui: deps juce assets configure
	scripts/bench-gui.sh

# 16 and 60 instances of the LV2 in jalv on a private JACK server for 60 s: xruns and CPU.
bench-jack: juce assets configure
	@scripts/install-deps.sh jalv
	scripts/bench-jack.sh

# 64 instances in one process for 60 s of audio in real time: the message thread's share, no meter behind.
bench-instances: deps juce assets configure
	cmake --build $(BUILD_DIR) --target orvel_many_instances
	$(BUILD_DIR)/bench/orvel_many_instances 64 60

# orvel-render on long files and a batch: real-time factor and peak memory (not part of `make test`).
bench-render: build
	cmake --build $(BUILD_DIR) --target render_bench_audio
	scripts/bench-render.sh

build: deps juce assets configure
	cmake --build $(BUILD_DIR) --target Orvel_Standalone Orvel_VST3 Orvel_LV2 orvel-render

deps:
	@scripts/install-deps.sh

# The real music the findings are tested and benchmarked on (the tests skip without it).
real-music:
	@scripts/install-deps.sh --real-music

juce:
	@scripts/fetch-juce.sh

# The embedded typeface, pinned in package-lock.json.
assets: $(ICELAND_TTF)

$(ICELAND_TTF): package.json package-lock.json
	npm ci --ignore-scripts --no-audit --no-fund
	@touch $@

# Configures once; again when the font arrived after the first configure. Without a fetched
# JUCE tree (no Debian archive configured) CMake finds or downloads JUCE itself.
configure:
	@if [ ! -f $(BUILD_DIR)/.configured ] || [ $(ICELAND_TTF) -nt $(BUILD_DIR)/.configured ]; then \
	    juce_dir=""; [ -f $(JUCE_DIR)/CMakeLists.txt ] && juce_dir="-DORVEL_JUCE_DIR=$(JUCE_DIR)"; \
	    cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
	        $$juce_dir $(CMAKE_ARGS) && touch $(BUILD_DIR)/.configured; \
	fi

# A system install (PREFIX, default /usr/local; DESTDIR honoured), through CMake's install rules.
install: build
	cmake --build $(BUILD_DIR) --target orvel_install_files
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

uninstall:
	DESTDIR="$(DESTDIR)" scripts/uninstall.sh $(BUILD_DIR) $(PREFIX)

# The Debian package build/orvel_<version>_amd64.deb (install it with apt install ./build/orvel_*.deb).
package: build
	cmake --build $(BUILD_DIR) --target orvel_install_files
	scripts/make-deb.sh $(BUILD_DIR)

install-plugins: build
	mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	cp -r $(BUILD_DIR)/Orvel_artefacts/Release/VST3/Orvel.vst3 $(HOME)/.vst3/
	cp -r $(BUILD_DIR)/Orvel_artefacts/Release/LV2/Orvel.lv2 $(HOME)/.lv2/

clean:
	rm -rf $(BUILD_DIR)
