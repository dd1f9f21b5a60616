#!/usr/bin/env python3
"""Expected values of the graphic effect tests, worked from the effect rules.

Records as effectentity.table describes them:
  sequences: id -> (priority, replay mode)
  effects:   id -> (sequence id or -1, loop flag, rotation degrees)
Prints three tables: the slot decisions, the node turns and the record lifetimes.
"""
import math

SEQUENCES = {0: (5, 0), 1: (5, 2), 2: (5, 1), 3: (3, 0), 4: (200, 0), 5: (5, 0)}
EFFECTS = {0: (0, 1, 0), 1: (1, 1, 0), 2: (2, 1, 0), 3: (3, 1, 0), 4: (4, 1, 0), 5: (5, 0, 0),
           7: (-1, 0, 0), 9: (1, 0, 0), 10: (-1, 0, 90)}


def decide(existing, new):
    """What a request for effect `new` does to a slot holding `existing` (None: empty)."""
    if existing is not None and new != -1:
        e_seq = EFFECTS[existing][0]
        e_def = SEQUENCES.get(e_seq)
        n_type = EFFECTS.get(new)
        if existing == new:
            if n_type is not None and n_type[1] and e_def is not None and e_def[1] != 0:
                if e_def[1] == 2:
                    return "restart"
            else:
                return "keep"
        else:
            n_def = SEQUENCES.get(n_type[0]) if n_type is not None else None
            # Priorities are bytes compared unsigned.
            if n_def is not None and e_def is not None and (e_def[0] & 0xFF) > (n_def[0] & 0xFF):
                return "ignore"
    if new == -1:
        return "cleared" if existing is not None else "empty"
    return "replace" if existing is not None else "new"


SLOT_CASES = [(0, 0), (1, 1), (2, 2), (9, 9), (7, 7), (0, 3), (4, 0), (0, 4), (0, 1), (3, 0), (0, -1),
              (None, 0), (None, -1), (0, 7)]


def turn(angle, rotation_degrees):
    """The node's rotation quaternion (x, y, z, w) for a placement angle and a type rotation."""
    rotation = float(rotation_degrees) * 0.017453292
    total = angle + rotation if rotation != 0 else angle
    h = total / 2
    return (0.0, math.sin(h), 0.0, math.cos(h))


TURN_CASES = [(0.0, 7), (1.0, 7), (0.5, 10), (-2.0, 10)]

LIFETIME = 180
# (created, now): a record lives while created + 180 >= now.
LIFETIME_CASES = [(1000, 1000 + 179), (1000, 1000 + 180), (1000, 1000 + 181)]


def main():
    print("slots")
    for existing, new in SLOT_CASES:
        print(f"  {existing} {new} {decide(existing, new)}")
    print("turns")
    for angle, effect in TURN_CASES:
        q = turn(angle, EFFECTS[effect][2])
        print(f"  {angle} {effect} " + " ".join(f"{v:.6f}" for v in q))
    print("records")
    for created, now in LIFETIME_CASES:
        print(f"  {created} {now} {'kept' if created + LIFETIME >= now else 'dropped'}")


if __name__ == "__main__":
    main()
