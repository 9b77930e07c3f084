#!/usr/bin/python3
"""Small ONNX speech models for the transcription tests, each taking the waveform [1, n].

  speech_models.py OUTDIR

No real speech model exists here: these models make token ids or scores straight from the
samples, so the PCM a test feeds decides what the model "hears".

Run with /usr/bin/python3, which sees Debian's python3-onnx and numpy.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
SCALE = 32.768  # a sample of 1000 * id becomes id: (s / 32768) * 32768 / 1000


def save(path, nodes, output_type, output_shape, initializers=()):
    graph = helper.make_graph(
        nodes,
        "vantrel-speech-test",
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "n"])],
        [helper.make_tensor_value_info("tokens", output_type, output_shape)],
        list(initializers),
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def scale():
    return numpy_helper.from_array(np.array(SCALE, dtype=np.float32), "scale")


def ids_model(path, element):
    save(
        path,
        [
            helper.make_node("Mul", ["audio", "scale"], ["scaled"]),
            helper.make_node("Round", ["scaled"], ["rounded"]),
            helper.make_node("Cast", ["rounded"], ["tokens"], to=element),
        ],
        element,
        [1, "n"],
        [scale()],
    )


def main():
    out = sys.argv[1]
    ids_model(f"{out}/ids_int64.onnx", TensorProto.INT64)
    ids_model(f"{out}/ids_int32.onnx", TensorProto.INT32)
    # Scores [1, T, 4]: the waveform read four values a step.
    save(
        f"{out}/scores.onnx",
        [helper.make_node("Reshape", ["audio", "shape"], ["tokens"])],
        TensorProto.FLOAT,
        [1, "t", 4],
        [numpy_helper.from_array(np.array([1, -1, 4], dtype=np.int64), "shape")],
    )
    # Floats of another shape, rounded to ids.
    save(
        f"{out}/float_ids.onnx",
        [helper.make_node("Mul", ["audio", "scale"], ["tokens"])],
        TensorProto.FLOAT,
        [1, "n"],
        [scale()],
    )
    # An output type the decoder does not read.
    save(
        f"{out}/doubles.onnx",
        [helper.make_node("Cast", ["audio"], ["tokens"], to=TensorProto.DOUBLE)],
        TensorProto.DOUBLE,
        [1, "n"],
    )
    with open(f"{out}/corrupt.onnx", "wb") as corrupt:
        corrupt.write(b"not an onnx model at all")


if __name__ == "__main__":
    main()
