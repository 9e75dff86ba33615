#!/usr/bin/python3
"""Makes the test and benchmark texts of the segmenter (UTF-8).

mixed.txt: about 1 MB of mixed text, mostly Chinese, with some English words, digits and
traditional characters, built from the entries of the word list (jieba's dict.txt), drawn by
their frequency with a fixed pseudo-random sequence, so every run gives the same bytes.

manpages-zh.txt: the Simplified Chinese manual pages installed on this machine, uncompressed
and concatenated (real prose with roff markup and English), when there are any.

Usage: make_corpus.py WORDS.txt OUTPUT_DIR
"""

import bisect
import glob
import gzip
import os
import sys

TARGET_BYTES = 1 << 20

ENGLISH = (
    "search index web page the of and server query word engine open source linux debian "
    "package file system user network data text cache block hello world python program "
    "version update release download install mail news blog music video game"
).split()
TRADITIONAL = "國家 臺灣 語言 電腦 資訊 網路 軟體 學習 經濟 發展 機場 圖書館 歷史 時間 開發".split()
PUNCTUATION = "，，，，。。、；：！？"


class Sequence:
    """A linear congruential generator: the same numbers on every Python version."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return self.state >> 33

    def below(self, n):
        return self.next() % n


def read_words(path):
    words, cumulative, total = [], [], 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or not all("\u4e00" <= c <= "\u9fa5" for c in parts[0]):
                continue
            total += int(parts[1])
            words.append(parts[0])
            cumulative.append(total)
    return words, cumulative, total


def sentence(seq, words, cumulative, total):
    pieces = []
    for _ in range(6 + seq.below(14)):
        roll = seq.below(100)
        if roll < 3:
            pieces.append(" " + " ".join(ENGLISH[seq.below(len(ENGLISH))]
                                         for _ in range(1 + seq.below(4))) + " ")
        elif roll < 5:
            pieces.append(str(seq.below(3000)) + "年上海" if roll == 3 else str(seq.below(100)))
        elif roll < 6:
            pieces.append(TRADITIONAL[seq.below(len(TRADITIONAL))])
        else:
            pieces.append(words[bisect.bisect_right(cumulative, seq.below(total))])
    return "".join(pieces) + PUNCTUATION[seq.below(len(PUNCTUATION))]


def make_mixed(words_path, out_path):
    words, cumulative, total = read_words(words_path)
    seq = Sequence(20100501)
    paragraphs, size = [], 0
    while size < TARGET_BYTES:
        paragraph = "".join(sentence(seq, words, cumulative, total)
                            for _ in range(3 + seq.below(8)))
        paragraphs.append(paragraph)
        size += len(paragraph.encode("utf-8")) + 1
    write(out_path, "\n".join(paragraphs) + "\n")


def make_manpages(out_path):
    texts = []
    for path in sorted(glob.glob("/usr/share/man/zh_CN/man*/*.gz")):
        with gzip.open(path, "rb") as f:
            texts.append(f.read().decode("utf-8", errors="replace"))
    if texts:
        write(out_path, "\n".join(texts))
    elif os.path.exists(out_path):
        os.remove(out_path)


def write(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_corpus.py WORDS.txt OUTPUT_DIR")
    os.makedirs(sys.argv[2], exist_ok=True)
    make_mixed(sys.argv[1], os.path.join(sys.argv[2], "mixed.txt"))
    make_manpages(os.path.join(sys.argv[2], "manpages-zh.txt"))


if __name__ == "__main__":
    main()
