"""The generated payloads of the benchmarks (the race and the bytes table share them)."""
import random


def make_tree(root, total, files, seed):
    """About TOTAL bytes in FILES files below root: two thirds text with a skewed vocabulary, the
    rest binary records and a little noise, in nested folders."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(3000)]
    weights = [1.0 / (i + 1) for i in range(len(words))]
    for i in range(files):
        size = max(64, int(rng.expovariate(files / total)))
        path = root / ("pkg%02d" % (i % 23)) / ("mod%02d" % (i % 7)) / ("file%04d" % i)
        path.parent.mkdir(parents=True, exist_ok=True)
        if i % 3 == 2:
            records = bytearray()
            while len(records) < size:
                records += rng.getrandbits(32).to_bytes(4, "little") + bytes(12)
                if rng.random() < 0.05:
                    records += rng.randbytes(32)
            path.with_suffix(".bin").write_bytes(bytes(records[:size]))
        else:
            text = []
            length = 0
            while length < size:
                line = " ".join(rng.choices(words, weights, k=rng.randint(3, 14))) + "\n"
                text.append(line)
                length += len(line)
            path.with_suffix(".txt").write_text("".join(text)[:size])
