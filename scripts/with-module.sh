# Sourced by run-python.sh and run-example.sh, which set root: the CPython 3.10 they run
# and the built module it imports.
build="${TESKPY_BUILD_DIR:-$root/build}"

# Sets python. A TESKPY_PYTHON that is no CPython 3.10 ends the script here, before anything
# is made or built.
find_python() {
  python=$("$root/scripts/find-python.sh")
}

built() {
  compgen -G "$build/python/teskpy*.so" >/dev/null && [ -f "$build/python/libNorvane.so" ] &&
    [ -x "$build/tests/sim/teskpy_camera_sim" ]
}

# Builds the module, its GigE plug-in and the simulator when one is missing, and puts the
# module's folder first on PYTHONPATH.
build_module() {
  if ! built; then
    echo "building the module, its GigE plug-in and the simulator in $build" >&2
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE="$python"
    # The module's target builds the plug-in and what goes beside it.
    cmake --build "$build" --target teskpy teskpy_camera_sim
  fi
  export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
}
