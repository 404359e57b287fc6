#!/usr/bin/env python3
# A plain NumPy rendering of Whisper's published architecture, computed in float64, that the
# runtime's tests compare against. It reads the same files the runtime reads.
#
#   whisper_reference.py mel AUDIO.f32 MELS FRAMES OUT.f32
#       log-mel spectrogram of the audio followed by silence, [MELS][FRAMES]
#   whisper_reference.py model FOLDER AUDIO.f32 POSITIONS PROMPT SAMPLE_LENGTH END OUTFOLDER
#       writes mel.f32, encoder.f32 ([POSITIONS][d]), logits.f32 (after the prompt) and
#       tokens.json (greedy tokens after the prompt, without the end token)
#   whisper_reference.py align FOLDER AUDIO.f32 POSITIONS AUDIO_POSITIONS PROMPT TOKENS END HEADS START_LENGTH OUT.json
#       word boundaries and times of TOKENS (comma list) by the reference's alignment of the
#       cross-attention of HEADS ("layer:head,..."): a list of [first token, token count, start, end]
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


def cross_scores(w, cfg, tokens, encoded, heads):
    x = w["decoder.embed_tokens.weight"][tokens] + w["decoder.embed_positions.weight"][:len(tokens)]
    n_heads = cfg["decoder_attention_heads"]
    kept = {}
    for i in range(cfg["decoder_layers"]):
        p = "decoder.layers.%d" % i
        h = layer_norm(x, w, p + ".self_attn_layer_norm")
        x = x + attention(h, h, w, p + ".self_attn", n_heads, True)
        h = layer_norm(x, w, p + ".encoder_attn_layer_norm")
        q = linear(h, w, p + ".encoder_attn.q_proj")
        k = linear(encoded, w, p + ".encoder_attn.k_proj", bias=False)
        hd = q.shape[1] // n_heads
        for (layer, head) in heads:
            if layer == i:
                cols = slice(head * hd, (head + 1) * hd)
                kept[(layer, head)] = q[:, cols] @ k[:, cols].T / math.sqrt(hd)
        x = x + attention(h, encoded, w, p + ".encoder_attn", n_heads, False)
        h = layer_norm(x, w, p + ".final_layer_norm")
        x = x + linear(gelu(linear(h, w, p + ".fc1")), w, p + ".fc2")
    return np.stack([kept[hd] for hd in heads])


def median_filter(x, width):
    pad = width // 2
    if x.shape[-1] <= pad:
        return x
    padded = np.pad(x, [(0, 0)] * (x.ndim - 1) + [(pad, pad)], mode="reflect")
    windows = np.stack([padded[..., k:k + x.shape[-1]] for k in range(width)], axis=-1)
    return np.sort(windows, axis=-1)[..., pad]


def dtw(x):
    n, m = x.shape
    cost = np.ones((n + 1, m + 1)) * np.inf
    trace = -np.ones((n + 1, m + 1))
    cost[0, 0] = 0
    for j in range(1, m + 1):
        for i in range(1, n + 1):
            c0, c1, c2 = cost[i - 1, j - 1], cost[i - 1, j], cost[i, j - 1]
            if c0 < c1 and c0 < c2:
                c, t = c0, 0
            elif c1 < c0 and c1 < c2:
                c, t = c1, 1
            else:
                c, t = c2, 2
            cost[i, j] = x[i - 1, j - 1] + c
            trace[i, j] = t
    i, j = n, m
    trace[0, :] = 2
    trace[:, 0] = 1
    result = []
    while i > 0 or j > 0:
        result.append((i - 1, j - 1))
        if trace[i, j] == 0:
            i, j = i - 1, j - 1
        elif trace[i, j] == 1:
            i -= 1
        else:
            j -= 1
    result = np.array(result)[::-1, :].T
    return result[0], result[1]


def token_bytes(folder):
    # The bytes of every token of the tiny tokenizer: byte-level text mapped back to bytes.
    data = json.load(open(folder + "/tokenizer.json"))
    chars = list(range(ord("!"), ord("~") + 1)) + list(range(ord("\u00a1"), ord("\u00ac") + 1)) + \
        list(range(ord("\u00ae"), ord("\u00ff") + 1))
    codes = chars[:]
    extra = 0
    for b in range(256):
        if b not in chars:
            chars.append(b)
            codes.append(256 + extra)
            extra += 1
    unmap = {chr(c): b for b, c in zip(chars, codes)}
    vocab = {i: bytes(unmap[ch] for ch in text) for text, i in data["model"]["vocab"].items()}
    special = set()
    for added in data.get("added_tokens", []):
        vocab[added["id"]] = added["content"].encode()
        special.add(added["id"])
    return vocab


def word_tokens(vocab, tokens, end):
    punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
    pieces, current = [], []
    for t in tokens:
        current.append(t)
        text = b"".join(vocab[c] for c in current).decode("utf-8", errors="replace")
        if "\ufffd" in text:
            continue
        pieces.append((text, current))
        current = []
    words = []
    for text, toks in pieces:
        if toks[0] >= end or text.startswith(" ") or text.strip() in punctuation or not words:
            words.append(list(toks))
        else:
            words[-1].extend(toks)
    return words


def align(argv):
    folder, audio_path, positions, audio_positions, prompt, tokens, end, heads, start_length, out = argv[2:12]
    positions, audio_positions, end, start_length = int(positions), int(audio_positions), int(end), int(start_length)
    prompt = [int(t) for t in prompt.split(",")]
    text = [int(t) for t in tokens.split(",")]
    heads = [tuple(int(v) for v in pair.split(":")) for pair in heads.split(",")]
    cfg = json.load(open(folder + "/config.json"))
    w = read_safetensors(folder + "/model.safetensors")
    mel = log_mel(np.fromfile(audio_path, "<f4"), cfg["num_mel_bins"], 2 * positions)
    encoded = encode(w, cfg, mel, positions)
    weights = cross_scores(w, cfg, prompt + text + [end], encoded, heads)
    weights = weights[:, :, :audio_positions]
    weights = np.exp(weights - weights.max(-1, keepdims=True))
    weights /= weights.sum(-1, keepdims=True)
    mean = weights.mean(-2, keepdims=True)
    std = weights.std(-2, keepdims=True)
    weights = (weights - mean) / std
    weights = median_filter(weights, 7)
    matrix = weights.mean(axis=0)[start_length:-1]
    text_indices, time_indices = dtw(-matrix)
    words = word_tokens(token_bytes(folder), text + [end], end)
    result = []
    if len(words) > 1:
        boundaries = np.pad(np.cumsum([len(t) for t in words[:-1]]), (1, 0))
        jumps = np.pad(np.diff(text_indices), (1, 0), constant_values=1).astype(bool)
        jump_times = time_indices[jumps] / 50.0
        for k in range(len(words) - 1):
            result.append([int(boundaries[k]), len(words[k]), float(jump_times[boundaries[k]]),
                           float(jump_times[boundaries[k + 1]])])
    json.dump(result, open(out, "w"))


def main(argv):
    if argv[1] == "align":
        align(argv)
        return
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
