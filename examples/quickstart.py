"""A first look: compile a schema once, then check values against it."""

from kestrune import ValidationError, Validator

person = Validator({"name": str, "age?": int, "tags": [str]})

print(person.is_valid({"name": "Ada", "tags": ["math"]}))  # True
print({"name": "Ada", "age": "36", "tags": []} in person)   # False

try:
    person.validate({"name": 1, "tags": ["x", 2]})
except ValidationError as error:
    print(error)
    for item in error.errors:
        print(item["code"], item["path"])
