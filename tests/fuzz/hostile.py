"""Hostile host objects for the membership fuzz target, built from a
`ByteSource`.

Each hook (`__eq__`, `__hash__`, `__len__`, `__iter__`, `__getattr__`,
`__repr__`, `__instancecheck__`, ...) behaves in one way chosen from the
input: plainly, by raising an ordinary exception, by raising a fatal one, by
mutating a container that the check may be iterating, or by answering with
something odd. A `Log` notes every fatal exception raised and every mutation
made, so the target can tell which outcomes are allowed.
"""

import dataclasses


class Fatal(BaseException):
    """A fatal exception of the user's own."""


FATAL_KINDS = [KeyboardInterrupt, SystemExit, MemoryError, RecursionError, Fatal, GeneratorExit]
ORDINARY_KINDS = [ValueError, TypeError, KeyError, AttributeError, LookupError, ZeroDivisionError, StopIteration]

# Behaviours of one hook.
PLAIN, ORDINARY, FATAL, MUTATE, ODD = range(5)


@dataclasses.dataclass
class Log:
    fatal: list = dataclasses.field(default_factory=list)
    mutations: int = 0


class Truthless:
    def __bool__(self):
        raise ValueError("no truth")


class Behaviour:
    """What one hook does when called."""

    def __init__(self, source, log, victims):
        self.kind = source.randrange(5)
        self.exception = (source.choice(FATAL_KINDS) if self.kind == FATAL else source.choice(ORDINARY_KINDS))
        self.odd = source.randrange(6)
        self.log = log
        self.victims = victims
        self.which = source.byte()

    def act(self):
        """Raises or mutates as chosen; returns True when the hook should
        answer oddly."""
        if self.kind == ORDINARY:
            raise self.exception("hostile hook")
        if self.kind == FATAL:
            error = self.exception("hostile hook")
            self.log.fatal.append(error)
            raise error
        if self.kind == MUTATE and self.victims:
            victim = self.victims[self.which % len(self.victims)]
            self.log.mutations += 1
            # The containers' own methods, not the hooks of a hostile subclass.
            if isinstance(victim, dict):
                if self.which & 1 or dict.__len__(victim) == 0:
                    dict.__setitem__(victim, ("added", self.log.mutations), self.log.mutations)
                else:
                    dict.pop(victim, next(dict.__iter__(victim)))
            elif isinstance(victim, list):
                if self.which & 1 or list.__len__(victim) == 0:
                    list.append(victim, self.log.mutations)
                else:
                    list.clear(victim)
            elif isinstance(victim, set):
                set.add(victim, ("added", self.log.mutations))
        return self.kind == ODD


ODD_ANSWERS = [NotImplemented, None, Truthless(), -1, 2**80, "text"]


def make_hostile_class(source, log, victims, base=object):
    """A class whose hooks behave as the input says; returns (class, metaclass
    behaviours). The base may be int, str, list, dict or object."""
    hooks = {name: Behaviour(source, log, victims) for name in
             ("eq", "hash", "len", "iter", "getattr", "repr", "instancecheck", "lt", "bool", "getitem", "keys")}

    def odd(name):
        return ODD_ANSWERS[hooks[name].odd]

    class Meta(type):
        def __instancecheck__(cls, value):
            if hooks["instancecheck"].act():
                return odd("instancecheck")
            return type.__instancecheck__(cls, value)

        def __subclasscheck__(cls, other):
            if hooks["instancecheck"].act():
                return odd("instancecheck")
            return type.__subclasscheck__(cls, other)

    def __eq__(self, other):
        if hooks["eq"].act():
            return odd("eq")
        return base.__eq__(self, other)

    def __hash__(self):
        if hooks["hash"].act():
            return odd("hash")
        return base.__hash__(self) if base.__hash__ is not None else id(self)

    def __len__(self):
        if hooks["len"].act():
            return odd("len")
        return base.__len__(self) if hasattr(base, "__len__") else 0

    def __iter__(self):
        if hooks["iter"].act():
            return odd("iter")
        return base.__iter__(self) if hasattr(base, "__iter__") else iter(())

    def __getattr__(self, name):
        if hooks["getattr"].act():
            return odd("getattr")
        raise AttributeError(name)

    def __repr__(self):
        if hooks["repr"].act():
            return odd("repr")
        return "<hostile>"

    def __lt__(self, other):
        if hooks["lt"].act():
            return odd("lt")
        return base.__lt__(self, other) if hasattr(base, "__lt__") else NotImplemented

    def __bool__(self):
        if hooks["bool"].act():
            return odd("bool")
        return True

    namespace = dict(__eq__=__eq__, __hash__=__hash__, __repr__=__repr__, __lt__=__lt__,
                     __getattr__=__getattr__, __bool__=__bool__)
    if base is not object or source.byte() & 1:
        namespace.update(__len__=__len__, __iter__=__iter__)
    if base is dict:
        def __getitem__(self, key):
            if hooks["getitem"].act():
                return odd("getitem")
            return dict.__getitem__(self, key)

        def keys(self):
            if hooks["keys"].act():
                return odd("keys")
            return dict.keys(self)

        namespace.update(__getitem__=__getitem__, keys=keys)
    return Meta("Hostile", (base,), namespace)
