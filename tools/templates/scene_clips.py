"""The clips of the campaign's screens: the controller's (GameAll, with create mode's and group
mode's), the settings shade's, the hint hand's, the rating panel's and the promotion badge's.
"""
from scene_create import create_clips
from scene_groups import group_clips
from scene_nodes import CANVAS, NODES, Clip, alpha_of, drawables


CLIP_NAMES = ["loading", "Start", "StartGame", "StartPlay", "Play", "PlayLevelUp", "LevelCompleted",
              "OpenCreate", "LevelCompletedToHome", "PlayToHome", "BackToHome", "Settings", "Return",
              "GetSetting", "ReturnPlay", "WordrainOn", "WordrainOff",
              "HomeToCreateGame", "CreateGameToHome", "CreateGame", "ChooseKartToCreate", "GoCreateGame",
              "CreateGameBack", "TestBuild", "ReturnBuild"]


def game_clips():
    c = {}
    # Start-up: the splash card spins a quarter turn, then the splash fades to the home screen.
    k = Clip(1.4)
    k.curve("Canvas/Loading", "active", [(0, 1)])
    k.curve("Canvas/Loading/Card", "scale", [(0, 0.6, 0.6), (0.5, 1.1, 1.1), (0.7, 1, 1)])
    k.fade("Loading", 0, 0.3, 0, 1)
    k.off("Home")
    k.off("Round")
    k.off("TopBar")
    k.event(1.4, "PlayAnimationStart")
    c["loading"] = k

    k = Clip(0.7)
    k.hide("Loading", 0, 0.5, (0, 0))
    k.show("Home", 0.1, 0.7, (0, -200))
    k.show("TopBar", 0.3, 0.7, (0, 120))
    c["Start"] = k

    # Home to a round: home slides up and away, then the round is placed.
    for name in ("StartGame", "StartPlay"):
        k = Clip(0.5)
        k.hide("Home", 0, 0.5, (0, 400))
        k.curve("Canvas/Home/PlayButton", "scale", [(0, 1, 1), (0.12, 0.85, 0.85), (0.3, 1.1, 1.1)])
        k.event(0.5, "PlayAnimationPlay")
        c[name] = k

    # The board is placed by the operation that plays this clip; the event builds it.
    k = Clip(0.6)
    k.off("Home")
    k.curve("Canvas/TopBar", "active", [(0, 1)])
    k.show("Round", 0, 0.6, (0, 160))
    k.curve("Canvas/Round/ringLeft", "scale", [(0, 0.2, 0.2), (0.6, 1, 1)])
    k.curve("Canvas/Round/ringRight", "scale", [(0, 0.2, 0.2), (0.6, 1, 1)])
    k.event(0.05, "ToPlayLevelStart")
    c["Play"] = k

    # The next attempt: the result (or the create-mode notice) leaves, the board is replaced.
    k = Clip(0.9)
    k.hide("Result", 0, 0.4, (0, -900))
    k.curve("Canvas/Round", "active", [(0, 1)])
    for ring in ("ringLeft", "ringRight"):
        k.curve("Canvas/Round/" + ring, "scale", [(0.4, 1, 1), (0.6, 0.7, 0.7), (0.9, 1, 1)])
    k.event(0.4, "DestroyCandyHomeChild")
    k.event(0.5, "ToPlayLevelStart")
    c["PlayLevelUp"] = k

    # The result rises from below; the stars pop one after another.
    k = Clip(1.2)
    k.curve("Canvas/Result/CreateUnlock", "active", [(0, 0)])
    k.show("Result", 0, 0.45, (0, -900))
    for i, s in enumerate(("Star1", "Star2", "Star3")):
        t = 0.45 + 0.2 * i
        k.curve("Canvas/Result/COMPLETE/" + s, "scale", [(0, 0, 0), (t, 0, 0), (t + 0.15, 1.3, 1.3), (t + 0.3, 1, 1)])
    c["LevelCompleted"] = k

    # Create mode opens: the result panel comes up with the notice, the lock falls off the pencil.
    k = Clip(1.4)
    k.curve("Canvas/Result/COMPLETE", "active", [(0, 0)])
    k.curve("Canvas/Result/FAILED", "active", [(0, 0)])
    k.curve("Canvas/Result/CreateUnlock", "active", [(0, 1)])
    k.show("Result", 0, 0.5, (0, -900))
    k.curve("Canvas/Result/CreateUnlock/Icon", "scale", [(0, 0.4, 0.4), (0.5, 1, 1), (0.8, 1.2, 1.2), (1.0, 1, 1)])
    k.curve("Canvas/Result/CreateUnlock/Lock", "anchored_position", [(0, 60, 150), (0.6, 60, 150), (1.2, 140, -80)])
    k.curve("Canvas/Result/CreateUnlock/Lock", "alpha", [(0, 0), (0.3, 1), (0.7, 1), (1.2, 0)])
    k.event(0.5, "AudioCharmPlay")
    c["OpenCreate"] = k

    for name, panels in (("LevelCompletedToHome", ("Result", "Round")), ("PlayToHome", ("Round",)),
                         ("BackToHome", ("Round",))):
        k = Clip(0.7)
        for p in panels:
            k.hide(p, 0, 0.35, (0, -900) if p == "Result" else (0, 160))
        if "Result" not in panels:
            k.off("Result")
        k.curve("Canvas/TopBar", "active", [(0, 1)])
        k.show("Home", 0.2, 0.7, (0, 400))
        c[name] = k

    # Settings slide in from the right, over home or over a round; one of the two close buttons
    # is on, so the way back matches the way in.
    for name, close_on, close_off in (("Settings", "CloseHome", "ClosePlay"), ("GetSetting", "ClosePlay", "CloseHome")):
        k = Clip(0.45)
        k.show("Settings", 0, 0.45, (720, 0))
        k.curve("Canvas/Settings/" + close_on, "active", [(0, 1)])
        k.curve("Canvas/Settings/" + close_off, "active", [(0, 0)])
        c[name] = k
    for name in ("Return", "ReturnPlay"):
        k = Clip(0.45)
        k.hide("Settings", 0, 0.45, (720, 0))
        c[name] = k

    # The promotion drops in from the top; its attention animation runs on its own object.
    k = Clip(0.6)
    k.curve("Canvas/Wordrain/Window", "active", [(0, 1)])
    k.curve("Canvas/Wordrain/NewPlay/Badge", "active", [(0, 1)])
    k.move("Canvas/Wordrain/Window", 0, 0.6, (0, 700), (0, 0))
    k.curve("Canvas/Wordrain/NewPlay", "anchored_position", [(0, 0, 820), (0.5, 0, 100), (0.6, 0, 120)])
    promo_fade(k, 0, 0.4, 0, 1)
    c["WordrainOn"] = k
    k = Clip(0.45)
    k.move("Canvas/Wordrain/Window", 0, 0.45, (0, 0), (0, 700))
    k.curve("Canvas/Wordrain/NewPlay", "anchored_position", [(0, 0, 120), (0.45, 0, 820)])
    promo_fade(k, 0, 0.45, 1, 0)
    k.curve("Canvas/Wordrain/Window", "active", [(0, 1), (0.45, 0)])
    k.curve("Canvas/Wordrain/NewPlay/Badge", "active", [(0, 1), (0.45, 0)])
    c["WordrainOff"] = k
    create_clips(c)
    group_clips(c)
    return c


def promo_fade(k, t0, t1, a0, a1):
    for part in ("Window", "NewPlay/Badge"):
        base = CANVAS + "/Wordrain/" + part
        for rel in drawables(base):
            own = alpha_of(NODES[base + ("/" + rel if rel else "")])
            k.curve("Canvas/Wordrain/" + part + ("/" + rel if rel else ""), "alpha", [(t0, a0 * own), (t1, a1 * own)])


def mask_clips():
    c = {}
    k = Clip(0.4)
    k.curve("", "active", [(0, 1)])
    k.curve("", "alpha", [(0, 0), (0.4, 0.55)])
    c["Settings"] = k
    for name in ("Home", "Play"):
        k = Clip(0.4)
        k.curve("", "alpha", [(0, 0.55), (0.4, 0)])
        k.curve("", "active", [(0, 1), (0.4, 0)])
        c[name] = k
    return c


def hand_clips():
    c = {}
    k = Clip(0.8)
    k.curve("", "scale", [(0, 1, 1), (0.25, 0.8, 0.8), (0.4, 0.8, 0.8), (0.6, 1, 1)])
    k.curve("", "alpha", [(0, 0), (0.15, 1), (0.65, 1), (0.8, 0)])
    c["HandClick"] = k
    # Below the pivot a drag to the left turns the card clockwise ("handLeft", shown when the card
    # stands a quarter counter-clockwise of its answer), a drag to the right counter-clockwise
    # ("handRight"). The hand starts where the hint put it, (0, 200).
    for name, dx in (("handLeft", -170), ("handRight", 170)):
        k = Clip(1.0)
        k.curve("", "anchored_position", [(0, 0, 200), (0.2, 0, 200), (0.8, dx, 200), (1.0, dx, 200)])
        k.curve("", "scale", [(0, 1, 1), (0.2, 0.85, 0.85), (0.8, 0.85, 0.85), (1.0, 1, 1)])
        k.curve("", "alpha", [(0, 0), (0.15, 1), (0.85, 1), (1.0, 0)])
        c[name] = k
    k = Clip(0.3)
    k.curve("", "scale", [(0, 1, 1), (0.1, 0.8, 0.8), (0.3, 1, 1)])
    c["handRecord"] = k
    # Drag hints on a column handle: the hint puts the hand on the handle, the hand presses and
    # stretches up (a longer column) or squeezes down (a shorter one).
    for name, sy in (("handUp", 1.25), ("handDown", 0.75)):
        k = Clip(1.0)
        k.curve("", "scale", [(0, 1, 1), (0.2, 0.85, 0.85), (0.8, 0.85, 0.85 * sy), (1.0, 1, 1)])
        k.curve("", "alpha", [(0, 0), (0.15, 1), (0.85, 1), (1.0, 0)])
        c[name] = k
    return c
    return c


def rate_clips():
    c = {}
    win = CANVAS + "/HandRate/Window"
    k = Clip(0.6)
    k.curve("Window", "active", [(0, 1)])
    k.curve("Glow/Hand", "active", [(0, 1)])
    k.curve("Window/Panel", "scale", [(0, 0.5, 0.5), (0.45, 1.05, 1.05), (0.6, 1, 1)])
    k.window_fade(win, shown=True)
    for i in range(5):
        t = 0.3 + 0.08 * i
        k.curve("Window/S%d" % (i + 1), "scale", [(0, 0, 0), (t, 0, 0), (t + 0.12, 1.25, 1.25), (t + 0.2, 1, 1)])
    c["StartRate"] = k
    k = Clip(0.4)
    k.window_fade(win, shown=False)
    k.curve("Window/Panel", "scale", [(0, 1, 1), (0.4, 0.7, 0.7)])
    k.curve("Glow/Hand", "active", [(0, 0)])
    k.curve("Window", "active", [(0, 1), (0.4, 0)])
    c["EndRate"] = k
    # The hand taps toward the rate button for as long as the panel is up.
    k = Clip(1.2, loop=True)
    k.curve("Hand", "anchored_position", [(0, 150, -150), (0.4, 60, -110), (0.6, 60, -110), (1.2, 150, -150)])
    k.curve("Hand", "scale", [(0, 1, 1), (0.4, 1, 1), (0.5, 0.8, 0.8), (0.6, 1, 1)])
    c["Pulse"] = k
    return c


def newplay_clips():
    k = Clip(1.6, loop=True)
    k.curve("Badge", "scale", [(0, 1, 1), (0.4, 1.12, 1.12), (0.8, 1, 1), (1.6, 1, 1)])
    k.curve("Badge/Letter", "anchored_position", [(0, 0, -4), (0.2, 0, 8), (0.4, 0, -4)])
    return {"Attention": k}
