"""Trovano's classes, created by ProgID and called late-bound.

SYSTEM_PATH is the folder holding the segmenter's dictionary/ that comes with this package (or,
for the module built into BUILD/python/, the build's BUILD/system); None when there is none.
Pass it to Config of Trovano.WordSegmentation and Trovano.WordSegmentationWeb:

    w = trovano.CreateObject("Trovano.WordSegmentation")
    w.Config(trovano.SYSTEM_PATH)
"""

import os as _os

from ._trovano import (  # noqa: F401 (the module's public names)
    Application,
    CreateObject,
    Error,
    MemberNotFoundError,
    Method,
    Object,
    Ref,
    ScriptingContext,
    methods,
    prog_ids,
    set_message_box,
)


def _find_system_path():
    here = _os.path.dirname(_os.path.abspath(__file__))
    installed = _os.path.join(here, "system")
    build_tree = _os.path.join(here, _os.pardir, _os.pardir, "system")  # BUILD/python/trovano
    for candidate in (installed, build_tree):
        if _os.path.isdir(_os.path.join(candidate, "dictionary")):
            return _os.path.normpath(candidate)
    return None


SYSTEM_PATH = _find_system_path()
