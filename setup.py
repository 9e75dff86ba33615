"""Builds the `trovano` Python package: CMake builds the compiled module and the segmenter's
dictionary, setuptools packs them with bindings/python/trovano/__init__.py.

    pip install .                          # where the package index is reachable
    pip install --no-build-isolation .     # offline, with Debian's python3-setuptools and wheel

Environment:
    TROVANO_CMAKE_BUILD_DIR      an existing CMake build folder of this tree: the module and the
                                 dictionary are brought up to date there instead of in a new
                                 folder (nothing is configured or compiled twice)
    CMAKE_BUILD_PARALLEL_LEVEL   parallel build jobs (JOBS is read as well, as ./run does)
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
# Only what the module needs: the libraries and the component layer, not the program.
SUBSYSTEMS = "shared;platform;indexstore;search;segmentation;pageanalysis;extraction;automation"
TARGETS = ["trovano_python", "arbel_dictionary_files"]


def run(command):
    print(" ".join(command), flush=True)
    subprocess.run(command, check=True)


class BuildWithCMake(build_ext):
    """Builds the module's CMake targets and copies the installed component `python`."""

    def build_extension(self, ext):
        build_dir = os.environ.get("TROVANO_CMAKE_BUILD_DIR")
        if build_dir:
            build_dir = os.path.abspath(build_dir)
        else:
            build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
            self.configure(build_dir)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.environ.get("JOBS")
        run(["cmake", "--build", build_dir, "--target", *TARGETS] + (["-j", jobs] if jobs else []))

        stage = os.path.join(os.path.abspath(self.build_temp), "stage")
        shutil.rmtree(stage, ignore_errors=True)
        run(["cmake", "--install", build_dir, "--component", "python", "--prefix", stage,
             "--strip"])
        package_dir = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        shutil.copytree(os.path.join(stage, "trovano"), package_dir, dirs_exist_ok=True)

    @staticmethod
    def configure(build_dir):
        command = ["cmake", "-S", SOURCE_DIR, "-B", build_dir,
                   "-DCMAKE_BUILD_TYPE=Release",
                   "-DPython3_EXECUTABLE=" + sys.executable,
                   "-DTROVANO_SUBSYSTEMS=" + SUBSYSTEMS,
                   "-DTROVANO_BUILD_TESTS=OFF", "-DTROVANO_BUILD_BENCH=OFF"]
        if shutil.which("ninja") and "CMAKE_GENERATOR" not in os.environ:
            command += ["-G", "Ninja"]
        run(command)


# setuptools' own folders stay out of the source tree and of its CMake build folder `build/`.
if os.environ.get("TROVANO_CMAKE_BUILD_DIR"):
    build_base = os.path.join(os.path.abspath(os.environ["TROVANO_CMAKE_BUILD_DIR"]), "python-package")
else:
    build_base = os.path.join(SOURCE_DIR, "build-python")
os.makedirs(build_base, exist_ok=True)

setup(
    packages=["trovano"],
    package_dir={"trovano": "bindings/python/trovano"},
    ext_modules=[Extension("trovano._trovano", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
    options={"build": {"build_base": build_base}, "egg_info": {"egg_base": build_base}},
    zip_safe=False,
)
