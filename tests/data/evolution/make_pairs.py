"""Writes json_pairs.json: realistic v1 -> v2 payload schemas with their truth.

Each pair is an edit of one of a few base documents (an order, a comment
tree, a payment with variants, a user profile). "truth" is whether every
document v1 accepts is accepted by v2; for "not_subset" the pair carries a
document that v1 accepts and v2 refuses (the tests check both memberships,
which proves the truth), for "subset" the pair says why in "because".
Run it to regenerate the file after editing the pairs.
"""

import copy
import json
import os

ORDER = {
    "type": "object",
    "properties": {
        "id": {"type": "string", "pattern": "^ord-[0-9]{6}$"},
        "version": {"const": 1},
        "status": {"enum": ["new", "paid", "shipped", "cancelled"]},
        "items": {
            "type": "array",
            "minItems": 1,
            "items": {
                "type": "object",
                "properties": {
                    "sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"},
                    "qty": {"type": "integer", "minimum": 1, "maximum": 100},
                    "cents": {"type": "integer", "minimum": 0, "multipleOf": 5},
                },
                "required": ["sku", "qty"],
            },
        },
        "note": {"type": "string", "maxLength": 200},
        "email": {"type": "string"},
        "customer": {"type": ["string", "null"]},
    },
    "required": ["id", "version", "status", "items"],
}

ORDER_DOC = {"id": "ord-000001", "version": 1, "status": "new",
             "items": [{"sku": "ABC-0001", "qty": 1}]}

COMMENT = {
    "$defs": {
        "comment": {
            "type": "object",
            "properties": {
                "author": {"type": "string", "minLength": 1},
                "text": {"type": "string"},
                "replies": {"type": "array", "items": {"$ref": "#/$defs/comment"}},
            },
            "required": ["author", "text"],
            "additionalProperties": False,
        }
    },
    "$ref": "#/$defs/comment",
}

PAYMENT = {
    "oneOf": [
        {"type": "object",
         "properties": {"kind": {"const": "card"}, "last4": {"type": "string", "pattern": "^[0-9]{4}$"}},
         "required": ["kind", "last4"]},
        {"type": "object",
         "properties": {"kind": {"const": "bank"}, "iban": {"type": "string", "minLength": 15, "maxLength": 34}},
         "required": ["kind", "iban"]},
    ]
}

PROFILE = {
    "type": "object",
    "properties": {
        "name": {"type": "string", "maxLength": 100000},
        "age": {"type": "integer", "minimum": 0, "maximum": 150},
        "score": {"type": "number", "minimum": 0},
        "balance": {"type": "integer", "maximum": 2 ** 70},
        "tags": {"type": "array", "items": {"type": "string"}},
        "handle": {"type": "string", "pattern": "^@[a-z]+$"},
    },
    "required": ["name"],
    "additionalProperties": False,
}


def edit(base, path, value=None, delete=False):
    """A copy of base with the value at path (a list of keys) replaced or deleted."""
    out = copy.deepcopy(base)
    node = out
    for key in path[:-1]:
        node = node[key]
    if delete:
        del node[path[-1]]
    else:
        node[path[-1]] = value
    return out


def doc(base, **fields):
    out = copy.deepcopy(base)
    out.update(fields)
    return out


ITEM = ["properties", "items", "items"]
PAIRS = []


def pair(name, old, new, truth, witness=None, because=None):
    entry = {"name": name, "old": old, "new": new, "truth": truth}
    if truth == "not_subset":
        entry["witness"] = witness
    else:
        entry["because"] = because
    PAIRS.append(entry)


pair("order: optional field added with a type", ORDER,
     edit(ORDER, ["properties", "coupon"], {"type": "string"}), "not_subset",
     doc(ORDER_DOC, coupon=1))
pair("order: note made required", ORDER, edit(ORDER, ["required"], ORDER["required"] + ["note"]),
     "not_subset", ORDER_DOC)
pair("order: version made optional", ORDER,
     edit(ORDER, ["required"], ["id", "status", "items"]), "subset",
     because="fewer required fields, the same field schemas")
pair("order: status enum narrowed", ORDER,
     edit(ORDER, ["properties", "status", "enum"], ["new", "paid", "shipped"]), "not_subset",
     doc(ORDER_DOC, status="cancelled"))
pair("order: status enum widened", ORDER,
     edit(ORDER, ["properties", "status", "enum"], ["new", "paid", "shipped", "cancelled", "refunded"]),
     "subset", because="every old status is still listed")
pair("order: qty maximum lowered", ORDER,
     edit(ORDER, ITEM + ["properties", "qty", "maximum"], 50), "not_subset",
     doc(ORDER_DOC, items=[{"sku": "ABC-0001", "qty": 51}]))
pair("order: qty maximum raised", ORDER,
     edit(ORDER, ITEM + ["properties", "qty", "maximum"], 1000), "subset",
     because="1..100 lies within 1..1000")
pair("order: sku pattern changed", ORDER,
     edit(ORDER, ITEM + ["properties", "sku", "pattern"], "^[A-Z]{3}-[0-9]{5}$"), "not_subset",
     ORDER_DOC)
pair("order: sku pattern loosened", ORDER,
     edit(ORDER, ITEM + ["properties", "sku", "pattern"], "^[A-Z]{2,4}-[0-9]{4}$"), "subset",
     because="three letters are two to four letters")
pair("order: maxItems added", ORDER, edit(ORDER, ["properties", "items", "maxItems"], 50),
     "not_subset", doc(ORDER_DOC, items=[{"sku": "ABC-0001", "qty": 1}] * 51))
pair("order: minItems raised", ORDER, edit(ORDER, ["properties", "items", "minItems"], 2),
     "not_subset", ORDER_DOC)
pair("order: version bumped", ORDER, edit(ORDER, ["properties", "version"], {"const": 2}),
     "not_subset", ORDER_DOC)
pair("order: version 1 or 2", ORDER, edit(ORDER, ["properties", "version"], {"enum": [1, 2]}),
     "subset", because="const 1 is one of 1, 2")
pair("order: note maxLength lowered", ORDER,
     edit(ORDER, ["properties", "note", "maxLength"], 100), "not_subset",
     doc(ORDER_DOC, note="n" * 101))
pair("order: cents multipleOf 5 to 10", ORDER,
     edit(ORDER, ITEM + ["properties", "cents", "multipleOf"], 10), "not_subset",
     doc(ORDER_DOC, items=[{"sku": "ABC-0001", "qty": 1, "cents": 5}]))
pair("order: customer no longer null", ORDER,
     edit(ORDER, ["properties", "customer", "type"], "string"), "not_subset",
     doc(ORDER_DOC, customer=None))
pair("order: email given a pattern", ORDER,
     edit(ORDER, ["properties", "email"], {"type": "string", "pattern": ".@."}), "not_subset",
     doc(ORDER_DOC, email=""))
pair("order: closed", ORDER, edit(ORDER, ["additionalProperties"], False), "not_subset",
     doc(ORDER_DOC, extra=True))
pair("order: unchanged", ORDER, copy.deepcopy(ORDER), "subset", because="the same document")
pair("order: qty typed number", ORDER,
     edit(ORDER, ITEM + ["properties", "qty", "type"], "number"), "subset",
     because="every integer is a number")
pair("comment tree: text bounded", COMMENT,
     edit(COMMENT, ["$defs", "comment", "properties", "text", "maxLength"], 500), "not_subset",
     {"author": "a", "text": "t" * 501})
pair("comment tree: text may be null", COMMENT,
     edit(COMMENT, ["$defs", "comment", "properties", "text", "type"], ["string", "null"]), "subset",
     because="the same tree with a wider text")
pair("comment tree: replies required", COMMENT,
     edit(COMMENT, ["$defs", "comment", "required"], ["author", "text", "replies"]), "not_subset",
     {"author": "a", "text": ""})
pair("comment tree: author may be empty", COMMENT,
     edit(COMMENT, ["$defs", "comment", "properties", "author"], {"type": "string"}), "subset",
     because="a wider author, the same tree")
pair("payment: bank variant removed", PAYMENT, {"oneOf": PAYMENT["oneOf"][:1]}, "not_subset",
     {"kind": "bank", "iban": "DE0000000000000"})
pair("payment: cash variant added", PAYMENT,
     {"oneOf": PAYMENT["oneOf"] + [{"type": "object", "properties": {"kind": {"const": "cash"}},
                                    "required": ["kind"]}]},
     "subset", because="the new variant's kind differs from both old kinds, so exactly one still matches")
pair("payment: last4 pattern widened", PAYMENT,
     edit(PAYMENT, ["oneOf", 0, "properties", "last4", "pattern"], "^[0-9]{4,6}$"), "subset",
     because="four digits are four to six digits; the variants stay apart by kind")
pair("profile: name maxLength 100000 to 99999", PROFILE,
     edit(PROFILE, ["properties", "name", "maxLength"], 99999), "not_subset",
     {"name": "n" * 100000})
pair("profile: balance bound below 2**64", PROFILE,
     edit(PROFILE, ["properties", "balance", "maximum"], 2 ** 64), "not_subset",
     {"name": "", "balance": 2 ** 64 + 1})
pair("profile: score made integer", PROFILE,
     edit(PROFILE, ["properties", "score", "type"], "integer"), "not_subset",
     {"name": "", "score": 0.5})
pair("profile: age exclusive minimum", PROFILE,
     edit(PROFILE, ["properties", "age"], {"type": "integer", "exclusiveMinimum": 0, "maximum": 150}),
     "not_subset", {"name": "", "age": 0})
pair("profile: tags unique", PROFILE,
     edit(PROFILE, ["properties", "tags", "uniqueItems"], True), "not_subset",
     {"name": "", "tags": ["a", "a"]})
pair("profile: handle pattern kept, age range narrowed inside", PROFILE,
     edit(PROFILE, ["properties", "age", "maximum"], 200), "subset",
     because="0..150 lies within 0..200")
pair("profile: handle pattern tightened", PROFILE,
     edit(PROFILE, ["properties", "handle", "pattern"], "^@[a-z]{2,}$"), "not_subset",
     {"name": "", "handle": "@a"})
pair("profile: opened", PROFILE, edit(PROFILE, ["additionalProperties"], True), "subset",
     because="a closed object within the same object opened")

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "json_pairs.json"), "w") as f:
        f.write("[\n" + ",\n".join(json.dumps(pair) for pair in PAIRS) + "\n]\n")
    print(len(PAIRS), "pairs")
