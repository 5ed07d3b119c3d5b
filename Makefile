# The kit's commands. Every target installs missing dependencies first (scripts/install-deps).
SHELL := /bin/bash
ROOT := $(CURDIR)
B := $(ROOT)/build
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
FUZZ_SECONDS ?= 60

PREFIX ?= /usr/local

.PHONY: all deps host check win win64 test size demo bench fuzz fuzz-build install clean

all: host win win64

deps:
	@scripts/install-deps

# The tool users run: optimised, no sanitizers, no tests.
host: deps
	@cmake -S . -B $(B)/host $(GEN) -DCMAKE_BUILD_TYPE=Release -DKIT_SANITIZE=OFF -DKIT_TESTS=OFF >/dev/null
	@cmake --build $(B)/host -j $(JOBS)

# The host tests, with AddressSanitizer and UndefinedBehaviorSanitizer (and their own mkinstall).
check: deps
	@cmake -S . -B $(B)/check $(GEN) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(B)/check -j $(JOBS)

# The Windows programs for i686 (x86 packages, PE32) and for x86-64 (x64 packages, PE32+).
win: deps
	@cmake -S . -B $(B)/win $(GEN) \
	    -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(B)/win -j $(JOBS)

win64: deps
	@cmake -S . -B $(B)/win64 $(GEN) \
	    -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(B)/win64 -j $(JOBS)

# One CTest run over every tree and the fuzz smoke, so the run ends with a single summary. The Wine
# suites of an architecture this host cannot run (or that KIT_WINE_ARCHES leaves out) show as skipped.
test: all check fuzz-build
	@printf 'subdirs("check" "win" "win64" "fuzz/tests/fuzz")\n' > $(B)/CTestTestfile.cmake
	@scripts/size-report $(B)/win/bin $(B)/win64/bin
	@echo "test: Wine suites run here for: $$(scripts/wine-arches)"
	@cd $(B) && ctest --output-on-failure -j $(JOBS) --timeout 900; status=$$?; \
	  for arch in x86 x64; do $(ROOT)/scripts/wine-arches check $$arch | sed 's/^/test: /'; done; \
	  exit $$status

size: win win64
	@scripts/size-report $(B)/win/bin $(B)/win64/bin

demo: all
	@scripts/demo

# The decoders on x86-64, then the same run built for i686 (-m32, the stub's architecture) against
# Debian's i386 zlib, libdeflate and liblzma where the host runs 32-bit code (the i686 run reuses
# the x86-64 run's compressed corpora); then the race of whole packages against NSIS under Wine for
# each architecture the host runs (not while a test run uses the Wine prefixes).
I386 := /usr/lib/i386-linux-gnu
bench: all
	@cmake -S . -B $(B)/bench $(GEN) \
	    -DCMAKE_BUILD_TYPE=Release -DKIT_SANITIZE=OFF -DKIT_BENCH=ON >/dev/null
	@cmake --build $(B)/bench -j $(JOBS) --target kit_bench
	@$(B)/bench/bin/kit_bench
	@if scripts/wine-arches list | grep -qw x86; then \
	  cmake -S . -B $(B)/bench32 $(GEN) -DCMAKE_BUILD_TYPE=Release -DKIT_SANITIZE=OFF \
	    -DKIT_TESTS=OFF -DKIT_BENCH=ON -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_SKIP_RPATH=ON \
	    -DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY=$(I386)/libz.so.1 \
	    -DKIT_LIBDEFLATE=$(I386)/libdeflate.so.0 -DLIBDEFLATE_LIBRARY=$(I386)/libdeflate.so.0 \
	    -DKIT_LIBLZMA=$(I386)/liblzma.so.5 >/dev/null && \
	  cmake --build $(B)/bench32 -j $(JOBS) --target kit_bench && \
	  ln -sf $(B)/bench/bin/kit_bench.corpus.gz $(B)/bench32/bin/kit_bench.corpus.gz && \
	  ln -sf $(B)/bench/bin/kit_bench.corpus.xz $(B)/bench32/bin/kit_bench.corpus.xz && \
	  $(B)/bench32/bin/kit_bench; \
	else echo "bench: no i686 run, this host does not run 32-bit code"; fi
	@KIT_BUILD_ROOT=$(B) python3 bench/sizes.py
	@scripts/bench-race

# The libFuzzer targets only (clang tree); make test runs a few seconds of each.
fuzz-build: deps
	@cmake -S . -B $(B)/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIT_SANITIZE=OFF -DKIT_FUZZ=ON >/dev/null
	@cmake --build $(B)/fuzz -j $(JOBS) --target kit_fuzzers

fuzz: fuzz-build
	@scripts/run-fuzz $(B)/fuzz/fuzz $(FUZZ_SECONDS)

# mkinstall in PREFIX/bin with the stubs and setups it packs: x86 beside it, x64 in bin/x64.
install: all
	@cmake --install $(B)/host --prefix $(PREFIX)

clean:
	rm -rf $(B)
