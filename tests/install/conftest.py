"""What the install tests share: the folders of this build, a local web site serving the
installed sample site, processes that print their address and are stopped afterwards."""

import functools
import http.server
import os
import signal
import subprocess
import threading

import pytest


def folder(name):
    path = os.environ.get(name, "")
    if not path or not os.path.isdir(path):
        pytest.fail(f"{name} does not name a folder ({path!r})")
    return os.path.realpath(path)


@pytest.fixture(scope="session")
def build_dir():
    return folder("TROVANO_BUILD_DIR")


@pytest.fixture(scope="session")
def source_dir():
    return folder("TROVANO_SOURCE_DIR")


@pytest.fixture
def serve_folder():
    """Starts a local web site over a folder; returns its base address."""
    servers = []

    def start(root):
        handler = functools.partial(QuietHandler, directory=root)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
        return "http://127.0.0.1:%d" % server.server_address[1]

    yield start
    for server in servers:
        server.shutdown()
        server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture
def background():
    """Starts a program that prints its address on its first line; returns (process, line)."""
    processes = []

    def start(command, **options):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, **options)
        processes.append(process)
        line = process.stdout.readline()
        assert line, f"{command[0]} ended before it printed its address"
        return process, line

    yield start
    for process in processes:
        # A program run under strace is the tracer's child; strace ends when it does.
        for child in children(process.pid):
            os.kill(child, signal.SIGTERM)
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except FileNotFoundError:
        return []
