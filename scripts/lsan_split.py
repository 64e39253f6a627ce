"""Splits a LeakSanitizer log of the Python suite into leaks of kestrune and the rest.

Entry point: ``python scripts/lsan_split.py LOG OURS`` prints "<ours> <theirs>",
the number of leak reports whose allocation stack passes through the extension
or the core and the number of the others, and appends the former to OURS. Any
other sanitizer error found in LOG counts as one of ours and is appended whole.
Used by scripts/sanitize.
"""

import re
import sys

OUR_FRAME = re.compile(r"_kestrune|/core/src/|/py/src/")
LEAK_HEADER = re.compile(r"^(Direct|Indirect) leak of ")


def split(text):
    """Returns (ours, theirs): lists of leak report blocks."""
    ours, theirs, block = [], [], None
    for line in text.splitlines():
        if LEAK_HEADER.match(line):
            block = [line]
            theirs.append(block)
        elif block is not None and line.startswith("    #"):
            block.append(line)
        else:
            block = None
    for candidate in list(theirs):
        if any(OUR_FRAME.search(line) for line in candidate[1:]):
            theirs.remove(candidate)
            ours.append(candidate)
    return ours, theirs


def main(log_path, ours_path):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        text = log.read()
    ours, theirs = split(text)
    with open(ours_path, "a", encoding="utf-8") as out:
        for block in ours:
            out.write("\n".join(block) + "\n\n")
        if re.search(r"ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer)", text):
            ours.append(None)
            out.write(f"-- {log_path}\n{text}\n")
    print(len(ours), len(theirs))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
