#!/usr/bin/python3
"""Mandarin readings of real text against a reference converter, character by character.

   zh_accuracy.py CLIPSAY REFERENCE_JS MODULE [CHARACTERS] [SEED]

Text: Debian's Simplified Chinese documentation (debian-reference-zh-cn), fortunes
(fortunes-zh, modern prose only) and manual pages (manpages-zh). Each line's Han characters
are kept in runs, joined by "，", and read by `clipsay --playlist -l cmn` and by the
reference; the third-tone changes clipsay makes (3 said as 2 before a 3) are not counted as
disagreements, the reference writing the tones of the words. Prints the agreement, the
disagreement types and words, and a random sample of disagreements to judge by hand.
"""
import collections, glob, gzip, os, random, re, subprocess, sys

HAN = re.compile('[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]+')


def sources():
    with gzip.open('/usr/share/debian-reference/debian-reference.zh-cn.txt.gz', 'rt',
                   errors='replace') as f:
        for line in f:
            yield 'reference', line
    with open('/usr/share/games/fortunes/chinese.u8', encoding='utf-8', errors='replace') as f:
        for line in f:
            yield 'fortunes', line
    for page in sorted(glob.glob('/usr/share/man/zh_CN/man[18]/*.gz'))[:400]:
        with gzip.open(page, 'rt', errors='replace') as f:
            for line in f:
                if not line.startswith(('.', "'")):
                    yield 'manpages', re.sub(r'\\f[BIRP]|\\\(..|\\.', '', line)


def runs(line):
    return '，'.join(HAN.findall(line))


def clipsay_readings(prog, lines):
    text = '\n'.join(lines) + '\n'
    out = subprocess.run([prog, '--playlist', '-l', 'cmn'], input=text.encode(),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    lists, current, last = [], None, None
    for row in out.replace('\r', '').split('\n'):
        if row.endswith(':') or row == '':
            if row and current is not None:
                lists.append(current)
            if row:
                current, last = [], None
            continue
        name, first, end = row.split()[:3]
        # A clip longer than a line goes on where the last line ended.
        if last and last[0] == name and int(first) == last[1] + 1:
            last = (name, int(end))
            continue
        last = (name, int(end))
        if name != 'pause':
            current.append(name)
    if current is not None:
        lists.append(current)
    return lists


def kind(ours, ref):
    if ours[:-1] != ref[:-1]:
        return 'syllable'
    if '5' in (ours[-1], ref[-1]):
        return 'neutral tone'
    return 'tone'


def main():
    prog, js, module = sys.argv[1:4]
    want = int(sys.argv[4]) if len(sys.argv) > 4 else 62000
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 26)
    lines = [(src, runs(l)) for src, l in sources()]
    lines = [(s, l) for s, l in lines if len(l) >= 4]
    seen, unique = set(), []
    for s, l in lines:
        if l not in seen:
            seen.add(l)
            unique.append((s, l))
    rng.shuffle(unique)
    sample, n = [], 0
    for s, l in unique:
        if n >= want:
            break
        sample.append((s, l))
        n += len(HAN.findall(l) and ''.join(HAN.findall(l)))
    texts = [l for _, l in sample]
    ours = []
    for i in range(0, len(texts), 500):
        ours += clipsay_readings(prog, texts[i:i + 500])
    ref = subprocess.run(['node', js, module], input='\n'.join(texts).encode(),
                         stdout=subprocess.PIPE).stdout.decode().split('\n')
    total = agree = skipped = 0
    kinds, words, cases = collections.Counter(), collections.Counter(), []
    by_source = collections.defaultdict(lambda: [0, 0])
    for (src, text), o, r in zip(sample, ours, ref):
        chars = ''.join(HAN.findall(text))
        r = r.split()
        if len(o) != len(chars) or len(r) != len(chars):
            skipped += len(chars)
            continue
        for i, c in enumerate(chars):
            total += 1
            by_source[src][0] += 1
            same = o[i] == r[i]
            # clipsay's third tone said as a second before a third; the reference's 一 and
            # 不 changes are both sides' alike.
            if not same and o[i][:-1] == r[i][:-1] and o[i][-1] == '2' and r[i][-1] == '3':
                same = True
            if same:
                agree += 1
                continue
            by_source[src][1] += 1
            k = kind(o[i], r[i])
            kinds[k] += 1
            context = chars[max(0, i - 3):i + 4]
            words[(c, o[i], r[i])] += 1
            cases.append((context, c, o[i], r[i], k))
    print(f'characters compared: {total} (skipped {skipped}: a reading count that differs)')
    print(f'agreement: {agree / total:.4%}; disagreements {total - agree} '
          f'({(total - agree) / total:.3%})')
    for src, (t, d) in sorted(by_source.items()):
        print(f'  {src}: {t} characters, {d / t:.3%} disagree')
    print('disagreement types:', ', '.join(f'{k} {v}' for k, v in kinds.most_common()))
    print('commonest (character clipsay reference count):')
    for (c, o, r), v in words.most_common(40):
        print(f'  {c} {o} {r} {v}')
    for c in os.environ.get('ZH_SHOW', ''):
        print(f'every disagreement on {c}:')
        for context, ch, o, r, k in cases:
            if ch == c:
                print(f'  {context}  clipsay {o}  reference {r}')
    print('random sample to judge (context, character, clipsay, reference):')
    for context, c, o, r, k in rng.sample(cases, min(50, len(cases))):
        print(f'  {context}  {c}  clipsay {o}  reference {r}  ({k})')


main()
