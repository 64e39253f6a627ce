"""The schema of the demonstration that ``kestrune`` runs with no arguments.

Also usable from the shell: ``kestrune kestrune.demo.schema:order FILE``.
"""

from typing import Annotated, Literal

from kestrune import Ge, MinLen, Regex, Validator

order = Validator(
    {
        "id": Annotated[int, Ge(1)],
        "customer": {
            "name": Annotated[str, MinLen(1)],
            "email": Annotated[str, Regex(r"[^@\s]+@[^@\s]+\.[a-z]+")],
        },
        "items": [
            {
                "sku": Annotated[str, Regex(r"[A-Z]{3}-[0-9]{4}")],
                "quantity": Annotated[int, Ge(1)],
                "price": Annotated[float, Ge(0)],
            }
        ],
        "status": Literal["open", "paid", "shipped"],
        "note?": str,
    }
)
