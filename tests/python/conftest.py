import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="session")
def checker():
    """The varnolt-check program of this build."""
    return os.environ["VARNOLT_CHECK"]


@pytest.fixture(scope="session")
def api_dump():
    """The program that prints the C++ API's answers."""
    return os.environ["VARNOLT_API_DUMP"]


@pytest.fixture(scope="session")
def examples():
    return os.environ["VARNOLT_EXAMPLES"]
