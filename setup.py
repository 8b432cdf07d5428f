"""The compiled core of the Python module: its own source and the library's,
built together so that the module needs no shared library beside it. The
rest of the package's description is in pyproject.toml; the version is the
C header's."""

import atexit
import glob
import os
import platform
import re
import shutil
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def relative(pattern):
    return sorted(os.path.relpath(p, HERE) for p in glob.glob(os.path.join(HERE, pattern)))


def header_version():
    with open(os.path.join(HERE, "include", "tolvarine.h")) as f:
        return re.search(r'#define TOLVARINE_VERSION_STRING "([^"]+)"', f.read()).group(1)


def layout_flags():
    """The lines of cmake/x86-layout-flags.txt: each a list of alternatives."""
    with open(os.path.join(HERE, "cmake", "x86-layout-flags.txt")) as f:
        return [line.strip().split(" | ") for line in f if line.strip() and line[0] != "#"]


SOURCES = ["python/tolvarine/_tolvarine.cpp"] + relative("codec/*.cpp") + relative("search/*.cpp")

FLAGS = ["-std=c++17", "-O3", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]


class build_with_layout(build_ext):
    """Adds the layout flags that the compiler takes, as the CMake build does."""

    def accepts(self, flag):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "probe.cpp")
            with open(source, "w") as f:
                f.write("int main() { return 0; }\n")
            try:
                self.compiler.compile([source], output_dir=folder, extra_postargs=[flag])
            except Exception:
                return False
            return True

    def build_extensions(self):
        extra = []
        if platform.machine().lower() in ("x86_64", "amd64"):
            for alternatives in layout_flags():
                extra += next(([flag] for flag in alternatives if self.accepts(flag)), [])
        for ext in self.extensions:
            ext.extra_compile_args = FLAGS + extra
        super().build_extensions()


# setuptools' own files go outside the source tree, which a build leaves as
# it was: a new folder in the system's temporary folder, so that no build
# reuses another's objects.
BUILD = tempfile.mkdtemp(prefix="tolvarine-build-python-")
atexit.register(shutil.rmtree, BUILD, True)

# The extension is stripped of its debug information where the linker can,
# as Debian's and PyPI's wheels are: a tenth of the size.
LINK = ["-s"] if platform.system() == "Linux" else []
# The extension exports its init function alone, not the library inside it.
if platform.system() == "Linux":
    LINK.append("-Wl,--version-script=" + os.path.join(HERE, "python", "tolvarine", "exports.map"))

setup(
    version=header_version(),
    options={"build": {"build_base": BUILD}, "egg_info": {"egg_base": BUILD}},
    ext_modules=[
        Extension(
            "tolvarine._tolvarine",
            sources=SOURCES,
            include_dirs=[os.path.join(HERE, "include"), HERE],
            extra_link_args=LINK,
            language="c++",
        )
    ],
    cmdclass={"build_ext": build_with_layout},
)
