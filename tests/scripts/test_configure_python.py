"""What configuring the project says when CMake finds no CPython 3.10 headers: for an
interpreter that runs, the include folders it names and what each holds, not the advice
to name an interpreter (TESKPY_PYTHON is set already); for none, that advice.

Each case configures this project in a folder of its own and ends at the interpreter
check, before any target is generated."""

import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

ROOT = os.environ.get("TESKPY_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ADVICE = "TESKPY_PYTHON=/path/to/python3.10"


class ConfigurePython(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="teskpy-configure-python-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def copied_interpreter(self, includepy):
        """This interpreter copied into a prefix of its own (its standard library and
        libpython linked in, no include folder), its build-time values naming `includepy`:
        a copy of another user's build. Returns its path and the environment it needs."""
        prefix = os.path.join(self.folder, "copy")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "lib"))
        python = os.path.join(prefix, "bin", "python3.10")
        shutil.copy(os.path.realpath(sys.executable), python)
        # sys.prefix is where lib/python3.10/os.py is found, so the copy's include path is
        # the copy's own.
        os.symlink(sysconfig.get_paths()["stdlib"], os.path.join(prefix, "lib", "python3.10"))
        libdir = sysconfig.get_config_var("LIBDIR")
        for name in os.listdir(libdir):
            if name.startswith("libpython"):
                os.symlink(os.path.join(libdir, name), os.path.join(prefix, "lib", name))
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


if __name__ == "__main__":
    unittest.main()
