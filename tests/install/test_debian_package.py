"""The Debian package: built by cpack from this build, unpacked with dpkg into a fresh root
(nothing outside it touched, no maintainer script run), its systemd units verified against that
root, and `trovano search` answered by the program it holds."""

import os
import shutil
import subprocess

import pytest


@pytest.fixture(scope="module")
def package(build_dir, tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                    "-B", str(out)], check=True, stdout=subprocess.DEVNULL)
    debs = list(out.glob("trovano_*.deb"))
    assert len(debs) == 1, os.listdir(out)
    root = out / "root"
    subprocess.run(["dpkg", "-x", str(debs[0]), str(root)], check=True)
    return debs[0], root


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_package_holds_the_program_its_services_and_settings(package):
    deb, root = package
    assert field(deb, "Package") == "trovano"
    version = field(deb, "Version")
    assert "libc6" in field(deb, "Depends")
    program = root / "usr/bin/trovano"
    done = subprocess.run([str(program), "--version"], capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "trovano " + version
    assert (root / "usr/lib/trovano/libtrovano_commands.so").is_file()
    assert (root / "usr/share/trovano/system/dictionary").is_dir()
    assert (root / "etc/trovano/trovano.conf").is_file()
    assert (root / "etc/logrotate.d/trovano").is_file()
    conffiles = subprocess.run(["dpkg-deb", "-I", str(deb), "conffiles"], check=True,
                               capture_output=True, text=True).stdout.split()
    assert conffiles == ["/etc/trovano/trovano.conf", "/etc/logrotate.d/trovano"]
    units = root / "usr/lib/systemd/system"
    names = sorted(os.listdir(units))
    assert names == ["trovano-crawl.service", "trovano-crawl.timer", "trovano.service"]
    if shutil.which("systemd-analyze") is None:
        pytest.fail("systemd-analyze missing (run scripts/bootstrap)")
    # Verified as installed, but with the program where it was unpacked: the units' commands
    # must exist, and this machine's /usr/bin has no trovano.
    checked = root / "verify"
    checked.mkdir()
    for name in names:
        text = (units / name).read_text().replace("/usr/bin/trovano", str(program))
        (checked / name).write_text(text)
    verified = subprocess.run(["systemd-analyze", "verify", "--man=no", *names], cwd=checked,
                              capture_output=True, text=True)
    assert verified.returncode == 0 and not verified.stderr.strip(), verified.stderr


def test_packaged_program_indexes_and_answers_a_search(package, serve_folder, tmp_path):
    _, root = package
    site = tmp_path / "site"
    site.mkdir()
    (site / "index.html").write_text(
        "<html><head><title>Harbour lighthouse</title></head>"
        "<body>The lighthouse keeper walks to the harbour every evening.</body></html>")
    base = serve_folder(str(site))
    program = str(root / "usr/bin/trovano")
    data = str(tmp_path / "data")
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "LANG": "C.UTF-8"}
    subprocess.run([program, "index", base + "/index.html", "--data", data, "--delay", "0"],
                   check=True, env=env, capture_output=True)
    done = subprocess.run([program, "search", "lighthouse", "--data", data, "--json"], check=True,
                          env=env, capture_output=True, text=True)
    assert '"total": 1' in done.stdout
    assert base + "/index.html" in done.stdout
