#!/usr/bin/env python3
"""Prints each test the last ctest run skipped, with the reason the test gave, one line each.

Reads Testing/Temporary/LastTest.log in the build folder named as the argument. A GoogleTest case
gives its reason on the line after "Skipped"; a whole-program check prints a line starting
"skipped:" before it exits with the skip status.
"""
import pathlib
import re
import sys

log = pathlib.Path(sys.argv[1]) / 'Testing' / 'Temporary' / 'LastTest.log'
if not log.exists():
    sys.exit(0)

# One block per test: a "N/M Test: name" line, its output, then its result.
blocks = re.split(r'^\d+/\d+ Testing: ', log.read_text(errors='replace'), flags=re.M)[1:]
skipped = []
for block in blocks:
    name = block.split('\n', 1)[0].strip()
    output = block.split('Output:\n', 1)[-1].split('<end of output>', 1)[0]
    if '[  SKIPPED ]' not in output and 'Test Skipped' not in block and '"Skipped"' not in block:
        continue
    reason = ''
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith(': Skipped') and i + 1 < len(lines):
            reason = lines[i + 1].strip()
            break
        if line.startswith('skipped:'):
            reason = line[len('skipped:'):].strip()
            break
    skipped.append((name, reason or 'no reason given'))

if skipped:
    print(f'test: {len(skipped)} skipped:')
    for name, reason in skipped:
        print(f'  {name}: {reason}')
