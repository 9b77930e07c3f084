#!/usr/bin/python3
"""Small ONNX models for the semantic embedder's tests and benchmark, and a numpy oracle.

  semantic_models.py make OUTDIR
      Writes every test model into OUTDIR (see MODELS below). Weights come from fixed seeds,
      so the same run gives the same files.
  semantic_models.py topic OUTDIR
      Trains OUTDIR/topic.model (SentencePiece, with Debian's spm_train) on the topic words
      below and writes OUTDIR/topic.onnx, a token table in which every topic word is one piece
      pointing along its topic's axis and every other piece adds a faint common direction: texts
      of one topic score near 1 against each other, other texts near 0.
  semantic_models.py oracle MODEL TOKENIZER TEXTS
      For each JSON text line of TEXTS: tokenises with python3-sentencepiece, builds the two
      [1, 128] inputs (begin id, at most 126 pieces, end id, padding; the mask marks them),
      evaluates MODEL's graph with numpy, picks the output by name, pools and normalises.
      Prints one JSON line per text: the 256 values, or {"error": text}.

Run with /usr/bin/python3, which sees Debian's python3-onnx, numpy and python3-sentencepiece.
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

POSITIONS = 128
VOCABULARY = 400  # above the test tokenizer's piece count, so every id has a row
OPSET = 13


def io(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def save(path, nodes, inputs, outputs, initializers):
    graph = helper.make_graph(nodes, "vantrel-test", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def token_states(ids, mask, hidden, seed, scale=1.0, nan_row=None, prefix=""):
    """Nodes computing (table[ids] + positions) * mask as [1, 128, hidden] named prefix+"states"."""
    rng = np.random.default_rng(seed)
    table = (rng.standard_normal((VOCABULARY, hidden)) * scale).astype(np.float32)
    positions = (rng.standard_normal((1, POSITIONS, hidden)) * 0.25 * scale).astype(np.float32)
    if nan_row is not None:
        table[nan_row, 3] = np.nan
    inits = [
        numpy_helper.from_array(table, prefix + "table"),
        numpy_helper.from_array(positions, prefix + "positions"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), prefix + "last_axis"),
    ]
    nodes = [
        helper.make_node("Gather", [prefix + "table", ids], [prefix + "gathered"]),
        helper.make_node("Add", [prefix + "gathered", prefix + "positions"], [prefix + "placed"]),
        helper.make_node("Cast", [mask], [prefix + "mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", [prefix + "mask_f", prefix + "last_axis"], [prefix + "mask_3d"]),
        helper.make_node("Mul", [prefix + "placed", prefix + "mask_3d"], [prefix + "states"]),
    ]
    return nodes, inits


def inputs_of(ids_name="input_ids", mask_name="attention_mask", elem=TensorProto.INT64):
    return [io(ids_name, elem, [1, POSITIONS]), io(mask_name, elem, [1, POSITIONS])]


def token_table(path, hidden, elem=TensorProto.INT64, ids_name="input_ids", output="last_hidden_state", seed=1,
                scale=1.0, nan_row=None):
    nodes, inits = token_states(ids_name, "attention_mask", hidden, seed, scale, nan_row)
    nodes.append(helper.make_node("Identity", ["states"], [output]))
    save(path, nodes, inputs_of(ids_name, "attention_mask", elem), [io(output, TensorProto.FLOAT, [1, POSITIONS, hidden])],
         inits)


def pooled(path, states_name, mean_name):
    """Two outputs from one table of width 768: token states [1, 128, 768], then their mean over
    all positions [1, 768] (padding included, so it differs from pooling over the mask)."""
    nodes, inits = token_states("input_ids", "attention_mask", 768, seed=3)
    nodes.append(helper.make_node("ReduceMean", ["states"], ["mean"], axes=[1], keepdims=0))
    nodes.append(helper.make_node("Identity", ["states"], [states_name]))
    nodes.append(helper.make_node("Identity", ["mean"], [mean_name]))
    outputs = [io(states_name, TensorProto.FLOAT, [1, POSITIONS, 768]), io(mean_name, TensorProto.FLOAT, [1, 768])]
    save(path, nodes, inputs_of(), outputs, inits)


def fixed_width(path, hidden_shape):
    """Token states of the given output shape ([1, 128, H] or [1, D])."""
    width = hidden_shape[-1]
    nodes, inits = token_states("input_ids", "attention_mask", width, seed=4)
    if len(hidden_shape) == 2:
        nodes.append(helper.make_node("ReduceMean", ["states"], ["out"], axes=[1], keepdims=0))
    else:
        nodes.append(helper.make_node("Identity", ["states"], ["out"]))
    save(path, nodes, inputs_of(), [io("out", TensorProto.FLOAT, hidden_shape)], inits)


def echo(path, elem, output_names):
    """[1, 256]: the ids then the mask as floats, so a test reads back exactly what was fed."""
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=TensorProto.FLOAT),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Concat", ["ids_f", "mask_f"], ["fed"], axis=1),
    ]
    outputs = []
    for name in output_names:
        nodes.append(helper.make_node("Identity", ["fed"], [name]))
        outputs.append(io(name, TensorProto.FLOAT, [1, 2 * POSITIONS]))
    save(path, nodes, inputs_of(elem=elem), outputs, [])


def extra_input(path):
    nodes, inits = token_states("input_ids", "attention_mask", 256, seed=5)
    nodes.append(helper.make_node("Cast", ["token_type_ids"], ["types_f"], to=TensorProto.FLOAT))
    nodes.append(helper.make_node("Unsqueeze", ["types_f", "last_axis"], ["types_3d"]))
    nodes.append(helper.make_node("Add", ["states", "types_3d"], ["out"]))
    save(path, nodes, inputs_of() + [io("token_type_ids", TensorProto.INT64, [1, POSITIONS])],
         [io("out", TensorProto.FLOAT, [1, POSITIONS, 256])], inits)


MODELS = {
    "token_table_256.onnx": lambda p: token_table(p, 256),
    "token_table_384.onnx": lambda p: token_table(p, 384, seed=2),
    "token_table_256_int32.onnx": lambda p: token_table(p, 256, elem=TensorProto.INT32),
    "named_ids.onnx": lambda p: token_table(p, 256, ids_name="ids"),
    "sentence_embedding_768.onnx": lambda p: pooled(p, "last_hidden_state", "sentence_embedding"),
    "two_outputs_768.onnx": lambda p: pooled(p, "hidden", "pooled"),
    "hidden_128.onnx": lambda p: fixed_width(p, [1, POSITIONS, 128]),
    "length_100.onnx": lambda p: fixed_width(p, [1, 100]),
    "zeros.onnx": lambda p: token_table(p, 256, scale=0.0),
    "nan.onnx": lambda p: token_table(p, 256, nan_row=2),  # the begin id's row: every text meets it
    "extra_input.onnx": extra_input,
    "echo_int64.onnx": lambda p: echo(p, TensorProto.INT64, ["output"]),
    "echo_int32.onnx": lambda p: echo(p, TensorProto.INT32, ["output"]),
    # Output choice: the first name containing "embedding" or equal to "output", else the first.
    "outputs_a.onnx": lambda p: echo(p, TensorProto.INT64, ["logits", "token_embeddings", "output"]),
    "outputs_b.onnx": lambda p: echo(p, TensorProto.INT64, ["logits", "output", "sentence_embedding"]),
    "outputs_c.onnx": lambda p: echo(p, TensorProto.INT64, ["first", "outputs", "last_output"]),
    "outputs_d.onnx": lambda p: echo(p, TensorProto.INT64, ["states", "my_sentence_embedding_v2"]),
}


TOPICS = [
    ["invoice", "bill", "payment", "overdue", "late", "receipt", "paid", "amount"],
    ["beach", "holiday", "vacation", "flight", "flights", "hotel", "island", "trip"],
    ["database", "server", "backup", "schema", "cluster", "replica", "storage", "index"],
    ["recipe", "kitchen", "dinner", "bake", "flour", "oven", "sugar", "lunch"],
]
FILLER = ["the", "and", "for", "with", "task", "search", "result", "query", "title", "none", "text", "editor",
          "today", "notes", "window", "open", "file", "report", "monday"]


def word_forms(word):
    return [word, word.capitalize(), word.upper()]


def topic(folder):
    import subprocess
    import sentencepiece
    lines = []
    for round_ in range(40):
        for words in TOPICS + [FILLER]:
            forms = [f for w in words for f in word_forms(w)]
            shift = round_ % len(forms)
            lines.append(" ".join(forms[shift:] + forms[:shift]))
    corpus = folder + "/topic_corpus.txt"
    with open(corpus, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["/usr/bin/spm_train", "--input=" + corpus, "--model_prefix=" + folder + "/topic",
                    "--model_type=bpe", "--vocab_size=2000", "--hard_vocab_limit=false", "--byte_fallback=true",
                    "--character_coverage=1.0", "--pad_id=0", "--eos_id=1", "--bos_id=2", "--unk_id=3",
                    "--normalization_rule_name=identity", "--add_dummy_prefix=false",
                    "--remove_extra_whitespaces=false", "--num_threads=1", "--minloglevel=2"], check=True)
    processor = sentencepiece.SentencePieceProcessor(model_file=folder + "/topic.model")
    size = processor.get_piece_size()
    table = np.zeros((size, 256), dtype=np.float32)
    table[:, 255] = 0.01  # the faint common direction, so no text embeds to nothing
    for axis, words in enumerate(TOPICS):
        for form in (f for w in words for f in word_forms(w)):
            for spelled in (form, "\u2581" + form):
                piece = processor.piece_to_id(spelled)
                if processor.id_to_piece(piece) != spelled:
                    raise SystemExit("the topic tokenizer has no piece " + spelled)
                table[piece] = 0.0
                table[piece, axis] = 1.0
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["gathered"]),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_3d"]),
        helper.make_node("Mul", ["gathered", "mask_3d"], ["last_hidden_state"]),
    ]
    inits = [numpy_helper.from_array(table, "table"),
             numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis")]
    save(folder + "/topic.onnx", nodes, inputs_of(), [io("last_hidden_state", TensorProto.FLOAT, [1, POSITIONS, 256])],
         inits)


def make(folder):
    for name, build in MODELS.items():
        build(folder + "/" + name)
    with open(folder + "/corrupt.onnx", "wb") as f:
        f.write(b"\x08\x07 this is not an ONNX model")


# --- the oracle ---------------------------------------------------------------------------

def evaluate(model, feeds):
    values = dict(feeds)
    for init in model.graph.initializer:
        values[init.name] = numpy_helper.to_array(init)
    for node in model.graph.node:
        args = [values[name] for name in node.input]
        attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
        op = node.op_type
        if op == "Gather":
            out = np.take(args[0], args[1].astype(np.int64), axis=attrs.get("axis", 0))
        elif op == "Add":
            out = args[0] + args[1]
        elif op == "Mul":
            out = args[0] * args[1]
        elif op == "Cast":
            out = args[0].astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[attrs["to"]])
        elif op == "Unsqueeze":
            out = np.expand_dims(args[0], tuple(int(a) for a in args[1]))
        elif op == "ReduceMean":
            out = np.mean(args[0], axis=tuple(attrs["axes"]), keepdims=bool(attrs.get("keepdims", 1)))
        elif op == "Concat":
            out = np.concatenate(args, axis=attrs["axis"])
        elif op == "Identity":
            out = args[0]
        else:
            raise SystemExit("the oracle does not know " + op)
        values[node.output[0]] = out
    return [(output.name, values[output.name]) for output in model.graph.output]


def choose_output(outputs):
    for name, value in outputs:
        if "sentence_embedding" in name or "embedding" in name or name == "output":
            return value
    return outputs[0][1]


def embed(model, processor, text, ids_type):
    pieces = processor.encode(text)[:POSITIONS - 2]
    ids = np.zeros((1, POSITIONS), dtype=ids_type)
    mask = np.zeros((1, POSITIONS), dtype=ids_type)
    ids[0, 0] = 2
    ids[0, 1:len(pieces) + 1] = pieces
    ids[0, len(pieces) + 1] = 1
    mask[0, :len(pieces) + 2] = 1
    names = [i.name for i in model.graph.input]
    value = choose_output(evaluate(model, {names[0]: ids, names[1]: mask})).astype(np.float32)
    if value.ndim == 3 and value.shape[0] == 1:
        if value.shape[2] < 256:
            return {"error": "ONNX output hidden_dim %d < 256" % value.shape[2]}
        attended = mask[0, :value.shape[1]] != 0
        vector = value[0, attended, :256].mean(axis=0, dtype=np.float32)
    else:
        flat = value.reshape(-1)
        if flat.size < 256:
            return {"error": "ONNX output length %d < 256" % flat.size}
        vector = flat[:256]
    if not np.all(np.isfinite(vector)):
        return {"error": "ONNX embedder produced NaN or Inf output"}
    norm = np.sqrt(np.sum(vector * vector, dtype=np.float32))
    if norm <= 1e-12:
        return {"error": "ONNX embedder produced near-zero vector"}
    return [float(v) for v in vector / norm]


def oracle(model_path, tokenizer_path, texts_path):
    import sentencepiece
    model = onnx.load(model_path)
    processor = sentencepiece.SentencePieceProcessor(model_file=tokenizer_path)
    ids_type = np.int32 if model.graph.input[0].type.tensor_type.elem_type == TensorProto.INT32 else np.int64
    with open(texts_path, encoding="utf-8") as texts:
        for line in texts:
            print(json.dumps(embed(model, processor, json.loads(line), ids_type)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "topic":
        topic(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "oracle":
        oracle(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        raise SystemExit(__doc__)
