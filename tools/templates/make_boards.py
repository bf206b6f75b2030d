#!/usr/bin/env python3
"""Writes the board templates and the candy cell templates under assets/Prefab/.

The boards are regular: 72 cells in nine columns, eleven card places, a trigger per place. This
script is their source; run it after changing the layout and commit what it writes.
"""
import json
import os
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
# --out DIR writes the same files under DIR instead (the tests compare them with the committed ones).
if "--out" in sys.argv:
    ROOT = sys.argv[sys.argv.index("--out") + 1]

# Where the card's eleven places sit, as integer offsets from the pivot (0, 5): a dropped candy
# then falls straight into a column at every quarter turn and stays within x = -4..4.
CARD_PLACES = {
    73: (0, 2), 74: (-1, 2), 75: (1, 2), 76: (-2, 2), 77: (2, 2),
    78: (1, -2), 79: (-2, 0), 80: (-1, -2), 81: (0, -2), 82: (-2, -2), 83: (2, 0),
}
ROW0_Y = -7        # world height of the bottom row
PIVOT = (0, 5)
EXIT_SIZE = 0.8    # side of each place's exit trigger: a candy leaves it after falling ~1 unit

MODES = {
    "Level": dict(board="PlayGameInLevel", kart="KartInLevel", candy="ALLCInLevel",
                  trigger="TriggerInLevel", cell="CandyInLevel"),
    "Grops": dict(board="PlayGameInGrops", kart="KartInGrops", candy="ALLCInGrops",
                  trigger="TriggerInGrop", cell="CandyInGrops"),
}

# The card editor's own parts, placed from the same layout: a column handle rests in the cell
# place above its column's top shown candy; the six colour buttons stand in one row between the
# tallest columns and the card (clear of the advertising strip at the bottom), 1.5 units apart,
# their left edges at x = -4.5 .. 3; the four lamps stand at the card's
# sides, one per direction the card can face (0 above it, then counter-clockwise).
COLOR_LETTERS = "PBGYOR"
COLOR_ROW_Y = -0.75  # between the columns (at most five high) and the card
COLOR_LEFT = -4.5
COLOR_STEP = 1.5
LAMPS = [(0, 8.1), (-3.35, 5), (0, 1.9), (3.35, 5)]  # world positions, directions 0..3


def cell_template(mode=None, behaviour=None):
    """A board cell: the mode's candy behaviour, or (create mode) the given painter instead."""
    return {
        "name": "Cell", "active": False,
        "components": [
            {"type": "SpriteRenderer", "sprite": "", "size": [1, 1], "order": 10},
            {"type": "Body", "kind": "kinematic", "fixed_rotation": True},
            {"type": "BoxCollider", "size": [0.9, 1]},
            {"type": "CircleCollider", "radius": 0.4, "trigger": True},
            {"type": "AudioSource", "group": "sound"},
            {"type": "Animation", "clips": ["Clips/Candy/hit"]},
            behaviour or {"type": MODES[mode]["candy"]},
        ],
    }


def card_node(places, after=()):
    """The card: its picture, drop clip and turn sound, the places, the pivot, and what else turns
    with it (`after`)."""
    return {"name": "Card",
            "components": [
                {"type": "SpriteRenderer", "sprite": "Sprites/Card", "size": [5.4, 5.4], "order": 5},
                {"type": "Animation", "clips": ["Clips/Card/Drop"], "default_clip": "Clips/Card/Drop"},
                {"type": "AudioSource", "clip": "Audio/CardTurn"},
            ],
            "children": places + [
                {"name": "Pivot", "components": [
                    {"type": "SpriteRenderer", "sprite": "Sprites/Pivot", "size": [1.6, 1.6], "order": 6}]}] + list(after)}


def board_template(mode):
    m = MODES[mode]
    cells = []
    for i in range(72):
        col, row = divmod(i, 8)
        cells.append({"template": "Prefab/" + m["cell"], "name": "c%d" % i,
                      "position": [col - 4, row + ROW0_Y]})
    # Cell 72 is never filled; it sits below the floor.
    cells.append({"template": "Prefab/" + m["cell"], "name": "c72", "position": [0, ROW0_Y - 3]})
    places = []
    for i, (dx, dy) in sorted(CARD_PLACES.items()):
        places.append({
            "name": "Place%d" % i, "position": [dx, dy], "active": False,
            "children": [
                {"template": "Prefab/" + m["cell"], "name": "c%d" % i,
                 "components": [{"type": "BoxCollider", "enabled": False},
                                {"type": "CircleCollider", "enabled": False}]},
                {"name": "Exit%d" % i, "tag": "X",
                 "components": [{"type": "BoxCollider", "size": [EXIT_SIZE, EXIT_SIZE], "trigger": True},
                                {"type": m["trigger"], "Candy": "Candy"}]},
            ],
        })
    all_c = ["Candy/c%d" % i for i in range(73)] + \
            ["Kart/Card/Place%d/c%d" % (i, i) for i in range(73, 84)]
    return {
        "name": m["board"],
        "components": [
            {"type": m["board"], "Candy": "Candy", "AllC": all_c, "Kart": "Kart"},
            {"type": "AudioSource", "clip": "Audio/Click"},
        ],
        "children": [
            {"name": "Candy", "components": [{"type": "AudioSource", "clip": "Audio/Lose"}], "children": cells},
            {"name": "Kart", "active": False, "position": list(PIVOT),
             "components": [{"type": m["kart"], "Card": "Kart/Card", "Candy": "Candy"},
                            {"type": "AudioSource", "clip": "Audio/CardDrop"}],
             "children": [
                 card_node(places),
             ]},
            {"name": "Floor", "tag": "T", "position": [0, ROW0_Y - 1],
             "components": [{"type": "BoxCollider", "size": [11, 1]}]},
            {"name": "WallLeft", "tag": "T", "position": [-5, 0],
             "components": [{"type": "BoxCollider", "size": [1, 30]}]},
            {"name": "WallRight", "tag": "T", "position": [5, 0],
             "components": [{"type": "BoxCollider", "size": [1, 30]}]},
        ],
    }


def create_cell_template(card):
    # Cells carry no candy behaviour: the test attaches it to the copies it plays with.
    return cell_template(behaviour={"type": "ChangeColorsCandyCard" if card else "ChangeColorsCandy",
                                    "ChangeColors": "Audio/Click"})


def create_board_template():
    """The card editor's board: the group board's cells, card places, exit triggers, floor and
    walls, so a card proven here plays the same in a group match; plus the lamps and the colour
    selector. Child 0 (the card's holder) and child 1 (the lamps) are moved under the scene's
    card home when the board is placed."""
    cells = []
    for i in range(72):
        col, row = divmod(i, 8)
        cells.append({"template": "Prefab/CandyInCreate", "name": "c%d" % i,
                      "position": [col - 4, row + ROW0_Y]})
    cells.append({"template": "Prefab/CandyInCreate", "name": "c72", "position": [0, ROW0_Y - 3]})
    places, exits = [], []
    for i, (dx, dy) in sorted(CARD_PLACES.items()):
        places.append({
            "name": "Place%d" % i, "position": [dx, dy], "active": False,
            "children": [{"template": "Prefab/CardCellInCreate", "name": "c%d" % i}],
        })
        exits.append({"name": "Exit%d" % i, "tag": "X", "position": [dx, dy],
                      "components": [{"type": "BoxCollider", "size": [EXIT_SIZE, EXIT_SIZE], "trigger": True},
                                     {"type": "TriggerInGreate", "Candy": "Candy"}]})
    all_c = ["Candy/c%d" % i for i in range(73)] + \
            ["CardHome/Kart/Card/Place%d/c%d" % (i, i) for i in range(73, 84)]
    lamps = [{"name": "Lamp%d" % d, "position": [x, y],
              "components": [{"type": "SpriteRenderer", "sprite": "Sprites/LampOn", "size": [0.9, 0.9],
                              "order": 7, "enabled": False}]} for d, (x, y) in enumerate(LAMPS)]
    buttons = [{"name": "Color" + c, "tag": c,
                "position": [COLOR_LEFT + COLOR_STEP * k + COLOR_STEP / 2, COLOR_ROW_Y],
                "components": [{"type": "SpriteRenderer", "sprite": "Sprites/Color" + c, "size": [1, 1], "order": 20}]}
               for k, c in enumerate(COLOR_LETTERS)]
    return {
        "name": "PlayGameInCreate",
        "components": [
            {"type": "PlayGameInCreate", "Candy": "Candy", "AllC": all_c, "Kart": "CardHome/Kart",
             "Card": "CardHome/Kart/Card", "CreateButton": "CreateButton",
             "Light": ["Lamps/Lamp%d" % d for d in range(4)]},
            {"type": "AudioSource", "clip": "Audio/Click"},
        ],
        "children": [
            {"name": "CardHome", "children": [
                {"name": "Kart", "active": False, "position": list(PIVOT),
                 "components": [{"type": "KartInCreate", "Card": "CardHome/Kart/Card", "Candy": "Candy",
                                 "TriggerHome": "CardHome/Kart/Card/Exits"},
                                {"type": "AudioSource", "clip": "Audio/CardDrop"}],
                 "children": [
                     card_node(places, after=[{"name": "Exits", "active": False, "children": exits}]),
                 ]}]},
            {"name": "Lamps", "children": lamps},
            {"name": "Candy", "components": [{"type": "AudioSource", "clip": "Audio/CandyFinsh"}], "children": cells},
            {"name": "CreateButton", "tag": "B",
             "components": [{"type": "CreateButtons", "Children": ["CreateButton/Color" + c for c in COLOR_LETTERS]},
                            {"type": "AudioSource", "clip": "Audio/Click"}],
             "children": buttons},
            {"name": "Floor", "tag": "T", "position": [0, ROW0_Y - 1],
             "components": [{"type": "BoxCollider", "size": [11, 1]}]},
            {"name": "WallLeft", "tag": "T", "position": [-5, 0],
             "components": [{"type": "BoxCollider", "size": [1, 30]}]},
            {"name": "WallRight", "tag": "T", "position": [5, 0],
             "components": [{"type": "BoxCollider", "size": [1, 30]}]},
        ],
    }


# A column handle: a grip the player drags up and down, resting in the place above the column's
# top shown candy. Its collider is what the editor's point probe finds.
CANDYBUILD = {
    "name": "Candybuild",
    "components": [
        {"type": "SpriteRenderer", "sprite": "Sprites/Handle", "size": [0.9, 0.9], "order": 12},
        {"type": "BoxCollider", "size": [1, 1], "trigger": True},
        {"type": "AudioSource", "clip": "Audio/CardTurn", "group": "sound"},
        {"type": "Candybuild"},
    ],
}


def face_template(letter):
    frames = ["Sprites/Eye/%02d" % i for i in range(24)]
    return {
        "name": "Face",
        "components": [
            {"type": "SpriteRenderer", "sprite": "Sprites/Eye/01", "size": [1, 1], "order": 11},
            {"type": "Animator", "controller": "Clips/Face", "initial_state": "Eye" + letter},
            {"type": "Eyes", "Eye": frames, "yes": True, "Imin": 1, "Imax": 6},
        ],
    }


COIN = {
    "name": "C",
    "components": [
        {"type": "SpriteRenderer", "sprite": "Sprites/C", "size": [0.8, 0.8], "order": 40},
        {"type": "AudioSource", "group": "sound"},
        {"type": "Animation", "clips": ["Clips/Coin/Arrive"], "default_clip": "Clips/Coin/Arrive"},
        {"type": "coins"},
    ],
}


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    for mode, m in MODES.items():
        write("Prefab/%s.json" % m["cell"], cell_template(mode))
        write("Prefab/%s.json" % m["board"], board_template(mode))
    write("Prefab/CandyInCreate.json", create_cell_template(False))
    write("Prefab/CardCellInCreate.json", create_cell_template(True))
    write("Prefab/PlayGameInCreate.json", create_board_template())
    write("Prefab/Candybuild.json", CANDYBUILD)
    for letter in "BRGOPY":
        write("Prefab/%s.json" % letter, face_template(letter))
    write("Prefab/C.json", COIN)


if __name__ == "__main__":
    main()
