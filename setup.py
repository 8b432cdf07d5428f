"""The compiled core of the Python module: its own source and the library's,
built together so that the module needs no shared library beside it. The
rest of the package's description is in pyproject.toml."""

import base64
import glob
import hashlib
import os
import platform
import shutil
import sys
import sysconfig
import tempfile
import zipfile

from setuptools import Command, Extension, setup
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


class plain_bdist_wheel(Command):
    """Writes the wheel where neither setuptools nor the wheel package has
    the command, as in a bare virtual environment with no package index to
    fetch it from: the built package and its metadata, zipped with their
    hashes. setuptools asks for it by name, for the metadata too."""

    description = "build a wheel of the built package"
    user_options = [("dist-dir=", "d", "where the wheel goes")]

    def initialize_options(self):
        self.dist_dir = None

    def finalize_options(self):
        self.dist_dir = self.dist_dir or "dist"

    def egg2dist(self, egg_info, dist_info):
        os.makedirs(dist_info, exist_ok=True)
        shutil.copyfile(os.path.join(egg_info, "PKG-INFO"), os.path.join(dist_info, "METADATA"))
        shutil.copyfile(os.path.join(egg_info, "top_level.txt"),
                        os.path.join(dist_info, "top_level.txt"))

    def run(self):
        self.run_command("build")
        self.run_command("egg_info")
        lib = self.get_finalized_command("build").build_platlib
        egg_info = self.get_finalized_command("egg_info").egg_info
        name = self.distribution.get_name().replace("-", "_")
        version = self.distribution.get_version()
        python = f"cp{sys.version_info.major}{sys.version_info.minor}"
        abi = python + getattr(sys, "abiflags", "")
        where = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        dist_info = f"{name}-{version}.dist-info"
        os.makedirs(self.dist_dir, exist_ok=True)
        wheel = os.path.join(self.dist_dir, f"{name}-{version}-{python}-{abi}-{where}.whl")
        with tempfile.TemporaryDirectory() as folder:
            self.egg2dist(egg_info, os.path.join(folder, dist_info))
            with open(os.path.join(folder, dist_info, "WHEEL"), "w") as f:
                f.write(f"Wheel-Version: 1.0\nGenerator: tolvarine setup.py\n"
                        f"Root-Is-Purelib: false\nTag: {python}-{abi}-{where}\n")
            files = [(os.path.join(top, n), os.path.relpath(os.path.join(top, n), root))
                     for root in (lib, folder) for top, _, names in os.walk(root) for n in names]
            record = []
            with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as z:
                for path, arcname in sorted(files, key=lambda f: f[1]):
                    arcname = arcname.replace(os.sep, "/")
                    with open(path, "rb") as f:
                        data = f.read()
                    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
                    record.append(f"{arcname},sha256={digest.decode()},{len(data)}")
                    z.writestr(arcname, data)
                record.append(f"{dist_info}/RECORD,,")
                z.writestr(f"{dist_info}/RECORD", "\n".join(record) + "\n")


def wheel_command():
    """The bdist_wheel of setuptools or of the wheel package where there is
    one, and ours where there is none."""
    for module in ("setuptools.command.bdist_wheel", "wheel.bdist_wheel"):
        try:
            __import__(module)
            return {}
        except ImportError:
            pass
    return {"bdist_wheel": plain_bdist_wheel}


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
    cmdclass={"build_ext": build_with_layout, **wheel_command()},
)
