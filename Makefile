# `make demo` and `make test` each do their own set-up on a fresh machine.
VENV ?= .venv
PY := $(VENV)/bin/python

.PHONY: demo test setup clean

setup:
	tools/bootstrap.sh $(VENV)

test: setup
	tools/with_display.sh $(PY) -m pytest $(PYTEST_ARGS)

demo: setup
	tools/with_display.sh $(PY) -m sandbox.demo $(DEMO_ARGS)

clean:
	rm -rf build $(VENV)
