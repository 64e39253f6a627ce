"""Probes for spec forms whose readers may not be compiled into this build."""

import pytest

from kestrune import Validator

_STUB_MARK = "cannot compile yet"


def reads(spec) -> bool:
    """True when the installed build reads `spec`'s kind of typing form."""
    try:
        Validator(spec)
    except NotImplementedError as error:
        if _STUB_MARK in str(error):
            return False
        raise
    return True


def skip_if_stub(error: NotImplementedError) -> None:
    """Skips the running test when `error` is a not-yet-compiled reader's refusal."""
    if _STUB_MARK in str(error):
        pytest.skip("typing-form reader not compiled into this build: " + str(error))
