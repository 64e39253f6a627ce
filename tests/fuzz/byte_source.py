"""Choices read from a fuzzer's input bytes.

`ByteSource` offers the part of `random.Random` that the schema generators of
the test suite use (`randrange`, `randint`, `random`, `choice`, `sample`), so
they can be driven by a fuzzer's input and replayed from a saved input without
atheris. Once the bytes run out every choice is the smallest one, so every
input decodes to something and generation always ends.
"""


class ByteSource:
    def __init__(self, data: bytes):
        self.data = data
        self.position = 0

    def byte(self):
        if self.position >= len(self.data):
            return 0
        value = self.data[self.position]
        self.position += 1
        return value

    def left(self):
        return len(self.data) - self.position

    def randrange(self, start, stop=None):
        if stop is None:
            start, stop = 0, start
        span = stop - start
        if span <= 0:
            raise ValueError("empty range")
        value = 0
        width = 1
        while width < span:
            value = value * 256 + self.byte()
            width *= 256
        return start + value % span

    def randint(self, low, high):
        return self.randrange(low, high + 1)

    def random(self):
        return self.byte() / 256

    def choice(self, values):
        return values[self.randrange(len(values))]

    def sample(self, values, k):
        pool = list(values)
        picked = []
        for _ in range(k):
            picked.append(pool.pop(self.randrange(len(pool))))
        return picked

    def take(self, size):
        chunk = self.data[self.position:self.position + size]
        self.position += len(chunk)
        return chunk

    def rest(self):
        return self.take(self.left())

    def text(self, size, alphabet=None):
        """Up to `size` characters: from `alphabet` when given, else code
        points of any plane with the low ones favoured."""
        count = self.randint(0, size)
        chars = []
        for _ in range(count):
            if self.left() == 0:
                break
            if alphabet is not None:
                chars.append(self.choice(alphabet))
                continue
            kind = self.byte() % 8
            if kind < 5:
                chars.append(chr(self.byte() % 128))
            elif kind < 7:
                chars.append(chr(self.randrange(0x80, 0x3000)))
            else:
                chars.append(chr(self.randrange(0x3000, 0x110000)))
        return "".join(chars)
