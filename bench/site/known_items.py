"""Known-item queries of the site benchmark: a visitor looks for one page they have in mind.

A fixed seed draws 100 pages per language from the pages with a non-trivial title and body.
For each drawn page it writes the queries a visitor would type to find it again:

- title: the page's title as shown (a site-name suffix shared by most titles is cut off);
- body: 2 or 3 of the rarest words of its main text, by the number of pages of the whole
  site that hold them (Chinese: words of 2 to 4 Han characters, from jieba's dictionary as
  Debian's python3-jieba ships it; English: a run of 2 or 3 consecutive rare words that at
  most 10 pages hold as a phrase);
- other: the Chinese body query converted to the other script with opencc (s2t / t2s).

The queries are stored in known_items.tsv and committed, so that runs stay comparable; they
are made again only on request (bench.py --new-known-items). An engine's answer is its top 10
pages for each query; the figures are success@10 (the page is among them) and MRR@10.
"""

import collections
import hashlib
import random
import re
import subprocess

SEED = 20261216
PER_LANGUAGE = 100
TOP = 10
JIEBA_DICT = "/usr/lib/python3/dist-packages/jieba/dict.txt"
OPENCC_TO_OTHER = {"zh-CN": "s2t.json", "zh-TW": "t2s.json"}
HEADER = ("# Known-item queries of the site benchmark (bench/site/known_items.py); made with "
          f"seed {SEED}. Regenerate only with bench.py --new-known-items.\n"
          "# kind\tlang\tpage\tquery\tpages holding each query word\n")

HAN = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
HAN_WORD = re.compile(r"^[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]{2,4}$")
# English words of a phrase: letters only, at least three of them; punctuation ends a phrase.
EN_CLAUSE = re.compile(r"[^.,;:!?()\[\]{}\"<>=/\\|\n]+")
EN_TOKEN = re.compile(r"[A-Za-z0-9]+(?:['-][A-Za-z0-9]+)*")
EN_WORD = re.compile(r"^[A-Za-z]{3,}$")


def is_chinese(lang):
    return lang.startswith("zh")


# ---------------------------------------------------------------- choosing the pages


def site_suffix(titles):
    """The " - Name" or " | Name" ending most titles share (a site name), or None."""
    endings = collections.Counter()
    for title in titles:
        for sep in (" - ", " | ", " — ", " – "):
            if sep in title:
                endings[sep + title.rsplit(sep, 1)[1]] += 1
    if endings:
        ending, count = endings.most_common(1)[0]
        if count >= 0.5 * len(titles):
            return ending
    return None


def title_query(title, suffix):
    if suffix and title.endswith(suffix):
        title = title[: -len(suffix)]
    return " ".join(title.split())


def eligible(lang, title, text, title_counts):
    """A page with a title that names it alone and a body worth searching: Chinese pages
    need at least 100 Han characters of body (many are partly untranslated), English pages
    at least 300 characters."""
    if not title or title_counts[title] > 1:
        return False
    body = text.split("\n", 1)[1] if "\n" in text else ""
    if is_chinese(lang):
        return len(HAN.findall(title)) >= 2 and len(HAN.findall(body)) >= 100
    return len(re.findall(r"[A-Za-z]", title)) >= 4 and len(body) >= 300


def draw_pages(corpus, langs):
    """{lang: [(path, title query, text)]}: PER_LANGUAGE pages each, drawn with SEED."""
    rng = random.Random(SEED)
    drawn = {}
    for lang in langs:
        pages = [p for p in corpus if p[0].startswith(lang + "/")]
        suffix = site_suffix([t for _, t, _ in pages])
        shown = [(path, title_query(title, suffix), text) for path, title, text in pages]
        counts = collections.Counter(t for _, t, _ in shown)
        candidates = sorted(p for p in shown if eligible(lang, p[1], p[2], counts))
        drawn[lang] = rng.sample(candidates, PER_LANGUAGE)
    return drawn


# ---------------------------------------------------------------- rare words of a body


def opencc(texts, config):
    """Each text converted by `opencc -c config` (one process for all of them)."""
    marker = "\n\u241e\n"  # a line of its own that no page holds, kept by opencc
    done = subprocess.run(["opencc", "-c", config], input=marker.join(texts), text=True,
                          capture_output=True, check=True)
    converted = done.stdout.rstrip("\n").split(marker)
    if len(converted) != len(texts):
        raise RuntimeError("opencc changed the number of texts")
    return converted


def chinese_words(tokenizer, text, simplified):
    """Distinct dictionary words of 2 to 4 Han characters in text, in order. Traditional text
    is segmented through its simplified form (the dictionary is mostly simplified): opencc
    converts character for character here, so spans of the one are spans of the other."""
    source = simplified if simplified is not None and len(simplified) == len(text) else text
    words, at = [], 0
    for token in tokenizer.cut(source, HMM=False):
        if HAN_WORD.match(token):
            words.append(text[at:at + len(token)])
        at += len(token)
    return list(dict.fromkeys(words))


def substring_page_counts(corpus, words):
    """{word: number of pages whose title or text holds it}, for Chinese words."""
    wanted = set(words)
    counts = collections.Counter()
    for _, title, text in corpus:
        page = title + "\n" + text
        seen = set()
        for n in (2, 3, 4):
            for i in range(len(page) - n + 1):
                gram = page[i:i + n]
                if gram in wanted:
                    seen.add(gram)
        counts.update(seen)
    return counts


def english_page_counts(corpus):
    """{lowercased word: number of pages whose title or text holds it as a word}."""
    counts = collections.Counter()
    for _, title, text in corpus:
        counts.update({w.lower() for w in EN_TOKEN.findall(title + "\n" + text)})
    return counts


def rarest_chinese(words, counts, title, n):
    """The n rarest words (ties: first in the text), none inside the title or another."""
    ranked = sorted((counts[w], i, w) for i, w in enumerate(words) if w not in title)
    chosen = []
    for _, _, word in ranked:
        if not any(word in c or c in word for c in chosen):
            chosen.append(word)
        if len(chosen) == n:
            break
    return chosen


def english_runs(text, n):
    """(position, words) of every run of n consecutive tokens within one clause of text."""
    position = 0
    for clause in EN_CLAUSE.findall(text):
        tokens = EN_TOKEN.findall(clause)
        for i in range(len(tokens) - n + 1):
            position += 1
            yield position, tokens[i:i + n]


def phrase_page_counts(corpus, phrases):
    """{phrase (lowercased words): number of pages whose title or text holds it}, a phrase
    being a run of consecutive words of one clause."""
    counts = collections.Counter()
    for n in {len(p) for p in phrases}:
        for _, title, text in corpus:
            counts.update({p for p in (tuple(w.lower() for w in run)
                                       for _, run in english_runs(title + "\n" + text, n))
                           if p in phrases})
    return counts


def english_body(text):
    return text.split("\n", 1)[1] if "\n" in text else text


def english_candidates(text, title, n):
    """(position, run) of the runs a body query may be: n consecutive words (letters, three
    or more) of one clause, no word of the title, no word twice."""
    title_words = {w.lower() for w in EN_TOKEN.findall(title)}
    for position, run in english_runs(english_body(text), n):
        lowered = [w.lower() for w in run]
        if (all(EN_WORD.match(w) for w in run) and len(set(lowered)) == n
                and not any(w in title_words for w in lowered)):
            yield position, run


def rarest_english_phrase(text, counts, phrase_counts, title, n):
    """The candidate run whose commonest word is rarest (ties: smaller sum, then first in the
    text), among the runs that at most TOP pages hold as a phrase if there are any: a phrase
    that more pages hold (a line repeated on every page of a kind, such as "Invalid procedure
    call") names no page a visitor could find by it in the first TOP."""
    best = None
    for position, run in english_candidates(text, title, n):
        lowered = [w.lower() for w in run]
        dfs = [counts[w] for w in lowered]
        key = (phrase_counts[tuple(lowered)] > TOP, max(dfs), sum(dfs), position)
        if best is None or key < best[0]:
            best = (key, run)
    return best[1] if best else []


def generate(corpus, langs):
    """Rows (kind, lang, page, query, word page counts) for the drawn pages."""
    import logging

    import jieba

    jieba.setLogLevel(logging.WARNING)
    tokenizer = jieba.Tokenizer(dictionary=JIEBA_DICT)
    drawn = draw_pages(corpus, langs)
    rng = random.Random(SEED + 1)
    en_counts = english_page_counts(corpus)
    en_phrases = {tuple(w.lower() for w in run) for lang in langs if not is_chinese(lang)
                  for _, title, text in drawn[lang] for n in (2, 3)
                  for _, run in english_candidates(text, title, n)}
    en_phrase_counts = phrase_page_counts(corpus, en_phrases)

    chinese = {}
    for lang in (l for l in langs if is_chinese(l)):
        texts = [text for _, _, text in drawn[lang]]
        simplified = opencc(texts, "t2s.json") if lang == "zh-TW" else [None] * len(texts)
        chinese[lang] = [chinese_words(tokenizer, t, s) for t, s in zip(texts, simplified)]
    zh_counts = substring_page_counts(corpus, {w for ws in chinese.values() for l in ws
                                               for w in l})

    rows = []
    for lang in langs:
        body_rows = []
        for k, (path, title, text) in enumerate(drawn[lang]):
            rows.append(("title", lang, path, title, ""))
            n = rng.choice((2, 3))
            if is_chinese(lang):
                words = rarest_chinese(chinese[lang][k], zh_counts, title, n)
                dfs = [zh_counts[w] for w in words]
            else:
                words = rarest_english_phrase(text, en_counts, en_phrase_counts, title, n)
                dfs = [en_counts[w.lower()] for w in words]
            if len(words) >= 2:
                body_rows.append(("body", lang, path, " ".join(words),
                                  ",".join(map(str, dfs))))
        rows += body_rows
        if is_chinese(lang) and body_rows:
            converted = opencc([r[3] for r in body_rows], OPENCC_TO_OTHER[lang])
            rows += [("other", lang, r[2], q, r[4]) for r, q in zip(body_rows, converted)]
    return rows


# ---------------------------------------------------------------- the stored set


def write_set(path, rows):
    path.write_text(HEADER + "".join("\t".join(r) + "\n" for r in rows), encoding="utf-8")


def read_set(path):
    """[(kind, lang, page, query, counts)] from known_items.tsv."""
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            kind, lang, page, query, counts = line.split("\t")
            rows.append((kind, lang, page, query, counts))
    return rows


def typing_rows(rows):
    """Title queries as a search box sees them while the visitor is still typing the last word:
    for each title query ending in an English word of 5 letters or more, the query with that
    word cut after 3, 4, ... letters (all but the whole word), each a row of kind "typing"."""
    typed = []
    for kind, lang, page, query, _ in rows:
        words = query.split()
        if kind != "title" or not words or not re.fullmatch(r"[A-Za-z]{5,}", words[-1]):
            continue
        last = words[-1]
        for cut in range(3, len(last)):
            typed.append(("typing", lang, page, " ".join(words[:-1] + [last[:cut]]), ""))
    return typed


def set_digest(rows):
    """Identifies a query set, so figures of another set are never mixed in."""
    return hashlib.sha1("\n".join("\t".join(r[:4]) for r in rows).encode()).hexdigest()[:12]


# ---------------------------------------------------------------- the figures


def row_groups(rows, langs):
    """[(label, indexes of rows)] in the order of the table."""
    groups = [("title (all languages)", [i for i, r in enumerate(rows) if r[0] == "title"])]
    for lang in langs:
        groups.append((f"… title {lang}", [i for i, r in enumerate(rows)
                                           if r[0] == "title" and r[1] == lang]))
    for lang in langs:
        groups.append((f"body {lang}", [i for i, r in enumerate(rows)
                                        if r[0] == "body" and r[1] == lang]))
    groups.append(("other script (zh-CN ↔ zh-TW)",
                   [i for i, r in enumerate(rows) if r[0] == "other"]))
    return groups


def scores(rows, top10s, indexes):
    """(success@10, MRR@10) over the given rows."""
    hits, reciprocal = 0, 0.0
    for i in indexes:
        ranked = top10s[i][:TOP]
        if rows[i][2] in ranked:
            hits += 1
            reciprocal += 1.0 / (ranked.index(rows[i][2]) + 1)
    return hits / len(indexes), reciprocal / len(indexes)


def print_typing_table(results, rows, engines):
    """The table of the typing rows (results[engine]["typing"])."""
    digest = set_digest(rows)
    print(f"\nAs the visitor types: {len(rows)} title queries cut inside their last English "
          f"word (set {digest}); success@10 / MRR@10\n")
    print("| queries | n | " + " | ".join(engines) + " |")
    print("|---|---:|" + "---:|" * len(engines))
    cells = []
    for engine in engines:
        typing = results.get(engine, {}).get("typing", {})
        if typing.get("set") == digest:
            s, mrr = scores(rows, typing["top10"], range(len(rows)))
            cells.append(f"{s * 100:.0f} % / {mrr:.2f}")
        else:
            cells.append("not measured")
    print(f"| title, last word unfinished | {len(rows)} | " + " | ".join(cells) + " |")


def print_table(results, rows, langs, engines):
    digest = set_digest(rows)
    measured = [e for e in engines
                if results.get(e, {}).get("known_item", {}).get("set") == digest]
    body_query = {r[2]: r[3] for r in rows if r[0] == "body"}
    unchanged = sum(1 for r in rows if r[0] == "other" and body_query.get(r[2]) == r[3])
    print(f"\nKnown-item search: {len(rows)} queries for {PER_LANGUAGE} pages per language "
          f"(known_items.tsv, set {digest}); success@10 / MRR@10\n")
    print("| queries | n | " + " | ".join(engines) + " |")
    print("|---|---:|" + "---:|" * len(engines))
    for label, indexes in row_groups(rows, langs):
        if not indexes:
            continue
        cells = []
        for engine in engines:
            if engine in measured:
                s, mrr = scores(rows, results[engine]["known_item"]["top10"], indexes)
                cells.append(f"{s * 100:.0f} % / {mrr:.2f}")
            else:
                cells.append("not measured")
        print(f"| {label} | {len(indexes)} | " + " | ".join(cells) + " |")
    print(f"\n- other-script queries that opencc left unchanged: {unchanged}")
    if measured:
        empty = [f"{e} {sum(1 for t in results[e]['known_item']['top10'] if not t)}"
                 for e in measured]
        print("- queries that found no page at all: " + ", ".join(empty))
    for engine in engines:
        if engine not in measured and results.get(engine, {}).get("known_item"):
            print(f"- {engine}: its known-item figures are of another query set; run it again")
