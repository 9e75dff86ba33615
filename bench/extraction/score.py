#!/usr/bin/env python3
"""Scores extractor outputs against the hand-checked main text of the article pages.

Tokens are \\w+; each page is compared as a multiset of overlapping 4-token sequences.
Precision is the mean over pages with output, recall the mean over all pages, F1 the harmonic
mean of the two means.

usage: score.py GROUND_TRUTH.json NAME=OUTPUT.json [NAME=OUTPUT.json ...]
"""
import json
import re
import sys
from collections import Counter

TOKEN = re.compile(r"\w+", re.UNICODE)


def shingles(text, n=4):
    tokens = TOKEN.findall(text or "")
    return Counter(tuple(tokens[i:i + n]) for i in range(max(1, len(tokens) - n + 1))
                   if tokens[i:i + n])


def page_scores(truth, predicted):
    t, p = shingles(truth), shingles(predicted)
    tp = sum((t & p).values())
    fp = sum((p - t).values())
    fn = sum((t - p).values())
    if fp == 0 and fn == 0:
        return 1.0, 1.0
    precision = tp / (tp + fp) if tp + fp else 0.0
    recall = tp / (tp + fn) if tp + fn else 0.0
    return precision, recall


def score(truth, output):
    precisions, recalls = [], []
    for page_id, item in truth.items():
        predicted = output.get(page_id, "")
        precision, recall = page_scores(item["articleBody"], predicted)
        if predicted.strip():
            precisions.append(precision)
        recalls.append(recall)
    p = sum(precisions) / len(precisions) if precisions else 0.0
    r = sum(recalls) / len(recalls) if recalls else 0.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, f1, len(precisions)


def main():
    truth = json.load(open(sys.argv[1], encoding="utf-8"))
    print(f"{'extractor':<24}{'precision':>10}{'recall':>10}{'F1':>10}{'with output':>13}")
    for arg in sys.argv[2:]:
        name, path = arg.split("=", 1)
        p, r, f1, n = score(truth, json.load(open(path, encoding="utf-8")))
        print(f"{name:<24}{p:>10.3f}{r:>10.3f}{f1:>10.3f}{n:>9}/{len(truth)}")


if __name__ == "__main__":
    main()
