#!/usr/bin/python3
"""The shipped semantic model, built from WordNet's lexical data (Debian's wordnet-base).

  semantic_model.py OUTDIR
      Writes the package into OUTDIR: tokenizer.model (SentencePiece, trained with Debian's
      spm_train), VantrelSemanticEmbedder.onnx and manifest.json.
  semantic_model.py --tokenizer-digest OUTDIR
      Prints the SHA-256 of OUTDIR/tokenizer.model (the value the release build pins).

The model is a table of piece vectors: positive pointwise mutual information between words and
the contexts WordNet gives them (a synset's own words, its gloss, the words of the synsets it
links to), reduced to 255 dimensions with a randomized truncated SVD. A word's vector is scaled
by how rare the word is, so frequent words and the fixed query and passage prefixes barely move
a text's vector; dimension 255 holds a faint direction shared by every piece, so a text of only
unknown words still embeds. The graph sums the masked piece vectors into "sentence_embedding".

Everything is deterministic: fixed input order, one training thread, fixed seeds, so the same
sources give byte-identical files. Run with /usr/bin/python3 (numpy, scipy, python3-onnx).
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import onnx
import scipy.sparse as sparse
from onnx import TensorProto, helper, numpy_helper

WORDNET = "/usr/share/wordnet"
PARTS = ["noun", "verb", "adj", "adv"]
MODEL_ID = "vantrel-lexical-256-v1"
POSITIONS = 128
DIMENSION = 256
RANK = DIMENSION - 1  # the last dimension is the shared faint direction
PIECES = 32000
QUERY_PREFIX = "task: search result | query: "
PASSAGE_PREFIX = "title: none | text: "
# Links whose far synset describes this one: hypernyms, hyponyms, similar-to, derivations, also-see.
LINKS = {"@", "@i", "~", "~i", "&", "+", "^", "="}
STOPWORDS = set("""a an the of and or to in on at by for with from as is are was were be been being it its
this that these those which who whom whose what when where why how not no nor but if then than so such
into onto over under about above below up down out off very more most less least some any all each every
other another one two used usually especially something someone somebody etc e g i ie eg having has have
had do does did done can could may might must shall should will would same own also often
task search result query title none text""".split())
WORD = re.compile(r"[a-z]+(?:'[a-z]+)?")


def read_synsets():
    """[(lemma words, gloss words, linked synset keys)] keyed by (part letter, offset), in file order."""
    synsets = {}
    for part in PARTS:
        with open(os.path.join(WORDNET, "data." + part), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue  # the licence header
                head, _, gloss = line.partition(" | ")
                fields = head.split()
                offset, kind = fields[0], fields[2]
                count = int(fields[3], 16)
                lemmas = [fields[4 + 2 * i] for i in range(count)]
                at = 4 + 2 * count
                links = []
                for i in range(int(fields[at])):
                    symbol, target, target_kind = fields[at + 1 + 4 * i: at + 4 + 4 * i]
                    if symbol in LINKS:
                        links.append(("a" if target_kind == "s" else target_kind, target))
                lemma_words = [w for lemma in lemmas for w in WORD.findall(re.sub(r"\(.*?\)", "", lemma).lower())]
                gloss_words = WORD.findall(gloss.split(";")[0].lower())  # the definition, not the examples
                example_words = WORD.findall(" ".join(re.findall(r'"([^"]*)"', gloss)).lower())
                synsets[("a" if kind == "s" else kind, offset)] = (lemma_words, gloss_words, example_words, links,
                                                                   gloss.strip())
    return synsets


def train_tokenizer(folder, synsets):
    """tokenizer.model from the lemmas and glosses, in lower case and capitalised."""
    lines = []
    for lemma_words, _, _, _, gloss in synsets.values():
        text = " ".join(lemma_words) + " " + gloss
        lines.append(text)
        lines.append(" ".join(w.capitalize() for w in text.split()))
    # Relative names from inside a fixed folder: the trainer records its input and output paths
    # in the model, so a random scratch name would change the bytes.
    scratch = os.path.join(folder, "tokenizer-training")
    os.makedirs(scratch, exist_ok=True)
    with open(os.path.join(scratch, "corpus.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["/usr/bin/spm_train", "--input=corpus.txt", "--model_prefix=tokenizer",
                    "--model_type=bpe", "--vocab_size=%d" % PIECES, "--byte_fallback=true",
                    "--character_coverage=1.0", "--pad_id=0", "--eos_id=1", "--bos_id=2", "--unk_id=3",
                    "--normalization_rule_name=identity", "--split_digits=true",
                    "--input_sentence_size=0", "--shuffle_input_sentence=false",
                    "--num_threads=1", "--minloglevel=2"], check=True, cwd=scratch)
    os.replace(os.path.join(scratch, "tokenizer.model"), os.path.join(folder, "tokenizer.model"))
    shutil.rmtree(scratch)


def word_vectors(synsets):
    """{word: unit vector of RANK values} and {word: weight in [0, 1]}."""
    keys = list(synsets)
    index = {key: i for i, key in enumerate(keys)}
    words = {}
    rows, cols, vals = [], [], []

    def add(word_list, context, weight):
        for w in word_list:
            if w in STOPWORDS or len(w) < 2:
                continue
            rows.append(words.setdefault(w, len(words)))
            cols.append(context)
            vals.append(weight)

    for key, (lemma_words, gloss_words, example_words, links, _) in synsets.items():
        c = index[key]
        add(lemma_words, c, 3.0)
        add(gloss_words, c, 1.0)
        add(example_words, c, 0.5)
        for link in links:
            if link in synsets:
                add(synsets[link][0], c, 1.0)
    counts = sparse.csr_matrix((np.array(vals), (np.array(rows), np.array(cols))), shape=(len(words), len(keys)))
    counts.sum_duplicates()
    total = counts.sum()
    word_sum = np.asarray(counts.sum(axis=1)).ravel()
    context_sum = np.asarray(counts.sum(axis=0)).ravel() ** 0.75
    context_sum /= context_sum.sum()
    coo = counts.tocoo()
    pmi = np.log(coo.data * 1.0 / total / (word_sum[coo.row] / total) / context_sum[coo.col])
    keep = pmi > 0
    ppmi = sparse.csr_matrix((pmi[keep], (coo.row[keep], coo.col[keep])), shape=counts.shape)

    # Randomized truncated SVD: a Gaussian sketch, two power iterations, then the small exact SVD.
    rng = np.random.default_rng(20260101)
    sketch = ppmi @ rng.standard_normal((ppmi.shape[1], RANK + 20))
    basis, _ = np.linalg.qr(sketch)
    for _ in range(2):
        basis, _ = np.linalg.qr(ppmi.T @ basis)
        basis, _ = np.linalg.qr(ppmi @ basis)
    small = (ppmi.T @ basis).T
    u, s, _ = np.linalg.svd(small, full_matrices=False)
    vectors = (basis @ u[:, :RANK]) * np.sqrt(s[:RANK])
    vectors /= np.maximum(np.linalg.norm(vectors, axis=1, keepdims=True), 1e-12)

    contexts_of = np.diff(counts.indptr)
    rarity = np.log(len(keys) / contexts_of)
    weight = np.clip(rarity / np.log(len(keys)), 0.05, 1.0)
    names = sorted(words, key=words.get)
    return {w: vectors[i] for i, w in enumerate(names)}, {w: float(weight[i]) for i, w in enumerate(names)}


def piece_table(folder, vectors, weights):
    import sentencepiece
    processor = sentencepiece.SentencePieceProcessor(model_file=os.path.join(folder, "tokenizer.model"))
    table = np.zeros((processor.get_piece_size(), DIMENSION), dtype=np.float32)
    table[:, RANK] = 0.01
    for piece in range(processor.get_piece_size()):
        text = processor.id_to_piece(piece)
        if not text.startswith("\u2581"):
            continue  # pieces inside a word carry no meaning of their own here
        word = text[1:].lower()
        if word in vectors:
            table[piece, :RANK] = vectors[word] * weights[word]
    return table


def write_model(folder, table):
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["gathered"]),
        helper.make_node("Cast", ["gathered"], ["gathered_f"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
        helper.make_node("Mul", ["gathered_f", "mask_3d"], ["states"]),
        helper.make_node("ReduceSum", ["states", "positions_axis"], ["sentence_embedding"], keepdims=0),
    ]
    inits = [numpy_helper.from_array(table.astype(np.float16), "table"),
             numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
             numpy_helper.from_array(np.array([1], dtype=np.int64), "positions_axis")]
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
    synsets = read_synsets()
    train_tokenizer(folder, synsets)
    vectors, weights = word_vectors(synsets)
    write_model(folder, piece_table(folder, vectors, weights))
    write_manifest(folder)


if __name__ == "__main__":
    if len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        main(sys.argv[1])
    elif len(sys.argv) == 3 and sys.argv[1] == "--tokenizer-digest":
        print(digest(os.path.join(sys.argv[2], "tokenizer.model")))
    else:
        raise SystemExit(__doc__)
