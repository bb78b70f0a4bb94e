#!/bin/sh
# Stands in for a system Python in tests. It runs the real python3, except:
#   FAKE_PYTHON_MINOR=10   version probes of the form "sys.version_info >= (3, N)" pass only
#                          for N up to this minor version;
#   "-m venv DIR"          builds a real environment without pip and puts the fake pip
#                          (fake_pip.py) in its place, reporting a dot every fifth of a
#                          second meanwhile.
real=python3
fakes=$(cd "$(dirname "$0")" && pwd)
if [ -n "$FAKE_PYTHON_MINOR" ] && [ "$1" = "-c" ]; then
    case "$2" in
    *"sys.version_info >= (3, "*)
        wanted=$(printf '%s' "$2" | sed -n 's/.*(3, \([0-9]*\)).*/\1/p')
        [ "$wanted" -le "$FAKE_PYTHON_MINOR" ] && exit 0
        exit 1
        ;;
    esac
fi
if [ "$1" = "-m" ] && [ "$2" = "venv" ]; then
    (while :; do echo .; sleep 0.2; done) &
    ticker=$!
    "$real" -m venv --without-pip "$3"
    built=$?
    kill "$ticker"
    [ "$built" -eq 0 ] || exit "$built"
    {
        printf '#!%s\n' "$3/bin/python"
        printf 'FAKES = %s\n' "'$fakes'"
        cat "$fakes/fake_pip.py"
    } >"$3/bin/pip"
    chmod +x "$3/bin/pip"
    exit 0
fi
exec "$real" "$@"
