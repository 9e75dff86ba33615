"""`pip install --no-build-isolation .` into a fresh virtual environment gives a package that
imports and segments with its own dictionary, outside the source and build trees."""

import os
import subprocess
import sys

SCRIPT = """
import trovano
w = trovano.CreateObject('Trovano.WordSegmentation')
w.Config(trovano.SYSTEM_PATH)
print(trovano.__file__)
print(trovano.SYSTEM_PATH)
print(w.WordSegmentation('2010年上海世博会 expo, the World Expo in Shanghai'))
"""


def test_pip_install_into_a_fresh_venv(build_dir, source_dir, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    # setup.py takes the module and the dictionary from this build folder (built already)
    # instead of configuring and compiling them a second time.
    env = dict(os.environ, TROVANO_CMAKE_BUILD_DIR=build_dir, PIP_NO_INDEX="1")
    env.pop("PYTHONPATH", None)
    subprocess.run([str(venv / "bin/pip"), "install", "--quiet", "--no-cache-dir",
                    "--no-build-isolation", source_dir], check=True, env=env, cwd=tmp_path)

    env.pop("TROVANO_CMAKE_BUILD_DIR")
    done = subprocess.run([str(venv / "bin/python"), "-c", SCRIPT], env=env, cwd=tmp_path,
                          capture_output=True, text=True, check=True)
    module, system_path, words = done.stdout.splitlines()
    site_packages = str(venv / "lib")
    assert module.startswith(site_packages) and system_path.startswith(site_packages)
    assert words == "2010年 上海 世博会 expo world shanghai"
