"""The building blocks of the scene and its clips: the colours, the node, rectangle, picture, label
and button helpers every screen is made of, the paths of the controller "GameAll" and its canvas,
the index of every object built (by its path from the scene root) and the clip that animates them.
"""

INK = [0.24, 0.16, 0.34, 1]
WHITE = [1, 1, 1, 1]
GOLD = [1, 0.84, 0.3, 1]
DIM = [0.08, 0.05, 0.15, 0.55]

# Every object built for the scene, by its path from the scene root, so clips can list the drawables
# of a panel and buttons can name their targets.
NODES = {}


def node(name, components=(), children=(), active=True, tag=None, position=None):
    n = {"name": name}
    if tag:
        n["tag"] = tag
    if not active:
        n["active"] = False
    if position is not None:
        n["position"] = position
    n["components"] = list(components)
    n["children"] = list(children)
    return n


def rect(pos=(0, 0), size=(100, 100), anchor=None, pivot=None, anchor_max=None):
    r = {"type": "UiRect", "anchored_position": list(pos), "size": list(size)}
    if anchor is not None:
        r["anchor_min"] = list(anchor)
        r["anchor_max"] = list(anchor_max if anchor_max is not None else anchor)
    if pivot is not None:
        r["pivot"] = list(pivot)
    return r


def full_rect(pos=(0, 0)):
    return rect(pos, (0, 0), anchor=(0, 0), anchor_max=(1, 1))


def image(sprite, color=None, raycast=True):
    c = {"type": "UiImage", "sprite": sprite}
    if color is not None:
        c["color"] = color
    if not raycast:
        c["raycast_target"] = False
    return c


def text(t, size, color=INK, bold=False, align=1, font="Comfortaa"):
    return {"type": "UiText", "text": t, "font_size": size, "color": color, "bold": bold,
            "align": align, "font": font}


def clicks(*calls, interactable=True, pressed_tint=None):
    """A button calling operations by name: each call is (object path from the scene root, op)."""
    b = {"type": "UiButton", "click_targets": [c[0] for c in calls],
         "click_operations": [c[1] for c in calls]}
    if not interactable:
        b["interactable"] = False
    if pressed_tint is not None:
        b["pressed_tint"] = pressed_tint
    return b


def label(name, t, pos, size, width=None, color=INK, bold=False, align=1, font="Comfortaa"):
    w = width if width is not None else max(120, len(t) * size * 0.7)
    return node(name, [rect(pos, (w, size * 1.3)), text(t, size, color, bold, align, font)])


GA = "GameAll"
CANVAS = GA + "/Canvas"
# The volume behaviour sits outside the settings panel: it restores the saved volumes when the
# game starts, while the panel is still hidden.
VOLUMES = GA + "/Volumes"


def round_button(name, sprite, pos, calls, size=96, children=(), interactable=True, sound=True):
    ops = list(calls) + ([(GA, "AudioPlay")] if sound else [])
    return node(name, [rect(pos, (size, size)), image("Sprites/" + sprite), clicks(*ops, interactable=interactable)],
                children)


def wide_button(name, caption, pos, calls, width=320, height=96, font_size=40, sprite="ButtonWide"):
    ops = list(calls) + [(GA, "AudioPlay")]
    return node(name, [rect(pos, (width, height)), image("Sprites/" + sprite), clicks(*ops)],
                [node("Text", [rect((0, 4), (width - 20, height - 30)), text(caption, font_size, WHITE, True)])])


def blocker(name="Dim", color=DIM):
    """A full-screen shade that also takes the presses meant for what lies under it."""
    return node(name, [full_rect(), image("", color), clicks(pressed_tint=[1, 1, 1, 1])])


def index(n, path):
    NODES[path] = n
    for c in n["children"]:
        index(c, path + "/" + c["name"])


def drawables(path):
    """Paths (relative to the panel) of the panel and every object below it with a picture or label."""
    out = []
    root = NODES[path]

    def walk(n, rel):
        if any(c["type"] in ("UiImage", "UiText") for c in n["components"]):
            out.append(rel)
        for c in n["children"]:
            walk(c, (rel + "/" if rel else "") + c["name"])
    walk(root, "")
    return out


def alpha_of(n):
    for c in n["components"]:
        if c["type"] in ("UiImage", "UiText") and "color" in c:
            return c["color"][3]
    return 1


class Clip:
    def __init__(self, length, loop=False):
        self.length = length
        self.loop = loop
        self.curves = []
        self.events = []

    def curve(self, path, prop, keys):
        self.curves.append({"path": path, "property": prop, "keys": [list(k) for k in keys]})

    def event(self, t, op, target=""):
        self.events.append({"time": t, "operation": op, "target": target})

    def move(self, path, t0, t1, frm, to):
        """Slides a panel (a path from "GameAll") by an offset. A panel with a shade ("Dim") keeps
        the shade still and slides what lies on it, so no edge of the shade crosses the screen."""
        n = NODES[GA + "/" + path]
        if not any(c["name"] == "Dim" for c in n["children"]):
            self.curve(path, "anchored_position", [(t0, frm[0], frm[1]), (t1, to[0], to[1])])
            return
        for c in n["children"]:
            if c["name"] == "Dim":
                continue
            r = next(x for x in c["components"] if x["type"] == "UiRect")
            bx, by = r["anchored_position"]
            self.curve(path + "/" + c["name"], "anchored_position",
                       [(t0, bx + frm[0], by + frm[1]), (t1, bx + to[0], by + to[1])])

    def show(self, panel, t0, t1, offset=(0, -160)):
        p = "Canvas/" + panel
        self.curve(p, "active", [(t0, 1)])
        self.move(p, t0, t1, offset, (0, 0))
        self.fade(panel, t0, t1, 0, 1)

    def hide(self, panel, t0, t1, offset=(0, -160)):
        p = "Canvas/" + panel
        self.move(p, t0, t1, (0, 0), offset)
        self.fade(panel, t0, t1, 1, 0)
        self.curve(p, "active", [(t0, 1), (t1, 0)])

    def off(self, panel, t=0):
        """Keeps a panel off (it is not on screen when the clip starts)."""
        self.curve("Canvas/" + panel, "active", [(t, 0)])

    def fade(self, panel, t0, t1, a0, a1):
        """Alpha of every picture and label in a canvas panel from a0 to a1 (times their own)."""
        for rel in drawables(CANVAS + "/" + panel):
            full = CANVAS + "/" + panel + ("/" + rel if rel else "")
            own = alpha_of(NODES[full])
            self.curve("Canvas/" + panel + ("/" + rel if rel else ""), "alpha", [(t0, a0 * own), (t1, a1 * own)])

    def window_fade(self, win, shown):
        """Alpha of every picture and label of a window (the clip's "Window") over 0.4 s: from nothing
        to their own when it is shown, from their own to nothing when it goes."""
        for rel in drawables(win):
            own = alpha_of(NODES[win + ("/" + rel if rel else "")])
            self.curve("Window" + ("/" + rel if rel else ""), "alpha", [(0, 0), (0.4, own)] if shown else [(0, own), (0.4, 0)])

    def json(self):
        d = {"length": self.length, "loop": self.loop, "curves": self.curves}
        if self.events:
            d["events"] = sorted(self.events, key=lambda e: e["time"])
        return d
