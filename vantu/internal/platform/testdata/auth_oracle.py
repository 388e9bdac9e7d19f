#!/usr/bin/env python3
"""Checks the expected columns of auth_challenges.txt against Python's HTTP list parser.

Each line of the table is: header value, scheme, realm, separated by tabs; inside a column
"\\t" stands for a tab and "\\\\" for a backslash. The scheme is the header's first token in
lower case; the parameters after it are split with urllib.request.parse_http_list, which
honours quoted strings and backslash escapes, and the realm is the value of the first
parameter named realm (any case), without its surrounding quotes.
"""
import sys
import urllib.request


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append("\t" if s[i + 1] == "t" else s[i + 1])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def oracle(value):
    value = value.strip()
    cut = min([i for i in (value.find(" "), value.find("\t"), value.find(",")) if i >= 0],
              default=-1)
    if cut < 0:
        return value.lower(), ""
    scheme, rest = value[:cut].lower(), value[cut:]
    for item in urllib.request.parse_http_list(rest):
        name, eq, param = item.partition("=")
        if not eq:
            continue
        param = param.strip(" \t")
        if param.startswith('"'):
            param = param[1:-1] if len(param) > 1 and param.endswith('"') else param[1:]
        if name.strip().lower() == "realm":
            return scheme, param
    return scheme, ""


def main(path):
    failed = 0
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 3:
                print(f"{path}:{n}: want 3 columns, got {len(cols)}")
                failed += 1
                continue
            value, scheme, realm = (unescape(c) for c in cols)
            got = oracle(value)
            if got != (scheme, realm):
                print(f"{path}:{n}: {value!r}: table says {(scheme, realm)!r}, Python {got!r}")
                failed += 1
    if failed:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
