# `make demo` and `make test` each do their own set-up on a fresh machine.
VENV ?= .venv
PY := $(VENV)/bin/python

.PHONY: demo test test-fast setup sanitize tsan clean

setup:
	tools/bootstrap.sh $(VENV)

test: setup
	tools/with_display.sh $(PY) -m pytest $(PYTEST_ARGS)

# The developer's loop: the suite without the packaging, browser and leak
# tests (pytest markers), which take most of its time. CI runs `make test`.
FAST_MARKERS := not packaging and not browser and not leaks
test-fast: setup
	tools/with_display.sh $(PY) -m pytest -m "$(FAST_MARKERS)" $(PYTEST_ARGS)

demo: setup
	tools/with_display.sh $(PY) -m sandbox.demo $(DEMO_ARGS)

# The whole suite against modules built with the address and undefined-
# behaviour sanitizers, in an environment of its own; any finding fails the
# run. The interpreter is not built with them, so their runtime is preloaded
# (with the C++ library, whose exception throwing it intercepts);
# Python's allocator is bypassed so that every object's memory is checked.
# Leak detection is off: the interpreter keeps much of what it allocated
# until the process ends, by design, which the checker would report as
# leaks (references the modules leak are found by the suite's own leak tests).
# The packaging tests are left out: they build and freeze release wheels,
# which the preloaded runtime would only slow down, and check no memory.
# A finding ends the process at once, before pytest could show what it
# captured, so the suite's own output is captured at the Python level only
# (--capture=sys): the sanitizer's report goes straight to the log. The
# modules are installed unstripped, so that reports name their frames.
SANITIZE_VENV ?= .venv-sanitize
SANITIZE_ENV := PYTHONMALLOC=malloc \
	ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=86:check_initialization_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87

sanitize:
	SKBUILD_CMAKE_DEFINE="TZ_SANITIZE=ON" SKBUILD_INSTALL_STRIP=false tools/bootstrap.sh $(SANITIZE_VENV)
	tools/with_display.sh env LD_PRELOAD="$$(c++ -print-file-name=libasan.so) $$(c++ -print-file-name=libstdc++.so)" \
		$(SANITIZE_ENV) \
		$(SANITIZE_VENV)/bin/python -m pytest --capture=sys --ignore=tests/packaging $(PYTEST_ARGS)

# A threaded stress of the analysis package (tools/thread_stress.py: solves,
# rankings and estimates from several threads, with cancellations,
# interrupts, reseeding and signal handlers that solve) against modules
# built with ThreadSanitizer, in an environment of its own; a race found
# fails the run. The interpreter is not built with it, so its runtime is
# preloaded.
TSAN_VENV ?= .venv-tsan
TSAN_SECONDS ?= 60

tsan:
	CXXFLAGS="-fsanitize=thread -g -fno-omit-frame-pointer" LDFLAGS="-fsanitize=thread" SKBUILD_INSTALL_STRIP=false \
		tools/bootstrap.sh $(TSAN_VENV)
	env LD_PRELOAD="$$(c++ -print-file-name=libtsan.so)" TSAN_OPTIONS=halt_on_error=0:exitcode=66 \
		$(TSAN_VENV)/bin/python tools/thread_stress.py $(TSAN_SECONDS)

clean:
	rm -rf build $(VENV) $(SANITIZE_VENV) $(TSAN_VENV)
