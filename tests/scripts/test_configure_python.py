"""What configuring the project says when CMake finds no CPython 3.10 headers: for an
interpreter that runs, the include folders it names and what each holds, not the advice
to name an interpreter (TESKPY_PYTHON is set already); for none, that advice. And the
route that needs no network: a copy of a CPython 3.10 build in one's own home, whose
build-time values name another user's folders, found and configured through the scripts.

Each failing case configures this project in a folder of its own and ends at the
interpreter check, before any target is generated."""

import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

ROOT = os.environ.get("TESKPY_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
import simhelpers  # noqa: E402  (copies for another user)

ADVICE = "TESKPY_PYTHON=/path/to/python3.10"


class ConfigurePython(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="teskpy-configure-python-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def copied_interpreter(self, includepy):
        """This interpreter copied into a prefix of its own (its standard library linked in,
        no include folder; it loads the libpython it loads now), its build-time values naming
        `includepy`: a copy of another user's build. Returns its path and the environment it
        needs."""
        prefix = os.path.join(self.folder, "copy")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "lib"))
        python = os.path.join(prefix, "bin", "python3.10")
        shutil.copy(os.path.realpath(sys.executable), python)
        # sys.prefix is where lib/python3.10/os.py is found, so the copy's include path is
        # the copy's own.
        os.symlink(sysconfig.get_paths()["stdlib"], os.path.join(prefix, "lib", "python3.10"))
        data = os.path.join(self.folder, "data")
        os.mkdir(data)
        real = sysconfig._get_sysconfigdata_name()
        with open(os.path.join(data, "_sysconfigdata_copy.py"), "w") as out:
            out.write("from importlib import import_module\n"
                      f"build_time_vars = dict(import_module({real!r}).build_time_vars,\n"
                      f"                       INCLUDEPY={includepy!r}, CONFINCLUDEPY={includepy!r})\n")
        env = dict(os.environ, PYTHONPATH=data, _PYTHON_SYSCONFIGDATA_NAME="_sysconfigdata_copy")
        return python, env

    def configure(self, python, env):
        """Configures the project for `python`; returns the exit status and the output with
        CMake's line breaks undone."""
        build = os.path.join(self.folder, "build")
        shutil.rmtree(build, ignore_errors=True)
        done = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DPython3_EXECUTABLE=" + python],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, env=env)
        self.assertFalse(os.path.exists(os.path.join(build, "build.ninja")))
        return done.returncode, " ".join((done.stdout + done.stderr).split())

    def test_an_interpreter_that_runs_without_its_headers_names_its_include_folders(self):
        if os.path.exists("/usr/include/python3.10/Python.h"):
            self.skipTest("the system's CPython 3.10 headers would be taken")
        elsewhere = os.path.join(self.folder, "elsewhere", "include", "python3.10")
        python, env = self.copied_interpreter(elsewhere)
        own = os.path.join(self.folder, "copy", "include", "python3.10")
        os.makedirs(own)
        # A folder closed to the user: root reads it all the same.
        rows = [("missing", None, "does not exist")]
        if os.geteuid() != 0:
            rows.append(("closed", 0o000, "cannot be read"))
        for name, mode, state in rows:
            with self.subTest(name):
                if mode is not None:
                    os.makedirs(elsewhere, exist_ok=True)
                    os.chmod(elsewhere, mode)
                    self.addCleanup(os.chmod, elsewhere, 0o755)
                status, output = self.configure(python, env)
                self.assertNotEqual(status, 0, output)
                self.assertIn(f"CPython 3.10.{sys.version_info.micro} {python} runs, but its headers (Python.h), "
                              f"which the module is built against, were not found. The include folders it names: "
                              f"{own} (holds no Python.h), {elsewhere} ({state}).", output)
                self.assertIn("pyenv install 3.10.13", output)
                self.assertNotIn(ADVICE, output)

    def test_no_interpreter_keeps_the_advice_to_name_one(self):
        status, output = self.configure(os.path.join(self.folder, "none", "bin", "python3.10"), dict(os.environ))
        self.assertNotEqual(status, 0, output)
        self.assertIn("CPython 3.10 (interpreter and headers) was not found.", output)
        self.assertIn(ADVICE, output)

    def test_a_copied_build_in_ones_home_is_found_and_configured_through_the_scripts(self):
        # This interpreter's installation copied whole into a new HOME's pyenv folder, as
        # nobody's when root (the original's folders are closed to that user), with a copy of
        # the sources that user can reach. Its build-time values still name the original's
        # folders; the scripts find it there, and configure takes the copy's own headers.
        if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
            self.skipTest("this interpreter's installation holds no headers to copy")
        owner = simhelpers.NOBODY if os.geteuid() == 0 else None
        user = {} if owner is None else {"user": owner, "group": owner, "extra_groups": []}
        os.chmod(self.folder, 0o755)
        home = os.path.join(self.folder, "home")
        versions = os.path.join(home, ".pyenv", "versions")
        os.makedirs(versions)
        for folder in (home, os.path.dirname(versions), versions):
            if owner is not None:
                os.chown(folder, owner, owner)
        # Of the installation, what CPython itself installed: a prefix such as /usr holds more.
        kept = {".": ("bin", "include", "lib"), "bin": ("python3.10",), "include": ("python3.10",),
                "lib": ("python3.10", "libpython")}
        prefix = simhelpers.reachable_copy(
            sys.base_prefix, os.path.join(versions, f"3.10.{sys.version_info.micro}"), owner=owner,
            ignore=lambda folder, names: [name for name in names if not name.startswith(
                kept.get(os.path.relpath(folder, sys.base_prefix), ("",)))])
        python = os.path.join(prefix, "bin", "python3.10")
        sources = simhelpers.reachable_copy(
            ROOT, os.path.join(self.folder, "teskpy"), owner=owner,
            ignore=lambda folder, names: [name for name in names if name == "__pycache__" or (
                folder == ROOT and (name == ".git" or name.startswith("build")))])
        # cmake configures for real and builds nothing; ctest runs nothing.
        stubs = os.path.join(self.folder, "stubs")
        os.mkdir(stubs)
        log = os.path.join(self.folder, "calls.log")
        logged = """#!/bin/sh
{ printf '%s' "${0##*/}"; for a in "$@"; do printf '\\t%s' "$a"; done; printf '\\n'; } >> "$STUB_LOG"
"""
        for name, text in (("cmake", logged + f'[ "$1" = --build ] || exec {shutil.which("cmake")} "$@"\n'),
                           ("ctest", logged)):
            with open(os.path.join(stubs, name), "w") as out:
                out.write(text)
            os.chmod(os.path.join(stubs, name), 0o755)
        with open(log, "w"):
            os.chmod(log, 0o666)
        env = {"PATH": stubs + ":/usr/local/bin:/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8", "STUB_LOG": log,
               "CTEST_PARALLEL_LEVEL": "1"}

        def run(script, env):
            done = subprocess.run(["bash", os.path.join(sources, "scripts", script)], cwd=home, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, **user)
            return done.returncode, done.stdout, done.stderr

        library = sysconfig.get_config_var("INSTSONAME")
        original = os.path.join(sysconfig.get_config_var("LIBDIR"), library)
        with self.subTest("without LD_LIBRARY_PATH"):
            if sysconfig.get_config_var("Py_ENABLE_SHARED") and subprocess.run(["test", "-r", original],
                                                                               **user).returncode != 0:
                # The original's library cannot be reached: the loader's reason, as for a
                # refused TESKPY_PYTHON.
                self.assertEqual(run("find-python.sh", env), (
                    1, "", f"find-python.sh: passed over {python}, which does not answer as a Python interpreter: "
                    f"{python}: error while loading shared libraries: {library}: cannot open shared object file: "
                    "No such file or directory\nfind-python.sh: no CPython 3.10 found (pyenv's for "
                    f".python-version, python3.10 on PATH, {home}/.pyenv/versions/3.10*); name one with "
                    "TESKPY_PYTHON=/path/to/python3.10\n"))
            else:
                self.assertEqual(run("find-python.sh", env), (0, python + "\n", ""))
        with self.subTest("LD_LIBRARY_PATH at the copy's lib"):
            status, _, errors = run("test.sh", dict(env, LD_LIBRARY_PATH=os.path.join(prefix, "lib")))
            self.assertEqual(status, 0, errors[-3000:])
            with open(log) as calls:
                calls = [line.rstrip("\n").split("\t") for line in calls]
            self.assertEqual([call[:2] for call in calls], [["cmake", "-S"], ["cmake", "--build"], ["ctest", "--test-dir"]])
            self.assertEqual(calls[0][-1], "-DPython3_EXECUTABLE=" + python)
            # The module is compiled against the copy's headers, not the original's.
            with open(os.path.join(sources, "build", "build.ninja")) as ninja:
                rules = ninja.read()
            self.assertIn(" -isystem " + os.path.join(prefix, "include", "python3.10") + " ", rules)
            self.assertNotIn(sysconfig.get_config_var("INCLUDEPY"), rules)


if __name__ == "__main__":
    unittest.main()
