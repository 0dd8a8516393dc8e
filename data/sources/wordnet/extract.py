#!/usr/bin/env python3
# Refreshes words.txt from WordNet 3.0 as Debian's wordnet-base installs it
# (/usr/share/wordnet by default): each adjective of one word that WordNet's
# tagged texts use at least once, with how often (cntlist.rev), the
# adjective clusters (a head synset and its satellites, named by the head's
# offset) that its first sense and any sense of it belong to, the words
# that share a synset with it in its first sense, and the direct antonyms
# of that sense.
# The generator reads only this extract, small enough to keep in the tree;
# run this by hand to refresh it.
import collections
import sys

WN = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/wordnet'
count = collections.Counter()
with open(f'{WN}/cntlist.rev') as f:
    for line in f:
        key, _, n = line.split()
        lemma, rest = key.split('%')
        if rest[0] in '35':
            count[lemma] += int(n)

synsets = {}
with open(f'{WN}/data.adj') as f:
    for line in f:
        if line.startswith('  '):
            continue
        t = line.split(' | ')[0].split()
        off, sstype, wcnt = t[0], t[2], int(t[3], 16)
        words = [w.split('(')[0].lower() for w in t[4:4 + 2 * wcnt:2]]
        i = 4 + 2 * wcnt
        ptrs = [t[i + 1 + 4 * p:i + 5 + 4 * p] for p in range(int(t[i]))]
        synsets[off] = (sstype, words, ptrs)

cluster = {}
for off, (sstype, words, ptrs) in synsets.items():
    if sstype == 'a':
        cluster[off] = off
        for sym, target, _, _ in ptrs:
            if sym == '&':
                cluster[target] = off
clusters = collections.defaultdict(set)
for off, (sstype, words, ptrs) in synsets.items():
    for w in words:
        clusters[w].add(cluster.get(off, off))

pairs = set()
for off, (sstype, words, ptrs) in synsets.items():
    for sym, target, _, st in ptrs:
        if sym != '!':
            continue
        src, dst = int(st[:2], 16), int(st[2:], 16)
        w1, w2 = words[src - 1], synsets[target][1][dst - 1]
        if w1.isalpha() and w2.isalpha():
            pairs.add((w1, w2, off))

# The synset of each word's first sense, the one the tagged texts use most.
firstsense = {}
with open(f'{WN}/index.adj') as f:
    for line in f:
        if line.startswith('  '):
            continue
        t = line.split()
        pcnt = int(t[3])
        offsets = t[4 + pcnt + 2:]
        firstsense[t[0]] = offsets[0]
# Antonyms of the first sense only: "passing" is the opposite of "running"
# only in a sense few callers think of first.
antonyms = collections.defaultdict(set)
for w1, w2, off in pairs:
    if firstsense.get(w1) == off:
        antonyms[w1].add(w2)
with open('words.txt', 'w') as out:
    out.write('# An adjective seen at least once in the tagged texts: word, count, the\n'
              '# cluster of its first sense, all its clusters, the other words of its\n'
              '# first sense (- for none), its antonyms (- for none); from WordNet 3.0\n'
              '# (LICENSE beside this file), by extract.py.\n')
    for w in sorted(clusters):
        if not w.isalpha() or count[w] < 1:
            continue
        off = firstsense.get(w)
        first = [x for x in synsets[off][1] if x != w and x.isalpha()] if off else []
        out.write(f'{w} {count[w]} {cluster.get(off, off)} {",".join(sorted(clusters[w]))} '
                  f'{",".join(first) or "-"} {",".join(sorted(antonyms[w])) or "-"}\n')
