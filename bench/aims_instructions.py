#!/usr/bin/env python3
"""Instructions per side of the aims rows, counted by callgrind: a cross-check of the timed
ratios that the machine's load cannot spoil (it counts work, not speed, so a side with more
instructions per cycle reads better in time than here).

Each row runs alone under valgrind --tool=callgrind; the inclusive counts of the runner's
oursSide and peerSide (the same number of calls each) give the ratio peer/ours, the sense of
speed_x (a time_x row reads as its inverse). A row whose peer is OpenSSL's SSE-level code, or OpenSSL without AVX-512 IFMA, is
measured in the process itself with that mask (as its child would be). OpenSSL's stock rows
run on the processor valgrind presents, which need not be this one. Thread rows are left out:
callgrind runs one thread at a time.

Usage: bench/aims_instructions.py [build dir] [row regex]
"""
import json
import os
import re
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
pattern = sys.argv[2] if len(sys.argv) > 2 else ''
bench = os.path.join(build, 'bench', 'orvane_bench')
here = os.path.dirname(os.path.abspath(__file__))
masks = dict(re.findall(r'constexpr const char\* (k\w+) = "([^"]+)"', open(os.path.join(here, 'masked_openssl.h')).read()))

# The rows and their labels, from one ordinary run.
listing = subprocess.run([bench, '--benchmark_filter=BM_Aim_' + ('.*' + pattern if pattern else ''),
                          '--benchmark_format=json'], capture_output=True, text=True).stdout
rows = []
for b in json.loads(listing)['benchmarks']:
    name = b['name'].replace('/iterations:1/manual_time', '')
    label = b.get('label', '')
    if name.startswith('BM_Aim_Thread') or 'ours_us' not in b:
        continue
    mask = masks['kSseLevel'] if 'SSE-level' in label else masks['kNoIfma'] if 'IFMA' in label else None
    rows.append((name, mask, label))

with tempfile.TemporaryDirectory() as tmp:
    for name, mask, label in rows:
        env = dict(os.environ)
        if mask is not None:
            env['OPENSSL_ia32cap'] = mask
            env['ORVANE_AIM_RESULT'] = os.path.join(tmp, 'result')
        out = os.path.join(tmp, 'callgrind.out')
        subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out, bench,
                        '--benchmark_filter=^' + re.escape(name) + '/iterations'],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        annotated = subprocess.run(['callgrind_annotate', '--inclusive=yes', '--threshold=100', out],
                                   capture_output=True, text=True).stdout
        cost = {}
        for line in annotated.splitlines():
            m = re.match(r'\s*([\d,]+) \(.*?\)\s+\S*aims::\(anonymous namespace\)::(oursSide|peerSide)\(', line)
            if m and m.group(2) not in cost:
                cost[m.group(2)] = int(m.group(1).replace(',', ''))
        ours, peer = cost.get('oursSide'), cost.get('peerSide')
        ratio = f'{peer / ours:.3f}' if ours and peer else 'n/a'
        print(f'{name:36s} ours_Ir={ours} peer_Ir={peer} peer/ours={ratio}  {label}', flush=True)
