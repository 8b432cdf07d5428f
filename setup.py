"""The compiled core of the Python module: its own source and the library's,
built together so that the module needs no shared library beside it. The
rest of the package's description is in pyproject.toml."""

import glob
import os
import platform
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def relative(pattern):
    return sorted(os.path.relpath(p, HERE) for p in glob.glob(os.path.join(HERE, pattern)))


SOURCES = ["python/tolvarine/_tolvarine.cpp"] + relative("codec/*.cpp") + relative("search/*.cpp")

FLAGS = ["-std=c++17", "-O3", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]

# Layout only, as in the CMake build: branches kept off 32-byte boundaries
# and loops started on a cache line keep the decoders' speed steady on x86.
X86_LAYOUT = [["-Wa,-mbranches-within-32B-boundaries"], ["-mbranches-within-32B-boundaries"],
              ["-falign-loops=64"]]


class build_with_layout(build_ext):
    """Adds the layout flags that the compiler takes."""

    def accepts(self, flags):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "probe.cpp")
            with open(source, "w") as f:
                f.write("int main() { return 0; }\n")
            try:
                self.compiler.compile([source], output_dir=folder, extra_postargs=flags)
            except Exception:
                return False
            return True

    def build_extensions(self):
        extra = []
        if platform.machine().lower() in ("x86_64", "amd64"):
            padding = False
            for flags in X86_LAYOUT:
                if "branches" in flags[0] and padding:
                    continue
                if self.accepts(flags):
                    extra += flags
                    padding = padding or "branches" in flags[0]
        for ext in self.extensions:
            ext.extra_compile_args = FLAGS + extra
        super().build_extensions()


# setup.cfg keeps setuptools' files in this folder, which must exist first.
os.makedirs(os.path.join(HERE, "build-python"), exist_ok=True)

setup(
    ext_modules=[
        Extension(
            "tolvarine._tolvarine",
            sources=SOURCES,
            include_dirs=[os.path.join(HERE, "include"), HERE],
            language="c++",
        )
    ],
    cmdclass={"build_ext": build_with_layout},
)
