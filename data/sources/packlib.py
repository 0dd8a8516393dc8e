# What the question generators share: turning text into what the door can
# show (code page 437, 79 bytes a line), placing the right answer among the
# distractors the same way on every run, and writing a question source with
# its licence notice at its head.
import hashlib
import random
import unicodedata

LINE_MAX = 79

# Letters code page 437 lacks, spelt as they are commonly written without
# them.
_SPELL = {'ł': 'l', 'Ł': 'L', 'ø': 'o', 'Ø': 'O', 'đ': 'd', 'Đ': 'D', 'ß': 'ss', 'œ': 'oe',
          'Œ': 'OE', 'þ': 'th', 'ð': 'd', 'ı': 'i', '‘': "'", '’': "'", '“': '"', '”': '"',
          '–': '-', '—': '-', 'ʻ': "'", 'ʼ': "'"}


def cp437(text):
    """The text with every character the door cannot show replaced: by its
    letter without the accent where code page 437 lacks the accented one."""
    out = []
    for ch in text:
        try:
            ch.encode('cp437')
            out.append(ch)
            continue
        except UnicodeEncodeError:
            pass
        if ch in _SPELL:
            out.append(_SPELL[ch])
            continue
        base = ''.join(c for c in unicodedata.normalize('NFD', ch)
                       if not unicodedata.combining(c))
        base.encode('cp437')  # fails loudly on anything else
        out.append(base)
    return ''.join(out)


def gives_away(right, wrong):
    """The length rule of mindlot-que check: a right answer twice as long as
    the distractors on average, or half as long, and 12 characters apart."""
    mean = sum(len(w) for w in wrong) / len(wrong)
    n = len(right)
    return (n >= 2 * mean and n - mean >= 12) or (2 * n <= mean and mean - n >= 12)


def stands_out(right, wrong):
    """The form rule of mindlot-que check: a right answer of several parts
    among distractors of one, or of one among distractors of several."""
    several = parts(right) > 1
    return all((parts(w) > 1) != several for w in wrong)


def fits(text):
    return len(cp437(text).encode('cp437')) <= LINE_MAX


def rng(*keys):
    """A random generator seeded by the keys, so that a question's
    distractors and order stay the same from one run to the next."""
    h = hashlib.sha256('\x1f'.join(str(k) for k in keys).encode()).digest()
    return random.Random(int.from_bytes(h[:8], 'big'))


class Pack:
    """Questions of one source, written as a mindlot-que source."""

    def __init__(self, notice):
        self.notice = notice
        self.cats = {}  # category: [(question, right, [wrong])]
        self.seen = set()
        self.dropped = []

    def add(self, cat, question, right, wrong, keys=(), reviewed=None):
        """Adds a question; keys relate it to others that give it away (no
        game asks two that share one), reviewed is the month YYYY-MM its
        answer, which can change, was last checked."""
        question, right = cp437(question), cp437(right)
        wrong = [cp437(w) for w in wrong]
        texts = [question, right] + wrong
        if len(wrong) != 3 or not all(fits(t) and t for t in texts):
            return False
        folded = {fold(t) for t in [right] + wrong}
        if (len(folded) != 4 or question in self.seen or gives_away(right, wrong)
                or stands_out(right, wrong)):
            self.dropped.append(question)
            return False
        self.seen.add(question)
        self.cats.setdefault(cat, []).append((question, right, wrong, list(keys), reviewed))
        return True

    def count(self, cat=None):
        if cat:
            return len(self.cats.get(cat, []))
        return sum(len(v) for v in self.cats.values())

    def write(self, path):
        lines = ['# ' + l if l else '#' for l in self.notice.strip('\n').split('\n')]
        lines.append('#')
        lines.append('# Generated; edit the generator, not this file.')
        for cat, qs in self.cats.items():
            lines += ['', 'C ' + cat]
            for question, right, wrong, keys, reviewed in qs:
                r = rng('order', question)
                pos = r.randrange(4)
                answers = list(wrong)
                answers.insert(pos, right)
                lines += ['', 'Q ' + question]
                lines += ['K ' + k for k in dict.fromkeys(keys)]
                if reviewed:
                    lines.append('R ' + reviewed)
                lines += [('* ' if i == pos else '- ') + a for i, a in enumerate(answers)]
        with open(path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')


def parts(text):
    """The parts of an answer as mindlot-que check counts them: one, and one
    more for each " and " or " & "."""
    t = text.lower()
    return 1 + t.count(' and ') + t.count(' & ')


def similar(r, pool, right, n=3):
    """n distractors from pool, drawn from those nearest in length to the
    right answer, so that no answer stands out by its look: nor by its form,
    so that a right answer of two parts ("Romeo and Juliet") has a distractor
    of two where the pool has one, and one of one part has one of one."""
    pool = [p for p in dict.fromkeys(pool) if p.casefold() != right.casefold()]
    r.shuffle(pool)
    pool.sort(key=lambda p: abs(len(p) - len(right)))
    near = pool[:max(n * 2, n)]
    got = r.sample(near, n) if len(near) >= n else near
    several = parts(right) > 1
    if got and all((parts(g) > 1) != several for g in got):
        alike = [p for p in pool if (parts(p) > 1) == several and p not in got]
        if alike:
            got[-1] = alike[0]
    return got


def fold(text):
    """Lower case without accents, as mindlot-que check compares answers."""
    return ''.join(c for c in unicodedata.normalize('NFD', text)
                   if not unicodedata.combining(c)).casefold().strip(' .')
