#!/usr/bin/env python3
"""Writes platform/ovpn_syntax/openvpn_options.inc: the options openvpn knows, from the option
table of its own source (add_option() in src/openvpn/options.c), for the build Debian ships.

    git -C openvpn show v2.6.14:src/openvpn/options.c > options.c
    scripts/gen_openvpn_options.py options.c v2.6.14 > platform/ovpn_syntax/openvpn_options.inc

Each name carries the contexts openvpn's VERIFY_PERMISSION gives it anywhere in its branches:
whether it may stand in a <connection> block (OPT_P_CONNECTION) and as an inline block
(OPT_P_INLINE); and the argument counts its branches' conditions take (p[1] set, !p[3]...), as
a mask (bit n: n arguments), a condition on a value (streq(p[2], "dir")) counted as met. Names behind preprocessor conditions Debian's build leaves out (Windows,
Android, mbed TLS) are listed apart: openvpn on Linux does not know them.
"""
import re
import sys

# What Debian's openvpn 2.6 is built with (its `openvpn --version` and debian/rules); the
# oracle test checks the result against the installed openvpn.
DEFINED = {
    "TARGET_LINUX": 1, "HAVE_DECL_SO_MARK": 1, "ENABLE_MANAGEMENT": 1, "HAVE_EXPORT_KEYING_MATERIAL": 1,
    "ENABLE_PLUGIN": 1, "ENABLE_PKCS11": 1, "ENABLE_FRAGMENT": 1, "ENABLE_DEBUG": 1, "UNIX_SOCK_SUPPORT": 1,
    "PORT_SHARE": 1, "PASSTOS_CAPABILITY": 1, "ENABLE_IP_PKTINFO": 1, "ENABLE_X509ALTUSERNAME": 1, "ENABLE_MEMSTATS": 1,
}


def evaluate(expr):
    expr = re.sub(r"/\*.*?\*/", "", expr)
    expr = re.sub(r"defined\s*\(\s*(\w+)\s*\)", lambda m: str(DEFINED.get(m.group(1), 0)), expr)
    expr = re.sub(r"\b([A-Za-z_]\w*)\b", lambda m: str(DEFINED.get(m.group(1), 0)), expr)
    expr = expr.replace("&&", " and ").replace("||", " or ").replace("!", " not ")
    return bool(eval(expr))


# The counts 0..15 (openvpn keeps 16 words of a line) one branch's condition takes for `name`.
def counts(cond, name):
    mask = 0
    for n in range(16):
        e = cond.strip()
        e = re.sub(r"^(else )?if", "", e)
        e = re.sub(r"/\*.*?\*/", "", e)
        e = re.sub(r'streq\(p\[0\], "([^"]+)"\)', lambda m: "True" if m.group(1) == name else "False", e)
        # A value asked for is one the line may hold: only its presence counts.
        e = re.sub(r'streq\(p\[(\d+)\], "[^"]*"\)', lambda m: "True" if int(m.group(1)) <= n else "False", e)
        e = re.sub(r"strlen\(p\[(\d+)\]\)", lambda m: "True" if int(m.group(1)) <= n else "False", e)
        e = re.sub(r"p\[(\d+)\]", lambda m: "True" if int(m.group(1)) <= n else "False", e)
        e = e.replace("&&", " and ").replace("||", " or ").replace("!", " not ")
        if eval(e):
            mask |= 1 << n
    return mask


def main():
    source, tag = sys.argv[1], sys.argv[2]
    lines = open(source, encoding="latin-1").read().split("\n")
    # The definition: the last of the lines that begin add_option() (the first is its declaration).
    start = [i for i, l in enumerate(lines) if l.startswith("add_option(struct options *options,")][-1]
    stack = []  # (taking this branch, any branch taken)
    known, left_out, takes = {}, set(), {}
    current = []
    cond = None
    checked = [False]

    # A branch that never calls VERIFY_PERMISSION takes its option in every context.
    def close_branch():
        if current and not checked[0]:
            for n in current:
                known[n].update({"OPT_P_CONNECTION", "OPT_P_INLINE"})
        checked[0] = False
    for line in lines[start:]:
        if line.startswith("}"):
            break
        s = line.strip()
        if s.startswith("#"):
            d = s[1:].strip()
            if d.startswith("ifdef"):
                v = DEFINED.get(d.split()[1], 0) != 0
                stack.append([v, v])
            elif d.startswith("ifndef"):
                v = DEFINED.get(d.split()[1], 0) == 0
                stack.append([v, v])
            elif d.startswith("if"):
                v = evaluate(d[2:])
                stack.append([v, v])
            elif d.startswith("elif"):
                v = not stack[-1][1] and evaluate(d[4:])
                stack[-1] = [v, stack[-1][1] or v]
            elif d.startswith("else"):
                stack[-1] = [not stack[-1][1], True]
            elif d.startswith("endif"):
                stack.pop()
            continue
        taken = all(t for t, _ in stack)
        # A branch of the option chain: "if (" or "else if (" at the function's first level.
        if re.match(r"^    (else )?if \(", line) or cond is not None:
            cond = (cond or "") + line
            if cond.count("(") > cond.count(")"):
                continue
            # The "setenv opt" prefix is read before the options, not as one of them.
            names = [] if 'streq(p[1], "opt")' in cond else re.findall(r'streq\(p\[0\], "([^"]+)"\)', cond)
            cond_text, cond = cond, None
            if names:
                close_branch()
                current = names if taken else []
                for n in names:
                    if taken:
                        known.setdefault(n, set())
                        takes[n] = takes.get(n, 0) | counts(cond_text, n)
                    else:
                        left_out.add(n)
            continue
        if taken and current:
            for mask in re.findall(r"VERIFY_PERMISSION\(([^)]*)\)", line):
                checked[0] = True
                for n in current:
                    known.setdefault(n, set()).update(m.strip() for m in mask.split("|"))
    close_branch()
    # "setenv opt" is a prefix, not an option of its own.
    left_out -= set(known)
    print("// Generated by scripts/gen_openvpn_options.py from openvpn's src/openvpn/options.c at tag %s" % tag)
    print("// (github.com/OpenVPN/openvpn, add_option()): do not edit, run the script instead.")
    print("// OVPN_OPTION(name, may stand in a <connection> block, may be an inline block, the argument")
    print("// counts its parser takes: bit n for n arguments), sorted by name; OVPN_LEFT_OUT(name): in")
    print("// the table, but left out of Debian's build.")
    print("// clang-format off")
    for n in sorted(known):
        m = known[n]
        print('OVPN_OPTION("%s", %s, %s, 0x%04x)' % (n, "true" if "OPT_P_CONNECTION" in m else "false",
                                                   "true" if "OPT_P_INLINE" in m else "false", takes[n]))
    for n in sorted(left_out):
        print('OVPN_LEFT_OUT("%s")' % n)
    print("// clang-format on")

main()
