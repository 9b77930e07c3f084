#!/usr/bin/python3
"""The shipped semantic model, built from open lexical data that Debian packages.

  semantic_model.py OUTDIR
      Writes the package into OUTDIR: tokenizer.model (SentencePiece, trained with Debian's
      spm_train), VantrelSemanticEmbedder.onnx and manifest.json.

Sources: WordNet 3.0 (wordnet-base: synsets, glosses, examples, links, inflection exceptions)
for general English; GCIDE (dict-gcide: Webster's 1913 and later additions, headwords and the
start of their senses) for more definitions of the same words; the Free On-line Dictionary of
Computing (dict-foldoc), the Jargon File (dict-jargon) and V.E.R.A. (dict-vera: acronyms and
what they stand for) for the words of today's desktops (browser, login, e-mail, folder, PDF, ...);
the Aiksaurus thesaurus (libaiksaurus-1.2-data: groups of words that can stand for one another)
for everyday words that no definition puts side by side; and the spell-checker word lists of
scowl, graded by how common a word is, for word frequencies.

Word vectors: positive pointwise mutual information between words and the contexts the sources
give them (a synset's words, its gloss and the words of the synsets it links to; a dictionary
entry's headwords, its subject and the start of its definition; a thesaurus meaning's words), reduced to 254 dimensions with
a seeded randomized truncated SVD. A word's vector is scaled by its rarity, so frequent words
barely move a text's vector.

Tokenizer: byte-pair encoding with 64,000 pieces trained on the sources' word list weighted by
word frequency, each common word also capitalised as often, so common words are single pieces
in both spellings and "Web Browser" embeds as "web browser" does. Rarer words are split, so
every piece gets a vector: a piece that spells a whole word is that word's vector; the others
are a weighted least-squares fit that makes the pieces of every word (in lower case,
capitalised, and glued to a preceding bracket or quote) sum to that word's vector, common words
weighing most. An inflected word met only in running text (invoices) takes its base form's
vector. Stop words and the pieces of the fixed query and passage prefixes are nothing. The
begin piece alone holds a faint further dimension, so any text has content.

The graph sums the masked piece vectors, scales the sum to unit length and adds a fixed shared
direction of weight w whose components are all equal (the pieces span only what is orthogonal
to it), into "sentence_embedding" [1, 256]. After the program's normalisation two texts whose
content cosine is r score (r + w^2) / (1 + w^2) whatever their lengths, and the passage's int8
record, scaled by its largest component, keeps the content's precision. w is fitted on pairs
the sources give and the vectors never see: the first word of every 23rd WordNet synset and its
gloss, held out of the contexts. w^2 is the largest (most found) at which queries still find
nothing in the glosses of other fields that share no word with them as often as
UNRELATED_EMPTY_TARGET; the generator prints the curve over w^2.

Everything is deterministic (fixed input order, one thread, fixed seeds): the same sources give
byte-identical files. Run with /usr/bin/python3 (numpy, scipy, python3-onnx, python3-sentencepiece).
"""
import os

# One BLAS thread: sums in a fixed order, so every run gives the same bytes.
for _name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

import gzip
import hashlib
import json
import re
import shutil
import struct
import subprocess
import sys

import numpy as np
import onnx
import scipy.sparse as sparse
from onnx import TensorProto, helper, numpy_helper

WORDNET = "/usr/share/wordnet"
WORDNET_PARTS = ["noun", "verb", "adj", "adv"]
DICTD = "/usr/share/dictd"
THESAURUS = "/usr/share/aiksaurus/words.dat"
SCOWL = "/usr/share/dict/scowl"
# Spell-checker word lists by how common their words are, and the weight that adds to a word's
# frequency: common words become single pieces and are fitted first.
SCOWL_LEVELS = {10: 2000, 20: 600, 35: 150, 40: 60, 50: 20}
SCOWL_LISTS = ["%s.%d" % (name, level) for name in ("english-words", "american-words") for level in SCOWL_LEVELS]
SCOWL_LISTS.append("special-hacker.50")
MODEL_ID = "vantrel-lexical-256-v1"
POSITIONS = 128
DIMENSION = 256
RANK = DIMENSION - 2  # then the begin piece's faint direction, then the shared direction
HELD_OUT_EVERY = 23
# The search's minimum chunk score, and the share of queries without a relevant text that should
# get no hit at all.
MIN_CHUNK_SCORE = 0.71
UNRELATED_EMPTY_TARGET = 0.7
CONTENT_EPSILON = 1e-6
# How far the content space is stretched along the directions in which words and their glosses
# agree (0: not at all).
SHARPENING = 0.5
PIECES = 64000
QUERY_PREFIX = "task: search result | query: "
PASSAGE_PREFIX = "title: none | text: "
MARK = "\u2581"
# WordNet links whose far synset describes this one: hypernyms, hyponyms, similar-to,
# derivations, also-see, attributes.
LINKS = {"@", "@i", "~", "~i", "&", "+", "^", "="}
STOPWORDS = set("""a an the of and or to in on at by for with from as is are was were be been being it its
this that these those which who whom whose what when where why how not no nor but if then than so such
into onto over under about above below up down out off very more most less least some any all each every
other another one two used usually especially something someone somebody etc e g i ie eg having has have
had do does did done can could may might must shall should will would same own also often
you your yours we our ours us my mine me he him his she her hers they them their theirs am via
per just now here there yet still
task search result query title none text see""".split())
WORD = re.compile(r"[a-z]+(?:'[a-z]+)?")
# The spelling forms a word is fitted in, with their weight: after a space, capitalised after a
# space, and glued to what precedes it (after a bracket or a quote).
FREQUENCY_POWER = 0.75
CAPITALISED_FROM = 20
FORMS = ((True, False, 1.0), (True, True, 0.5), (False, False, 0.25))


def words_of(text):
    return WORD.findall(text.lower())


def lemma_words(lemma):
    """The words of a lemma; a hyphenated or multi-part name also as one word (e-mail, email)."""
    parts = words_of(re.sub(r"\(.*?\)", "", lemma).replace("_", " "))
    if len(parts) > 1 and "-" in lemma:
        parts.append("".join(parts))
    return parts


class Contexts:
    """Weighted (word, context) counts and each word's frequency in the sources' running text."""

    def __init__(self):
        self.words = {}
        self.rows, self.cols, self.vals = [], [], []
        self.count = 0
        self.frequency = {}
        self.named = set()  # words that head an entry or name a synset

    def new(self):
        self.count += 1
        return self.count - 1

    def add(self, context, words, weight, running=True):
        for w in words:
            if not running:
                self.named.add(w)
            if running or w not in self.frequency:
                self.frequency[w] = self.frequency.get(w, 0) + (1 if running else 0)
            if w in STOPWORDS or len(w) < 2:
                continue
            self.rows.append(self.words.setdefault(w, len(self.words)))
            self.cols.append(context)
            self.vals.append(weight)


def read_common_words():
    """{word: commonness weight} of the lower-case words in the spell-checker lists."""
    common = {}
    for name in SCOWL_LISTS:
        weight = SCOWL_LEVELS[int(name.rpartition(".")[2])]
        with open(os.path.join(SCOWL, name), encoding="utf-8") as f:
            for line in f:
                word = line.strip()
                if WORD.fullmatch(word) and not word.endswith("'s"):
                    common[word] = max(common.get(word, 0), weight)
    return common


class BaseForms:
    """WordNet's base form of an inflected word (invoices -> invoice): its exception lists,
    then its suffix rules, taking the first candidate that has a vector."""

    RULES = [("s", ""), ("ses", "s"), ("xes", "x"), ("zes", "z"), ("ches", "ch"), ("shes", "sh"),
             ("men", "man"), ("ies", "y"), ("es", "e"), ("es", ""), ("ed", "e"), ("ed", ""),
             ("ing", "e"), ("ing", ""), ("er", ""), ("est", ""), ("er", "e"), ("est", "e")]

    def __init__(self):
        self.exceptions = {}
        for part in WORDNET_PARTS:
            with open(os.path.join(WORDNET, part + ".exc"), encoding="latin-1") as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 2:
                        self.exceptions.setdefault(fields[0], fields[1])

    def vector(self, word, vectors, named):
        """A word that heads an entry keeps its own vector; one met only in running text (a
        plural in a definition) takes its base form's, which the sources describe far better."""
        if word in vectors and word in named:
            return vectors[word]
        base = self.exceptions.get(word)
        if base in vectors:
            return vectors[base]
        for suffix, ending in self.RULES:
            if word.endswith(suffix) and len(word) > len(suffix) + 1:
                base = word[:-len(suffix)] + ending
                if base in vectors and base in named:
                    return vectors[base]
        return vectors.get(word)


def held_out(offset):
    """Synsets whose gloss the vectors never see: their word and gloss are the pairs that w is
    fitted on."""
    return int(offset) % HELD_OUT_EVERY == 0


def read_wordnet(contexts):
    """Every synset as a context; returns the (word, gloss, lexicographer file) pairs of the
    held-out synsets and of the others."""
    synsets = {}
    pairs, training = [], []
    for part in WORDNET_PARTS:
        with open(os.path.join(WORDNET, "data." + part), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue  # the licence header
                head, _, gloss = line.partition(" | ")
                fields = head.split()
                offset, kind = fields[0], fields[2]
                count = int(fields[3], 16)
                lemmas = [w for i in range(count) for w in lemma_words(fields[4 + 2 * i])]
                at = 4 + 2 * count
                links = []
                for i in range(int(fields[at])):
                    symbol, target, target_kind = fields[at + 1 + 4 * i: at + 4 + 4 * i]
                    if symbol in LINKS:
                        links.append(("a" if target_kind == "s" else target_kind, target))
                definition = words_of(gloss.split(";")[0])
                examples = words_of(" ".join(re.findall(r'"([^"]*)"', gloss)))
                query = fields[4].replace("_", " ")
                kept = [w for w in definition if w not in STOPWORDS and w[:4] not in {l[:4] for l in lemmas}]
                if kind in "nv" and len(kept) >= 4 and "(" not in query:
                    (pairs if held_out(offset) else training).append((query, " ".join(kept), fields[1]))
                if held_out(offset):
                    definition, examples = [], []
                synsets[("a" if kind == "s" else kind, offset)] = (lemmas, definition, examples, links)
    for lemmas, definition, examples, links in synsets.values():
        c = contexts.new()
        contexts.add(c, lemmas, 3.0, running=False)
        contexts.add(c, definition, 1.0)
        contexts.add(c, examples, 0.5)
        for link in links:
            if link in synsets:
                contexts.add(c, synsets[link][0], 1.0, running=False)
    return pairs, training


def base64_number(text):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    value = 0
    for ch in text:
        value = value * 64 + alphabet.index(ch)
    return value


def dictd_entries(name):
    """The entries of a dictd database, each once, in file order (its own notes left out)."""
    path = os.path.join(DICTD, name)
    with gzip.open(path + ".dict.dz") as f:
        data = f.read()
    spans = set()
    with open(path + ".index", encoding="utf-8") as f:
        for line in f:
            word, offset, length = line.rstrip("\n").split("\t")
            if not word.startswith("00-database"):
                spans.add((base64_number(offset), base64_number(length)))
    for offset, length in sorted(spans):
        yield data[offset:offset + length].decode("utf-8", "replace")


def add_entry(contexts, heads, parts):
    """One dictionary entry as a context: its headwords, then (words, weight) parts of its text."""
    c = contexts.new()
    contexts.add(c, [w for head in heads for w in lemma_words(head.strip().replace(" ", "_"))], 3.0, running=False)
    for words, weight in parts:
        contexts.add(c, words, weight)


def read_computing(contexts, name, subject):
    """FOLDOC and the Jargon File: headword lines, then paragraphs; the first paragraph's
    subject marks (<...> or [...]) and its start, and the start of the second."""
    for entry in dictd_entries(name):
        head, _, body = entry.partition("\n\n")
        paragraphs = [re.sub(r"\s+", " ", p).strip() for p in body.split("\n\n")]
        paragraphs = [p for p in paragraphs if p and not re.fullmatch(r"\(\d{4}-\d\d-\d\d\)", p)]
        if not paragraphs:
            continue
        first = paragraphs[0]
        subjects = re.findall(subject, first)
        first = re.sub(subject, " ", first)
        parts = [(words_of(" ".join(subjects)), 1.0), (words_of(first)[:60], 1.0)]
        if len(paragraphs) > 1:
            parts.append((words_of(paragraphs[1])[:60], 0.5))
        heads = head.split("\n")
        add_entry(contexts, heads if name == "foldoc" else heads[:1], parts)


def read_acronyms(contexts):
    """V.E.R.A.: an acronym and what it stands for, with the subjects in brackets."""
    for entry in dictd_entries("vera"):
        head, _, body = entry.partition("\n")
        expansion = re.sub(r"\s+", " ", body).strip()
        if expansion:
            add_entry(contexts, [head], [(words_of(expansion), 1.0)])


def read_webster(contexts):
    """GCIDE (Webster's 1913 and later additions): a headword and the start of its senses; the
    pronunciation, etymology, citations and quotations left out."""
    for entry in dictd_entries("gcide"):
        head, _, body = entry.partition("\n")
        headword = head.split("\\")[0].split(",")[0].strip()
        text = re.sub(r"\[([^\[\]\s])?[^\[\]\s]{0,2}\]", lambda m: m.group(1) or "", head + "\n" + body)
        lines = [line for line in text.split("\n")[1:] if not line.startswith("            ")]
        text = re.sub(r"\[[^\]]*\]|--\S+\.?|\\[^\\]*\\", " ", " ".join(lines))
        text = text.replace("{", " ").replace("}", " ")
        if headword:
            add_entry(contexts, [headword], [(words_of(text)[:60], 1.0)])


def read_thesaurus(contexts):
    """Aiksaurus: each of its meanings, a group of words that can stand for one another, as a
    context. Its word list holds each word (spaces written as colons) after a zero byte, then
    the numbers of its meanings as big-endian 16-bit values up to 0xFFFF."""
    with open(THESAURUS, "rb") as f:
        data = f.read()
    meanings = {}
    at = 0
    while at < len(data):
        end = data.index(b"\0", at)
        words = lemma_words(data[at:end].decode("latin-1").replace(":", "_"))
        at = end + 1
        while True:
            (meaning,) = struct.unpack_from(">H", data, at)
            at += 2
            if meaning == 0xFFFF:
                break
            meanings.setdefault(meaning, []).extend(words)
    for meaning in sorted(meanings):
        contexts.add(contexts.new(), meanings[meaning], 1.0, running=False)


def orthonormal(block):
    """An orthonormal basis of a tall block's columns (Cholesky QR, twice for accuracy)."""
    for _ in range(2):
        block = block @ np.linalg.inv(np.linalg.cholesky(block.T @ block).T)
    return block


def word_vectors(contexts):
    """{word: RANK values}: the rarity-scaled unit vector of each content word."""
    shape = (len(contexts.words), contexts.count)
    counts = sparse.csr_matrix((np.array(contexts.vals), (np.array(contexts.rows), np.array(contexts.cols))),
                               shape=shape)
    counts.sum_duplicates()
    total = counts.sum()
    word_sum = np.asarray(counts.sum(axis=1)).ravel()
    context_sum = np.asarray(counts.sum(axis=0)).ravel() ** 0.75  # context smoothing
    context_sum /= context_sum.sum()
    coo = counts.tocoo()
    pmi = np.log(coo.data / total / (word_sum[coo.row] / total) / context_sum[coo.col])
    keep = pmi > 0
    ppmi = sparse.csr_matrix((pmi[keep], (coo.row[keep], coo.col[keep])), shape=shape)

    # Randomized truncated SVD: a Gaussian sketch, two power iterations, then the small
    # eigenproblem of the sketch's Gram matrix (dense work on tall thin blocks only).
    rng = np.random.default_rng(20260101)
    basis = orthonormal(ppmi @ rng.standard_normal((shape[1], RANK + 20)))
    for _ in range(2):
        basis = orthonormal(ppmi @ orthonormal(ppmi.T @ basis))
    small = (ppmi.T @ basis).T
    values, u = np.linalg.eigh(small @ small.T)
    order = np.argsort(values)[::-1][:RANK]
    vectors = (basis @ u[:, order]) * np.sqrt(np.sqrt(np.maximum(values[order], 0.0)))
    vectors /= np.maximum(np.linalg.norm(vectors, axis=1, keepdims=True), 1e-12)

    rarity = np.log(shape[1] / np.diff(counts.indptr)) / np.log(shape[1])
    vectors *= np.clip(rarity, 0.05, 1.0)[:, None]
    return {w: vectors[i] for w, i in contexts.words.items()}


def start_tokenizer(folder, frequency):
    """Starts training tokenizer.model on the word list by frequency, common words also
    capitalised; finish_tokenizer waits for it."""
    lines = []
    for word in sorted(frequency):
        count = frequency[word]
        # Words only named, never used in running text nor listed as common, add little but
        # training time; a capital letter matters for the common words.
        if count >= 1:
            lines.append("%s\t%d" % (word, 4 * count))
        # As often as the lower-case word, so the capitalised spelling of a common word (a title,
        # an application's name) is one piece with the same vector.
        if count >= CAPITALISED_FROM:
            lines.append("%s\t%d" % (word.capitalize(), 4 * count))
    # Relative names from inside a fixed folder: the trainer records its input and output paths
    # in the model, so a random scratch name would change the bytes.
    scratch = os.path.join(folder, "tokenizer-training")
    os.makedirs(scratch, exist_ok=True)
    with open(os.path.join(scratch, "words.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    process = subprocess.Popen(["/usr/bin/spm_train", "--input=words.tsv", "--input_format=tsv", "--model_prefix=tokenizer",
                    "--model_type=bpe", "--vocab_size=%d" % PIECES, "--byte_fallback=true",
                    "--character_coverage=1.0", "--pad_id=0", "--eos_id=1", "--bos_id=2", "--unk_id=3",
                    "--normalization_rule_name=identity", "--split_digits=true",
                    "--input_sentence_size=0", "--shuffle_input_sentence=false", "--random_seed=1",
                    "--num_threads=1", "--minloglevel=2"], cwd=scratch)
    return process, scratch


def finish_tokenizer(folder, started):
    process, scratch = started
    if process.wait() != 0:
        raise SystemExit("spm_train failed with exit code %d" % process.returncode)
    os.replace(os.path.join(scratch, "tokenizer.model"), os.path.join(folder, "tokenizer.model"))
    shutil.rmtree(scratch)


class Encoder:
    """The program's own encoding: characters (or their bytes), then greedy pair merges."""

    def __init__(self, path):
        import sentencepiece
        processor = sentencepiece.SentencePieceProcessor(model_file=path)
        self.size = processor.get_piece_size()
        self.rank = {}
        for piece in range(self.size):
            if processor.is_control(piece) or processor.is_unknown(piece) or processor.is_unused(piece):
                continue
            text = processor.id_to_piece(piece)
            # Best first: higher score, then longer, then lower id (no user-defined pieces here).
            self.rank[text] = (processor.get_score(piece), len(text.encode()), -piece)
        self.ids = {text: -key[2] for text, key in self.rank.items()}
        self.memo = {}

    def encode(self, text):
        if text in self.memo:
            return self.memo[text]
        symbols = []
        for ch in text:
            if ch in self.rank:
                symbols.append(ch)
            else:
                symbols.extend("<0x%02X>" % b for b in ch.encode())
        while len(symbols) > 1:
            best, best_key = None, None
            for i in range(len(symbols) - 1):
                key = self.rank.get(symbols[i] + symbols[i + 1])
                if key is not None and (best_key is None or key > best_key):
                    best, best_key = i, key
            if best is None:
                break
            a, b = symbols[best], symbols[best + 1]
            merged, i = [], 0
            while i < len(symbols):
                if i + 1 < len(symbols) and symbols[i] == a and symbols[i + 1] == b:
                    merged.append(a + b)
                    i += 2
                else:
                    merged.append(symbols[i])
                    i += 1
            symbols = merged
        ids = [self.ids.get(s, 3) for s in symbols]
        self.memo[text] = ids
        return ids


def piece_table(encoder, vectors, frequency, base_forms, named):
    """Piece vectors whose sums over each word's pieces fit the word's vector.

    A piece that spells a whole word after a space is that word's vector (stop words: nothing),
    and the prefixes' pieces are nothing; the other pieces are a weighted least-squares fit of
    what remains of every spelling of every word, so common words weigh most."""
    zero = np.zeros(RANK)
    targets = {}
    for word in sorted(frequency):
        found = base_forms.vector(word, vectors, named)
        targets[word] = zero if found is None else found
    fixed = {piece: zero for prefix in (QUERY_PREFIX, PASSAGE_PREFIX)
             for piece in encoder.encode(prefix.replace(" ", MARK))}
    for word, target in targets.items():
        for marked, capital, _ in FORMS:
            pieces = encoder.encode((MARK if marked else "") + (word.capitalize() if capital else word))
            if marked and len(pieces) == 1:
                fixed.setdefault(pieces[0], target)
    rows, cols, residuals, weights = [], [], [], []
    for word, target in targets.items():
        importance = (1.0 + frequency[word]) ** FREQUENCY_POWER
        for marked, capital, form_weight in FORMS:
            pieces = encoder.encode((MARK if marked else "") + (word.capitalize() if capital else word))
            free = [piece for piece in pieces if piece not in fixed]
            if not free:
                continue
            row = len(residuals)
            rows.extend([row] * len(free))
            cols.extend(free)
            residuals.append(target - sum((fixed[piece] for piece in pieces if piece in fixed), zero))
            weights.append(form_weight * importance)
    targets = residuals
    a = sparse.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(len(targets), encoder.size))
    a.sum_duplicates()
    c = sparse.diags(np.array(weights))
    normal = (a.T @ c @ a).tocsr() + sparse.identity(encoder.size, format="csr") * 0.05
    rhs = a.T @ (c @ np.array(targets))

    # Jacobi-preconditioned conjugate gradients, every column at once.
    inverse_diagonal = 1.0 / normal.diagonal()
    x = np.zeros_like(rhs)
    r = rhs.copy()
    z = r * inverse_diagonal[:, None]
    p = z.copy()
    rz = np.einsum("ij,ij->j", r, z)
    for _ in range(200):
        q = normal @ p
        alpha = rz / np.maximum(np.einsum("ij,ij->j", p, q), 1e-30)
        x += p * alpha
        r -= q * alpha
        if np.sqrt(np.einsum("ij,ij->j", r, r).max()) < 1e-5:
            break
        z = r * inverse_diagonal[:, None]
        rz_next = np.einsum("ij,ij->j", r, z)
        p = z + p * (rz_next / np.maximum(rz, 1e-30))
        rz = rz_next

    table = np.zeros((encoder.size, DIMENSION), dtype=np.float32)
    table[:, :RANK] = x
    for piece, value in fixed.items():
        table[piece, :RANK] = value
    table[2, RANK] = 0.01  # the begin piece: every input holds it once
    return table.astype(np.float64)


def sharpen(encoder, table, pairs):
    """The content space weighed by how words and the glosses that define them go together:
    the direction every text shares is taken out, then the space is stretched along the
    directions in which a word and its gloss agree (the eigenvectors of their symmetric
    cross-covariance over the pairs, each scaled by its positive eigenvalue, mixed with the
    unchanged space by SHARPENING), so related texts score higher against each other than
    unrelated ones."""
    content = slice(0, RANK + 1)
    queries = content_vectors(encoder, table, QUERY_PREFIX, [q for q, _, _ in pairs])[:, content]
    passages = content_vectors(encoder, table, PASSAGE_PREFIX, [p for _, p, _ in pairs])[:, content]
    mean = queries.mean(axis=0) + passages.mean(axis=0)
    mean /= np.linalg.norm(mean)
    queries -= np.outer(queries @ mean, mean)
    passages -= np.outer(passages @ mean, mean)
    agreement = (queries.T @ passages + passages.T @ queries) / (2 * len(pairs))
    values, vectors = np.linalg.eigh(agreement)
    values = np.maximum(values, 0.0)
    scale = (1.0 - SHARPENING) + SHARPENING * values / values.mean()
    out = table.copy()
    rows = table[:, content] - np.outer(table[:, content] @ mean, mean)
    out[:, content] = rows @ (vectors * np.sqrt(scale)) @ vectors.T
    return out


def turned(table):
    """The table turned so that the last axis becomes the shared direction, all components
    equal: the pieces span only what is orthogonal to it."""
    return (table @ householder_to_shared()).astype(np.float16)


def shared_direction():
    return np.full(DIMENSION, 1.0 / np.sqrt(DIMENSION))


def householder_to_shared():
    """The reflection that maps the last axis onto the shared direction (and back)."""
    v = -shared_direction()
    v[-1] += 1.0
    return np.identity(DIMENSION) - 2.0 * np.outer(v, v) / (v @ v)


def content_vectors(encoder, table, prefix, texts):
    """The unit content part of each text's embedding, as the graph computes it (the begin
    piece, the prefix and the text's pieces within the model's positions, and the end piece)."""
    rows, cols = [], []
    for row, text in enumerate(texts):
        pieces = []
        for word in (prefix + text).split():
            pieces.extend(encoder.encode(MARK + word))
        pieces = [2] + pieces[:POSITIONS - 2] + [1]
        rows.extend([row] * len(pieces))
        cols.extend(pieces)
    counts = sparse.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(len(texts), table.shape[0]))
    sums = counts @ table.astype(np.float64)
    return sums / np.maximum(np.linalg.norm(sums, axis=1, keepdims=True), CONTENT_EPSILON)


def fit_shared_weight(encoder, table, pairs):
    """w² of the shared direction: a content cosine r scores (r + w²) / (1 + w²), so a larger w
    lets less related text reach the search's minimum score. The largest w² (most found) at
    which queries still reach none of the unrelated glosses as often as UNRELATED_EMPTY_TARGET;
    prints the curve."""
    queries = content_vectors(encoder, table, QUERY_PREFIX, [q for q, _, _ in pairs])
    passages = content_vectors(encoder, table, PASSAGE_PREFIX, [p for _, p, _ in pairs])
    scores = queries @ passages.T
    own = np.diag(scores).copy()
    # Unrelated: the glosses of other lexicographer files (another field: food, artifacts, acts)
    # that share no word with the query (by its first four letters, as the pairs were made).
    fields = np.array([f for _, _, f in pairs])
    scores[fields[:, None] == fields[None, :]] = -np.inf
    stems = {}
    def stem_matrix(texts):
        rows, cols = [], []
        for row, text in enumerate(texts):
            for stem in {w[:4] for w in words_of(text)}:
                rows.append(row)
                cols.append(stems.setdefault(stem, len(stems)))
        return rows, cols
    q_rows, q_cols = stem_matrix([q for q, _, _ in pairs])
    p_rows, p_cols = stem_matrix([p for _, p, _ in pairs])
    shape = (len(pairs), len(stems))
    q_stems = sparse.csr_matrix((np.ones(len(q_rows)), (q_rows, q_cols)), shape=shape)
    p_stems = sparse.csr_matrix((np.ones(len(p_rows)), (p_rows, p_cols)), shape=shape)
    scores[(q_stems @ p_stems.T).toarray() > 0] = -np.inf
    others = scores.max(axis=1)
    print("held-out pairs: %d; w², found (own gloss reaches the minimum), unrelated empty:" % len(pairs))
    chosen = None
    # Found and empty move fast with w², so it is chosen in steps of 0.01; the curve is printed
    # in steps of 0.05.
    for step in range(0, 301):
        w2 = step * 0.01
        least = MIN_CHUNK_SCORE * (1.0 + w2) - w2
        found = float(np.mean(own >= least))
        empty = float(np.mean(others < least))
        if step % 5 == 0:
            print("  %.2f %.3f %.3f" % (w2, found, empty))
        if empty >= UNRELATED_EMPTY_TARGET:
            chosen = (w2, found, empty)
    if chosen is None:
        raise SystemExit("no weight of the shared direction keeps %.0f %% of unrelated queries empty"
                         % (100 * UNRELATED_EMPTY_TARGET))
    print("chosen w²: %.2f (found %.3f, unrelated empty %.3f)" % chosen)
    return chosen[0]


def write_model(folder, table, w2):
    """Sums the masked piece vectors, scales the sum to unit length and adds the shared
    direction with weight w: whatever a text's length, a content cosine r becomes the score
    (r + w²) / (1 + w²) once the program normalises the output."""
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["gathered"]),
        helper.make_node("Cast", ["gathered"], ["gathered_f"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
        helper.make_node("Mul", ["gathered_f", "mask_3d"], ["states"]),
        helper.make_node("ReduceSum", ["states", "positions_axis"], ["content"], keepdims=0),
        helper.make_node("ReduceL2", ["content"], ["length"], axes=[1], keepdims=1),
        helper.make_node("Max", ["length", "epsilon"], ["divisor"]),
        helper.make_node("Div", ["content", "divisor"], ["unit_content"]),
        helper.make_node("Add", ["unit_content", "shared"], ["sentence_embedding"]),
    ]
    shared = (np.sqrt(w2) * shared_direction()).astype(np.float32)[None, :]
    inits = [numpy_helper.from_array(table.astype(np.float16), "table"),
             numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
             numpy_helper.from_array(np.array([1], dtype=np.int64), "positions_axis"),
             numpy_helper.from_array(np.array([CONTENT_EPSILON], dtype=np.float32), "epsilon"),
             numpy_helper.from_array(shared, "shared")]
    inputs = [helper.make_tensor_value_info(n, TensorProto.INT64, [1, POSITIONS]) for n in ("input_ids", "attention_mask")]
    outputs = [helper.make_tensor_value_info("sentence_embedding", TensorProto.FLOAT, [1, DIMENSION])]
    graph = helper.make_graph(nodes, MODEL_ID, inputs, outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="vantrel")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, "VantrelSemanticEmbedder.onnx"))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_manifest(folder):
    manifest = {
        "modelId": MODEL_ID, "dimension": DIMENSION, "sequenceLength": POSITIONS,
        "queryPrefix": QUERY_PREFIX, "passagePrefix": PASSAGE_PREFIX,
        "bosTokenId": 2, "eosTokenId": 1, "padTokenId": 0, "unkTokenId": 3,
        "sha256": {name: digest(os.path.join(folder, name))
                   for name in ("tokenizer.model", "VantrelSemanticEmbedder.onnx")},
    }
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, sort_keys=True)
        f.write("\n")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    contexts = Contexts()
    held_out_pairs, pairs = read_wordnet(contexts)
    read_computing(contexts, "foldoc", r"<([^>]*)>")
    read_computing(contexts, "jargon", r"\[([^\]]*)\]")
    read_acronyms(contexts)
    read_webster(contexts)
    read_thesaurus(contexts)
    frequency = dict(contexts.frequency)
    for word, weight in read_common_words().items():
        frequency[word] = frequency.get(word, 0) + weight
    training = start_tokenizer(folder, frequency)  # trains while the vectors are computed
    vectors = word_vectors(contexts)
    finish_tokenizer(folder, training)
    encoder = Encoder(os.path.join(folder, "tokenizer.model"))
    table = turned(sharpen(encoder, piece_table(encoder, vectors, frequency, BaseForms(), contexts.named), pairs))
    write_model(folder, table, fit_shared_weight(encoder, table, held_out_pairs))
    write_manifest(folder)


if __name__ == "__main__":
    if len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        main(sys.argv[1])
    else:
        raise SystemExit(__doc__)
