#!/usr/bin/env python3
"""A second opinion on the find-and-replace dialect: generated patterns, replacement templates and
subjects go through both our dialect (dialect_oracle) and Python's own `re`, whose dialect it is.
Any difference fails the test, save the departures the dialect documents:

  - lookbehind alternatives of different widths are taken (PCRE2 takes them, Python does not);
  - the bounds on matching work and on the length of a result ("deneme sınırı", TooLong);
  - case folding under (?i) follows the engine: letters whose folding differs (dotted and dotless
    i, sharp s, long s, Kelvin sign), and Python's ASCII-only folding under (?a)(?i);
  - faults of Python 3.11 itself: a possessive repeat of a group that does not backtrack into its
    passes, and a first-character check that ignores a scoped (?a:...), count as a departure when
    Python, given the same pattern written another way, agrees with us; a group whose span Python
    finds wrong (it raises SystemError instead of answering) counts as one whatever we answer;
  - a case that Python cannot answer within seconds is cut short and, when we answer it within
    our bounds, counted apart ("too slow for Python"), not compared.

The generator draws often the shapes where the order of passes and the marks of failed attempts
decide the answer: items that can match an empty text repeated with *, +, ? and {m,n} (greedy, lazy
and possessive), conditionals on the group that encloses them and on later groups, and
backreferences to groups inside repeats.

The cases are the same on every run (a fixed seed, unless --seed gives another).

usage: python_oracle.py [--count N] [--seed S] COMMAND...

COMMAND runs dialect_oracle: its path, or an emulator and its path (the Windows build under Wine).
"""
import random
import re
import signal
import subprocess
import sys
import warnings

warnings.filterwarnings("ignore")  # "possible nested set" and the like: warnings, not errors
# Group numbers written with a sign, spaces or other digits (\g< 1>, (?(+1)...)) are deprecated
# in 3.11 and refused from 3.12; the dialect refuses them.
warnings.filterwarnings("error", category=DeprecationWarning)

SEED = 20241221
UNDECODABLE = "\udcff"  # the byte 0xff of a name that is not UTF-8, as Python sees it

# Subjects: letters of several scripts and cases, digits of two scripts, the white space that
# differs between engines (U+001C, no-break space), line breaks, an astral character, a
# combining accent and an undecodable byte.
SUBJECT_CHARS = list("aabbcAB xx1 2-_.\n") + [
    "\u0663", "\x1c", "\xa0", "ç", "Ç", "ş", "é", "e\u0301", "\U0001f600", UNDECODABLE,
    "ı", "İ", "ß",
]
FOLD_UNSAFE = set("ıİßſ\u212a")

LITERALS = ["a", "b", "c", "x", "1", " ", "-", "ç", "\\.", "\\-", "é", "\U0001f600", "\\n",
            "\\x61", "\\u00e7", "\\141", "\\N{LATIN SMALL LETTER A}", "ı", "İ", UNDECODABLE]
CLASSES = ["[ab]", "[^a]", "[a-c]", "[\\d]", "[\\s\\w]", "[^\\W]", "[-a]", "[]a]", "[^ -]",
           "[\\x1c]", "[ç-ş]", "[^\\S]", "[a\\-z]"]
CATEGORIES = ["\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "."]
ANCHORS = ["^", "$", "\\A", "\\Z", "\\b", "\\B"]
QUANTIFIERS = ["*", "+", "?", "{2}", "{1,3}", "{,2}", "{2,}", "{0}", "{1,1}"]
# For items that can match an empty text: the repeats where engines part ways.
EMPTY_QUANTIFIERS = ["*", "+", "{1,3}", "{0,2}", "{2,4}", "{2}", "{1,}", "{,3}", "?", "{0,1}"]
BROKEN = ["(", ")", "[", "{", "*", "+", "?", "\\", "\\q", "\\z", "(?<n>", "(?", "|", "\\8",
          "{1,0}", "(?P=", "(?i)", "\\g<1>", "]", "[z-a]", "\\x4", "(?(9)a)"]
TEMPLATE_PIECES = ["X", "-", "", "\\n", "\\\\", "\\g<0>", "\\0", "\\07", "\\101", "\\.", "ç",
                   "\\g<00>", "\\a\\b\\t", "\\377", "\U0001f600", "\\x"]
BROKEN_TEMPLATE = ["\\q", "\\", "\\g<", "\\g<x y>", "\\400", "\\9", "\\g<n99>", "\\g1"]


class Generator:
    def __init__(self, rnd):
        self.rnd = rnd
        self.groups = 0
        self.closed = []
        self.named = []
        self.open = []  # groups being generated, innermost last
        self.fold = False

    def literal(self):
        while True:
            lit = self.rnd.choice(LITERALS)
            if not (self.fold and lit in FOLD_UNSAFE):
                return lit

    def atom(self, depth):
        r = self.rnd.random()
        if r < 0.25:
            return self.literal(), True
        if r < 0.35:
            return self.rnd.choice(CLASSES), True
        if r < 0.45:
            return self.rnd.choice(CATEGORIES), True
        if r < 0.53:
            return self.rnd.choice(ANCHORS), False
        if r < 0.58 and self.closed:
            if self.named and self.rnd.random() < 0.3:
                return f"(?P=n{self.rnd.choice(self.named)})", True
            return f"\\{self.rnd.choice(self.closed)}", True
        if r < 0.63 and self.groups:
            g = self.condition_group()
            yes = self.branch(depth + 1)
            no = "|" + self.branch(depth + 1) if self.rnd.random() < 0.6 else ""
            return f"(?({g}){yes}{no})", True
        if r < 0.67:
            # Lookbehind of one fixed-width item: the dialect wants every alternative of one width
            # and PCRE2 does not, a departure left to the engine.
            look = self.rnd.choice(["(?<=", "(?<!"])
            return look + self.rnd.choice([self.literal(), self.rnd.choice(CLASSES)]) + ")", False
        if depth >= 3:
            return self.literal(), True
        if r < 0.80:
            return self.empty_repeat(depth), False
        kind = self.rnd.choice(["(", "(", "(?:", "(?P<", "(?>", "(?=", "(?!"])
        if kind in ("(", "(?P<"):
            self.groups += 1
            number = self.groups
            self.open.append(number)
            body = self.alternation(depth + 1)
            self.open.pop()
            self.closed.append(number)
            if kind == "(?P<":
                self.named.append(number)
            head = f"(?P<n{number}>" if kind == "(?P<" else "("
            return head + body + ")", True
        return kind + self.alternation(depth + 1) + ")", kind not in ("(?=", "(?!")

    def condition_group(self):
        """A group for a conditional: mostly a closed one, else one that encloses it or a later
        one (which may not exist)."""
        r = self.rnd.random()
        if self.open and r < 0.35:
            return self.rnd.choice(self.open)
        if self.closed and r < 0.8:
            return self.rnd.choice(self.closed)
        return self.rnd.randint(1, self.groups + (1 if r < 0.95 else 2))

    def empty_repeat(self, depth):
        """A group that can match an empty text, repeated: its body has an empty alternative, an
        optional item, a lookaround or a conditional (often on the group itself), and it may
        refer back to itself or to the groups it holds."""
        capture = self.rnd.random() < 0.7
        if capture:
            self.groups += 1
            number = self.groups
            self.open.append(number)
        pieces = []
        for _ in range(self.rnd.randint(1, 2)):
            r = self.rnd.random()
            if r < 0.3:
                pieces.append(self.alternation(depth + 1) + "|")
            elif r < 0.5:
                pieces.append(self.literal() + self.rnd.choice(["?", "*", "??", "*?", "?+"]))
            elif r < 0.75:
                g = self.condition_group() if self.groups else 1
                no = "|" + self.branch(depth + 1) if self.rnd.random() < 0.5 else ""
                pieces.append(f"(?({g}){self.branch(depth + 1)}{no})")
            elif r < 0.85:
                pieces.append(self.rnd.choice(["(?=", "(?!"]) + self.branch(depth + 1) + ")")
            else:
                atom, _ = self.atom(depth + 1)
                pieces.append("(?:" + atom + ")?")
        if self.closed and self.rnd.random() < 0.3:
            pieces.append(f"(?:\\{self.rnd.choice(self.closed)})?")
        body = "".join(pieces)
        if capture:
            self.open.pop()
            self.closed.append(number)
            head = "("
        else:
            head = self.rnd.choice(["(?:", "(?:", "(?>"])
        quantifier = self.rnd.choice(EMPTY_QUANTIFIERS) + self.rnd.choice(["", "?", "+"])
        return head + body + ")" + quantifier

    def branch(self, depth):
        out = []
        for _ in range(self.rnd.randint(0 if depth else 1, 3)):
            atom, repeatable = self.atom(depth)
            if repeatable and self.rnd.random() < 0.35:
                atom += self.rnd.choice(QUANTIFIERS) + self.rnd.choice(["", "", "?", "+"])
            out.append(atom)
        return "".join(out)

    def alternation(self, depth):
        branches = [self.branch(depth)]
        while self.rnd.random() < 0.25 and len(branches) < 3:
            branches.append(self.branch(depth))
        return "|".join(branches)

    def pattern(self):
        flags = ""
        if self.rnd.random() < 0.2:
            flags = "(?" + "".join(self.rnd.sample("imsxa", self.rnd.randint(1, 2))) + ")"
        self.fold = "i" in flags
        body = self.alternation(0)
        if self.rnd.random() < 0.1:
            scoped = self.rnd.choice(["(?i:", "(?-i:", "(?s:", "(?a:", "(?x: "])
            self.fold = self.fold or "i" in scoped
            body = scoped + body + ")"
        if self.fold:
            body = "".join(c for c in body if c not in FOLD_UNSAFE)
        if self.rnd.random() < 0.08:
            at = self.rnd.randint(0, len(body))
            body = body[:at] + self.rnd.choice(BROKEN) + body[at:]
        return flags + body

    def template(self):
        pieces = []
        for _ in range(self.rnd.randint(0, 3)):
            r = self.rnd.random()
            if r < 0.05:
                pieces.append(self.rnd.choice(BROKEN_TEMPLATE))
            elif r < 0.45 and self.groups:
                g = self.rnd.randint(1, self.groups)
                if self.named and self.rnd.random() < 0.3:
                    pieces.append(f"\\g<n{self.rnd.choice(self.named)}>")
                else:
                    pieces.append(self.rnd.choice([f"\\{g}", f"\\g<{g}>"]))
            else:
                pieces.append(self.rnd.choice(TEMPLATE_PIECES))
        return "".join(pieces)

    def subject(self):
        chars = [c for c in SUBJECT_CHARS if not (self.fold and c in FOLD_UNSAFE)]
        return "".join(self.rnd.choice(chars) for _ in range(self.rnd.randint(0, 10)))


def cases(count, seed):
    rnd = random.Random(seed)
    # Fixed cases first: the ones the dialect was seen to differ on.
    yield "(?P<g1>(?(1)a|b)?+)+", ".\\08 -", "6ÇXÜÖ%z0fö😀ΐ8Ü-Cİǅ a.JPG"
    yield "\\B", "x", ""
    yield "(?a)\\B|^$", "x", ""
    # The shapes PCRE2 answers otherwise, run by our own matcher.
    yield "(?:[.-]?+(?<=[ab])++){1,3}-{1,2}?ç", "X", "a-ç b--ç"
    yield "(\\t*?(?P<g2>(?P<g3>x|\\x2e😀-0)*?(?![ab])$)){1,2}+(\\1)", "[\\1|\\2|\\3]", "\tx.😀-0"
    yield "([a-zç]*(?(1)a|b)|ı)", "[\\1]", "abaç bı a"
    yield "(?=\\d){1,2}+(?P<g1>a|.){2}", "[\\1]", "12ab3c"
    for _ in range(count):
        gen = Generator(rnd)
        pattern = gen.pattern()
        yield pattern, gen.template(), gen.subject()


def to_bytes(s):
    return s.encode("utf-8", "surrogateescape")


class TooSlow(Exception):
    pass


def too_slow(signum, frame):
    raise TooSlow()


def python_answer(pattern, template, subject):
    # Python's re has no bound on its work: a case that backtracks for seconds is cut short (its
    # engine looks at signals while it matches), and agrees with a refusal for too much work.
    signal.signal(signal.SIGALRM, too_slow)
    signal.setitimer(signal.ITIMER_REAL, 2.0)
    try:
        return "=" + to_bytes(re.sub(pattern, template, subject)).hex()
    except TooSlow:
        return "!TooSlow"
    except (re.error, IndexError, ValueError, OverflowError, DeprecationWarning) as e:
        return "!" + str(e)
    except RecursionError:
        return "!RecursionError"
    except SystemError as e:  # "The span of capturing group is wrong": Python's own fault
        return "!SystemError: " + str(e)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)


def with_atomic_possessives(pattern):
    """The pattern with every possessive repeat of a group, (X){2}+, written as the atomic group it
    stands for, (?>(X){2}). Python 3.11 does not backtrack into the passes of a possessive group
    repeat, so it refuses (\\w+){2}+ on "ab", where the atomic form matches."""
    out = [[]]
    i = 0
    quantifier = re.compile(r"(?:[*+?]|\{\d*(?:,\d*)?\})")
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            out[-1].append(pattern[i:i + 2])
            i += 2
        elif c == "[":
            j = i + 1
            if j < len(pattern) and pattern[j] == "^":
                j += 1
            if j < len(pattern) and pattern[j] == "]":
                j += 1
            while j < len(pattern) and pattern[j] != "]":
                j += 2 if pattern[j] == "\\" else 1
            out[-1].append(pattern[i:j + 1])
            i = j + 1
        elif c == "(":
            out.append(["("])
            i += 1
        elif c == ")" and len(out) > 1:
            group = "".join(out.pop()) + ")"
            i += 1
            m = quantifier.match(pattern, i)
            if m and pattern[m.end():m.end() + 1] == "+":
                out[-1].append("(?>" + group + m.group(0) + ")")
                i = m.end() + 1
            else:
                out[-1].append(group)
        else:
            out[-1].append(c)
            i += 1
    return "".join("".join(part) for part in out)


def without_start_check(pattern):
    """The pattern with an empty lookahead after its global flags. Python 3.11 checks a pattern's
    first character with the global flags even where a scoped (?a:...) governs it, so (?a:\\W)
    never tries "ç"; the lookahead turns that check off."""
    flags = re.match(r"(?:\(\?[aiLmsux]+\))*", pattern).end()
    return pattern[:flags] + "(?=)" + pattern[flags:]


def departure(case, ours, theirs):
    pattern, template, subject = case
    if ours.startswith("!"):
        return "deneme sınırı" in ours or ours == "!TooLong"
    # Python 3.11 sometimes ends a match with a group whose end lies before its start, and then
    # raises SystemError ("please report a bug") instead of answering; the dialect answers with
    # that group unset.
    if theirs.startswith("!SystemError"):
        return True
    # Lookbehind alternatives of different widths, which PCRE2 takes and the dialect refuses.
    if theirs.startswith("!look-behind requires fixed-width pattern"):
        return True
    # Case folding under (?i) is the engine's: letters whose folding differs, and Python's ASCII-only
    # folding under (?a).
    if re.search(r"\(\?[a-zA-Z]*i", pattern) and (
            FOLD_UNSAFE & set(pattern + subject) or re.search(r"\(\?[a-zA-Z-]*a", pattern)):
        return True
    # Faults of Python 3.11, shown by the same pattern written another way.
    for variant in (with_atomic_possessives(pattern), without_start_check(pattern)):
        if variant != pattern and python_answer(variant, template, subject) == ours:
            return True
    return False


def main():
    args = sys.argv[1:]
    count = 4000
    seed = SEED
    while args[:1] in (["--count"], ["--seed"]):
        if args[0] == "--count":
            count = int(args[1])
        else:
            seed = int(args[1])
        args = args[2:]
    oracle = args
    all_cases = list(cases(count, seed))
    lines = "".join("\t".join(to_bytes(x).hex() for x in case) + "\n" for case in all_cases)
    run = subprocess.run(oracle, input=lines.encode(), capture_output=True, check=True)
    answers = run.stdout.decode("utf-8", "replace").split("\n")[:-1]
    assert len(answers) == len(all_cases), (len(answers), len(all_cases))

    differences = []
    stats = {"same": 0, "both_fail": 0, "departure": 0, "slow": 0}
    slow = []
    for case, ours in zip(all_cases, answers):
        theirs = python_answer(*case)
        if ours.startswith("=") and ours == theirs:
            stats["same"] += 1
        elif ours.startswith("!") and theirs.startswith("!"):
            stats["both_fail"] += 1
        elif theirs == "!TooSlow":
            # Answered by us within the bounds, by Python not within seconds: nothing to compare.
            stats["slow"] += 1
            slow.append(case)
        elif departure(case, ours, theirs):
            stats["departure"] += 1
        else:
            differences.append((case, ours, theirs))

    print(f"{len(all_cases)} cases (seed {seed}): {stats['same']} equal results, "
          f"{stats['both_fail']} refused by both, {stats['departure']} documented departures, "
          f"{stats['slow']} too slow for Python, "
          f"{len(differences)} differences; {run.stderr.decode().strip()}")

    def show(answer):
        return repr(bytes.fromhex(answer[1:]).decode("utf-8", "surrogateescape")) \
            if answer.startswith("=") else answer

    for pattern, template, subject in slow[:5]:
        print(f"too slow for Python: re.sub({pattern!r}, {template!r}, {subject!r})")
    for (pattern, template, subject), ours, theirs in differences[:25]:
        print(f"re.sub({pattern!r}, {template!r}, {subject!r}):\n"
              f"    ours   {show(ours)}\n    Python {show(theirs)}")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
