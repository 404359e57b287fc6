#!/usr/bin/env python3
# A plain NumPy rendering of Whisper's published architecture, computed in float64, that the
# runtime's tests compare against. It reads the same files the runtime reads.
#
#   whisper_reference.py mel AUDIO.f32 MELS FRAMES OUT.f32
#       log-mel spectrogram of the audio followed by silence, [MELS][FRAMES]
#   whisper_reference.py model FOLDER AUDIO.f32 POSITIONS PROMPT SAMPLE_LENGTH END OUTFOLDER
#       writes mel.f32, encoder.f32 ([POSITIONS][d]), logits.f32 (after the prompt) and
#       tokens.json (greedy tokens after the prompt, without the end token)
import json
import math
import struct
import sys

import numpy as np

SAMPLE_RATE, N_FFT, HOP = 16000, 400, 160


def read_safetensors(path):
    data = open(path, "rb").read()
    size = struct.unpack("<Q", data[:8])[0]
    header = json.loads(data[8:8 + size])
    base = 8 + size
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[base + begin:base + end]
        dtype = entry["dtype"]
        if dtype == "F32":
            values = np.frombuffer(raw, "<f4")
        elif dtype == "F16":
            values = np.frombuffer(raw, "<f2").astype(np.float32)
        elif dtype == "BF16":
            values = (np.frombuffer(raw, "<u2").astype(np.uint32) << 16).view(np.float32)
        else:
            raise ValueError(dtype)
        if name.startswith("model."):
            name = name[len("model."):]
        tensors[name] = values.reshape(entry["shape"]).astype(np.float64)
    return tensors


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    linear = f / (200.0 / 3)
    logarithmic = 15.0 + np.log(np.maximum(f, 1e-9) / 1000.0) / (np.log(6.4) / 27.0)
    return np.where(f >= 1000.0, logarithmic, linear)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    linear = m * (200.0 / 3)
    logarithmic = 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0))
    return np.where(m >= 15.0, logarithmic, linear)


def mel_filters(n_mels):
    fft_freqs = np.linspace(0, SAMPLE_RATE / 2, 1 + N_FFT // 2)
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2))
    widths = np.diff(edges)
    ramps = edges[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, len(fft_freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / widths[i]
        upper = ramps[i + 2] / widths[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (edges[2:n_mels + 2] - edges[:n_mels]))[:, None]
    return weights.astype(np.float32).astype(np.float64)


def log_mel(audio, n_mels, frames):
    signal = np.concatenate([audio.astype(np.float64), np.zeros(frames * HOP + N_FFT)])
    signal = np.pad(signal, (N_FFT // 2, N_FFT // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    windows = np.stack([signal[t * HOP:t * HOP + N_FFT] * window for t in range(frames)])
    power = np.abs(np.fft.rfft(windows, axis=1)) ** 2
    mel = mel_filters(n_mels) @ power.T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return (log + 4.0) / 4.0


_erf = np.frompyfunc(math.erf, 1, 1)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / math.sqrt(2.0)).astype(np.float64))


def layer_norm(x, w, prefix):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w[prefix + ".weight"] + w[prefix + ".bias"]


def linear(x, w, prefix, bias=True):
    y = x @ w[prefix + ".weight"].T
    return y + w[prefix + ".bias"] if bias else y


def attention(x, source, w, prefix, heads, causal):
    q = linear(x, w, prefix + ".q_proj")
    k = linear(source, w, prefix + ".k_proj", bias=False)
    v = linear(source, w, prefix + ".v_proj")
    n, d = q.shape
    hd = d // heads
    out = np.zeros_like(q)
    for h in range(heads):
        cols = slice(h * hd, (h + 1) * hd)
        scores = q[:, cols] @ k[:, cols].T / math.sqrt(hd)
        if causal:
            scores = scores + np.triu(np.full(scores.shape, -np.inf), 1)
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        scores /= scores.sum(-1, keepdims=True)
        out[:, cols] = scores @ v[:, cols]
    return linear(out, w, prefix + ".out_proj")


def conv1d(x, weight, bias, stride):
    # x: [channels][frames], weight: [out][channels][3], padding 1
    padded = np.pad(x, ((0, 0), (1, 1)))
    frames = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((weight.shape[0], frames))
    for t in range(frames):
        out[:, t] = np.einsum("ock,ck->o", weight, padded[:, t * stride:t * stride + 3])
    return out + bias[:, None]


def encode(w, cfg, mel, positions):
    x = gelu(conv1d(mel, w["encoder.conv1.weight"], w["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, w["encoder.conv2.weight"], w["encoder.conv2.bias"], 2)).T
    x = x + w["encoder.embed_positions.weight"][:positions]
    for i in range(cfg["encoder_layers"]):
        p = "encoder.layers.%d" % i
        h = layer_norm(x, w, p + ".self_attn_layer_norm")
        x = x + attention(h, h, w, p + ".self_attn", cfg["encoder_attention_heads"], False)
        h = layer_norm(x, w, p + ".final_layer_norm")
        x = x + linear(gelu(linear(h, w, p + ".fc1")), w, p + ".fc2")
    return layer_norm(x, w, "encoder.layer_norm")


def decode_logits(w, cfg, tokens, encoded):
    x = w["decoder.embed_tokens.weight"][tokens] + w["decoder.embed_positions.weight"][:len(tokens)]
    for i in range(cfg["decoder_layers"]):
        p = "decoder.layers.%d" % i
        h = layer_norm(x, w, p + ".self_attn_layer_norm")
        x = x + attention(h, h, w, p + ".self_attn", cfg["decoder_attention_heads"], True)
        h = layer_norm(x, w, p + ".encoder_attn_layer_norm")
        x = x + attention(h, encoded, w, p + ".encoder_attn", cfg["decoder_attention_heads"], False)
        h = layer_norm(x, w, p + ".final_layer_norm")
        x = x + linear(gelu(linear(h, w, p + ".fc1")), w, p + ".fc2")
    x = layer_norm(x, w, "decoder.layer_norm")
    return x @ w["decoder.embed_tokens.weight"].T


def main(argv):
    if argv[1] == "mel":
        audio = np.fromfile(argv[2], "<f4")
        log_mel(audio, int(argv[3]), int(argv[4])).astype("<f4").tofile(argv[5])
        return
    folder, audio_path, positions, prompt, sample_length, end, out = argv[2:9]
    positions, sample_length, end = int(positions), int(sample_length), int(end)
    prompt = [int(t) for t in prompt.split(",")]
    cfg = json.load(open(folder + "/config.json"))
    w = read_safetensors(folder + "/model.safetensors")
    mel = log_mel(np.fromfile(audio_path, "<f4"), cfg["num_mel_bins"], 2 * positions)
    encoded = encode(w, cfg, mel, positions)
    tokens = list(prompt)
    first = decode_logits(w, cfg, tokens, encoded)[-1]
    generated = []
    logits = first
    for _ in range(sample_length):
        nxt = int(np.argmax(logits))
        if nxt == end:
            break
        generated.append(nxt)
        tokens.append(nxt)
        if len(tokens) >= cfg["max_target_positions"]:
            break
        logits = decode_logits(w, cfg, tokens, encoded)[-1]
    mel.astype("<f4").tofile(out + "/mel.f32")
    encoded.astype("<f4").tofile(out + "/encoder.f32")
    first.astype("<f4").tofile(out + "/logits.f32")
    json.dump(generated, open(out + "/tokens.json", "w"))


if __name__ == "__main__":
    main(sys.argv)
