#!/usr/bin/env python3
"""Fails when a co_await is applied to a temporary made by a call expression.

g++ 12 mishandles temporaries inside co_await expressions (a capturing lambda's captures are
destroyed twice, a coroutine's argument copies leak), so every awaited task, future or awaitable
is bound to a local first:  auto task = f(); co_await task;  (or co_await std::move(task)).

Accepted operands: a name (a, a.b, a->b, ns::a, this->a), optionally dereferenced with *,
std::move of such a name, or an awaiter built in place from plain values (Awaiter{this, ms(x)}:
not a call expression, no lambda).
Anything made by a call expression or holding a lambda is reported.
Usage: check-await.py [files or folders...]   (default: src tests fuzz bench)
"""
import os
import re
import sys

NAME = r'(?:this->)?[A-Za-z_]\w*(?:(?:::|\.|->)[A-Za-z_]\w*)*'
ACCEPTED = re.compile(r'\s*(?:\*\s*)?(?:' + NAME + r'|std::move\(\s*(?:\*\s*)?' + NAME + r'\s*\)'
                      r'|' + NAME + r'\{[^{}\[\]]*\})\s*(?=[;),]|$)')


def strip(text):
    """Blanks comments and string/char literals, keeping line breaks so line numbers hold."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ')' + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            if j < n and text[j] == c:
                j += 1
            # (an unclosed quote, such as a digit separator, ends at the line break and keeps it)
            out.append(c + ' ' * max(0, j - i - 1))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def check_text(path, text):
    code = strip(text)
    faults = []
    for m in re.finditer(r'\bco_await\b', code):
        rest = code[m.end():m.end() + 400]
        if ACCEPTED.match(rest):
            continue
        line = code.count('\n', 0, m.start()) + 1
        source_line = text.splitlines()[line - 1].strip()
        faults.append(f'{path}:{line}: co_await on a temporary; bind it to a local first: {source_line}')
    return faults


def files(args):
    for arg in args:
        if os.path.isdir(arg):
            for root, _, names in os.walk(arg):
                for name in sorted(names):
                    if name.endswith(('.cpp', '.h', '.hpp', '.cc')):
                        yield os.path.join(root, name)
        elif os.path.isfile(arg):
            yield arg


def main():
    args = sys.argv[1:] or [d for d in ('src', 'tests', 'fuzz', 'bench') if os.path.isdir(d)]
    faults = []
    for path in files(args):
        with open(path, encoding='utf-8', errors='replace') as f:
            faults += check_text(path, f.read())
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
