"""``python -m kestrune``: the command-line validator (see kestrune.cli)."""

import sys

from kestrune.cli import main

sys.exit(main())
