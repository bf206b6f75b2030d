#!/usr/bin/env python3
"""Writes the game's scene (assets/Scene/Game.json) and its clips (assets/Clips/GameAll, Mask,
Hand, HandRate, NewPlay).

The scene is one template: camera, play background, the board home, the controller object
"GameAll" with its sound sources and the interface canvas below it (so that the controller's clips
reach every panel by a path from "GameAll"). Panels slide and fade: every clip that shows a panel
moves it in from an offset and raises the alpha of every picture and label inside it; every clip
that hides one does the reverse and switches it off at the end. This script is their source; run it
after changing the layout and commit what it writes.
"""
import json
import os
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
# --out DIR writes the same files under DIR instead (the tests compare them with the committed ones).
if "--out" in sys.argv:
    ROOT = sys.argv[sys.argv.index("--out") + 1]

INK = [0.24, 0.16, 0.34, 1]
WHITE = [1, 1, 1, 1]
GOLD = [1, 0.84, 0.3, 1]
DIM = [0.08, 0.05, 0.15, 0.55]

# Every object built here, by its path from the scene root, so clips can list the drawables of a
# panel and buttons can name their targets.
NODES = {}


# --- Nodes -------------------------------------------------------------------------------------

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


# --- Screens -----------------------------------------------------------------------------------

def loading():
    return node("Loading", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        node("Title", [rect((0, 120), (680, 110)), text("Quarter Turn", 84, INK, True)]),
        node("Card", [rect((0, -80), (160, 160)), image("Sprites/Card")],
             [node("Pivot", [rect((0, 0), (48, 48)), image("Sprites/Pivot")])]),
        node("Wait", [rect((0, -240), (400, 50)), text("loading", 34, INK)]),
    ])


def top_bar():
    # Coins and the player's name: shown on home and in a round.
    return node("TopBar", [full_rect()], [
        node("Coin", [rect((-300, 580), (56, 56)), image("Sprites/CoinIcon")]),
        node("coinTmText", [rect((-262, 580), (160, 60), pivot=(0, 0.5)), text("000", 46, INK, True, 0)]),
    ], active=False)


NOTE = [0.75, 0.15, 0.25, 1]


def home():
    # While a mode is locked its lock covers the whole button and takes the tap itself: a short
    # notice says how to open the mode. Unlocking hides it (the button's child 1).
    lock = lambda which: node("Lock", [rect((0, 0), (176, 176)), image("", [1, 1, 1, 0]),
                                       clicks((GA, "LockedButton(%d)" % which), (GA, "AudioPlay"),
                                              pressed_tint=[1, 1, 1, 1])], [
        node("Icon", [rect((26, 26), (56, 56)), image("Sprites/Lock", raycast=False)])])
    return node("Home", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background", raycast=False)]),
        node("Title", [rect((0, 420), (700, 120)), text("Quarter Turn", 88, INK, True)]),
        node("MyName", [rect((0, 340), (500, 50)), text("NEW PLAYER", 32, INK, False, 1, "DejaVuSans")]),
        round_button("Settings", "ButtonSettings", (300, 580),
                     [(GA, "PlayAnimationSettings"), (VOLUMES, "Slidersound"),
                      (CANVAS + "/Mask", "playanimationSettings")]),
        node("LevelCaption", [rect((0, 230), (300, 50)), text("LEVEL", 36, INK, True)]),
        node("LevelText", [rect((0, 170), (300, 90)), text("00", 80, INK, True)]),
        # The star bar: the marker's x runs from 0 (no stars) to 150 (three stars for every level
        # won) from the bar's left end; y -25 is the bar's middle.
        node("Stars", [rect((0, 95), (150, 50))], [
            node("Bar", [rect((75, -25), (200, 20), anchor=(0, 1)), image("Sprites/StarBar", raycast=False)], [
                # Spans the bar from its left end to the marker (the right anchor follows the stars).
                node("Fill", [rect((0, 0), (0, 0), anchor=(0, 0), anchor_max=(0, 1)),
                              image("Sprites/StarBarFill", raycast=False)]),
            ]),
            node("ScoreImage", [rect((0, -25), (36, 36), anchor=(0, 1)), image("Sprites/StarMarker", raycast=False)]),
            node("StarCount", [rect((75, -60), (240, 36), anchor=(0, 1)), text("0 / 0", 26, INK, True)]),
        ]),
        round_button("PlayButton", "ButtonPlay", (0, -90), [(GA, "PlayAnimationStartGame")], size=176),
        node("PlayCaption", [rect((0, -205), (300, 50)), text("PLAY", 40, INK, True)]),
        round_button("CreateInHome", "ButtonCreate", (-170, -350), [(GA, "PlayAnimationHomeToCreateGame")],
                     children=[label("Text", "CREATE", (0, -74), 30, 200, INK, True), lock(1)], interactable=False),
        round_button("MultiplayerInHome", "ButtonMulti", (170, -350), [(GA, "PlayAnimationMultiplayer")],
                     children=[label("Text", "GROUPS", (0, -74), 30, 200, INK, True), lock(2)], interactable=False),
        node("HomeNotice", [rect((0, -478), (680, 44)), text("", 28, NOTE, True, 1, "DejaVuSans")], active=False),
        node("DataNotice", [rect((0, -530), (700, 36)),
                            text("this folder cannot be written: progress will not be kept", 22, NOTE, False, 1,
                                 "DejaVuSans")], active=False),
    ], active=False)


def play_hud():
    # The card turns about world (0, 5), which is (0, 320) on the canvas.
    return node("Round", [full_rect()], [
        round_button("Back", "ButtonBack", (-300, 500), [(GA, "PlayAnimationPlayToHome")]),
        round_button("Settings", "ButtonSettings", (300, 500),
                     [(GA, "PlayAnimationGetSetting"), (VOLUMES, "Slidersound"),
                      (CANVAS + "/Mask", "playanimationSettings")]),
        *rings(),
        node("RoundLevelText", [rect((0, 500), (300, 60)), text("LEVEL 01", 40, INK, True)]),
        node("Hint", [rect((0, 90), (660, 44)), text("drag to turn, tap the centre to drop", 26, INK, False, 1, "DejaVuSans")]),
    ], active=False)


def rings():
    # The curved arrows beside the card: each turns it a quarter turn the way it points.
    return [node("ringLeft", [rect((-250, 250), (112, 112)), image("Sprites/RingLeft"),
                              clicks((GA, "TurnKart(true)"))]),
            node("ringRight", [rect((250, 250), (112, 112)), image("Sprites/RingRight"),
                               clicks((GA, "TurnKart(false)"))])]


def star(name, pos, size):
    return node(name, [rect(pos, (size, size)), image("Sprites/StarOn", raycast=False)])


def result():
    gap = 150
    complete = node("COMPLETE", [full_rect()], [
        node("Ribbon", [rect((0, 300), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("COMPLETE", 52, WHITE, True)])]),
        node("StarsBack", [rect((0, 90), (420, 130))], [
            node("Off0", [rect((-gap, 0), (110, 110)), image("Sprites/StarOff", raycast=False)]),
            node("Off1", [rect((0, 20), (130, 130)), image("Sprites/StarOff", raycast=False)]),
            node("Off2", [rect((gap, 0), (110, 110)), image("Sprites/StarOff", raycast=False)]),
        ]),
        star("Star1", (-gap, 90), 110), star("Star2", (0, 110), 130), star("Star3", (gap, 90), 110),
        node("Praise", [rect((0, -40), (460, 50)), text("well done!", 36, INK, True)]),
        star("Small1", (-46, 380), 40), star("Small2", (0, 392), 44), star("Small3", (46, 380), 40),
        round_button("Next", "ButtonNext", (110, -180), [(GA, "PlayAnimationPlayLevelUp(true)")], size=120),
        round_button("Home", "ButtonBack", (-110, -180), [(GA, "PlayAnimationLevelCompletedToHome")], size=120),
    ])
    failed = node("FAILED", [full_rect()], [
        node("Ribbon", [rect((0, 300), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("FAILED", 52, WHITE, True)])]),
        node("PriceCaption", [rect((0, 140), (440, 50)), text("replay price", 32, INK, False, 1, "DejaVuSans")]),
        node("PriceCoin", [rect((-40, 85), (56, 56)), image("Sprites/CoinIcon", raycast=False)]),
        node("ReplayCoins", [rect((-4, 85), (120, 64), pivot=(0, 0.5)), text("0", 52, INK, True, 0)]),
        round_button("Replay", "ButtonReplay", (110, -180), [(GA, "PlayAnimationPlayLevelUp(false)")], size=120),
        round_button("Home", "ButtonBack", (-110, -180), [(GA, "PlayAnimationLevelCompletedToHome")], size=120),
        node("NotReady", [rect((0, -90), (480, 44)), text("no video is ready yet, try again", 26, [0.8, 0.2, 0.25, 1], False, 1, "DejaVuSans")],
             active=False),
        node("Reward", [rect((0, 0), (440, 100))], [
            node("RewardAd01", [rect((0, 0), (360, 84)), image("Sprites/ButtonWide"),
                                clicks((GA, "AddCoins"), (GA, "AudioPlay"))],
                 [node("Text", [rect((30, 4), (260, 54)), text("+50 coins", 34, WHITE, True)])], tag="Finish"),
            node("RewardAd02", [rect((-120, 4), (48, 48)), image("Sprites/CoinIcon", raycast=False)], tag="Finish"),
        ]),
    ], active=False)
    return node("Result", [full_rect()], [
        blocker("Dim", [0.08, 0.05, 0.15, 0.35]),
        node("Panel", [rect((0, -20), (560, 660)), image("Sprites/Panel", raycast=False)]),
        node("LevelCaption", [rect((-36, 205), (200, 44)), text("LEVEL", 34, INK, True)]),
        node("LevelInPlayText", [rect((66, 205), (100, 50)), text("00", 42, INK, True)]),
        complete, failed, create_unlock(),
    ], active=False)


def create_unlock():
    # Shown on the result panel, in place of the stars, after the win that opens create mode.
    return node("CreateUnlock", [full_rect()], [
        node("Ribbon", [rect((0, 300), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("NEW MODE", 52, WHITE, True)])]),
        node("Icon", [rect((0, 90), (176, 176)), image("Sprites/ButtonCreate", raycast=False)]),
        node("Lock", [rect((60, 150), (80, 80)), image("Sprites/Lock", raycast=False)]),
        node("Text", [rect((0, -60), (500, 100)), text("Create mode is open:\nbuild cards of your own", 30, INK, False, 1, "DejaVuSans")]),
        wide_button("Ok", "NEXT", (0, -220), [(GA, "PlayAnimationPlayLevelUp(true)")]),
    ], active=False)


# --- Create mode -------------------------------------------------------------------------------

CREATE_LEVELS = 24   # create levels 1..24 in the list; level 0 is the guided first card
SLOT_W, SLOT_H = 150, 250
# Slot 1 stands where the create screen's hint hand taps, (-175, -150).
SLOTS = [(-175, -150), (0, -150), (175, -150), (-175, -420), (0, -420), (175, -420)]


def create_screen():
    lock = lambda: node("Lock", [rect((24, 24), (40, 40)), image("Sprites/Lock", raycast=False)])
    levels = []
    for n in range(1, CREATE_LEVELS + 1):
        col, row = (n - 1) % 6, (n - 1) // 6
        levels.append(node("L%d" % n, [rect((-250 + 100 * col, 430 - 96 * row), (84, 84)), image("Sprites/ButtonWide"),
                                       clicks((GA, "AllLevel(%d)" % n), (GA, "AudioPlay"))], [
            node("Face", [rect((0, 0), (84, 84))], [
                node("Text", [rect((0, 2), (80, 50)), text("%02d" % n, 34, WHITE, True)]),
                lock(),
            ]),
        ]))
    slots = []
    for k, (x, y) in enumerate(SLOTS, start=1):
        slots.append(node("Slot%d" % k, [rect((x, y), (SLOT_W, SLOT_H)), image("", [0.72, 0.7, 0.78, 1]),
                                         clicks((GA, "PlayAnimationCreateGame(%d)" % k), (GA, "AudioPlay"))], [
            node("Number", [rect((-52, 104), (40, 36)), text(str(k), 28, INK, True)]),
            node("Empty", [rect((0, 0), (90, 90)), text("+", 90, WHITE, True)]),
        ]))
    return node("Create", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationCreateGameToHome")]),
        node("Title", [rect((0, 580), (420, 80)), text("CREATE", 60, INK, True)]),
        node("Levels", [rect((0, 0), (720, 1280))], levels),
        node("CreateLevelText", [rect((0, 60), (500, 60)), text("LEVEL 01", 44, INK, True)]),
        node("Caption", [rect((0, 5), (660, 40)),
                         text("tap a slot to build a card; unlock levels with a video", 24, INK, False, 1, "DejaVuSans")]),
        node("Slots", [rect((0, 0), (720, 1280))], slots),
    ], active=False)


def create_hud():
    # Over the editor's board: the world shows through; the card turns about (0, 320).
    return node("CreateGame", [full_rect()], [
        round_button("Back", "ButtonBack", (-300, 590), [(GA, "PlayAnimationCreateGameBack")]),
        node("Hint", [rect((40, 604), (560, 40)),
                      text("drag the handles, paint with a colour, tap the card", 24, INK, False, 1, "DejaVuSans")]),
        node("Testing", [rect((40, 604), (560, 40)),
                         text("test: turn the card, tap its centre to drop", 26, [0.75, 0.2, 0.3, 1], True, 1, "DejaVuSans")],
             active=False),
        node("CreateNotice", [rect((0, 110), (680, 90)),
                              text("", 24, [0.75, 0.15, 0.25, 1], True, 1, "DejaVuSans")], active=False),
    ], active=False)


def win_create_card():
    share = CANVAS + "/WinCreateCard"
    return node("WinCreateCard", [full_rect(), {"type": "Animation", "clips": [
        "Clips/WinCreateCard/WinCreateCard", "Clips/WinCreateCard/GoWin"]}, {"type": "ToShare"}], [
        node("Window", [full_rect()], [
            blocker(),
            node("Panel", [rect((0, 0), (560, 760)), image("Sprites/Panel", raycast=False)]),
            node("Ribbon", [rect((0, 350), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
                 [node("Text", [rect((0, 6), (460, 70)), text("NEW CARD", 52, WHITE, True)])]),
            node("ImageWinCreateCard", [rect((0, 40), (300, 500)), image("", WHITE, raycast=False)]),
            node("Text", [rect((0, -245), (500, 40)), text("proven in one direction: kept!", 26, INK, False, 1, "DejaVuSans")]),
            wide_button("Ok", "OK", (-180, -315), [(GA, "PlayAnimationWinCreateCard(true)")], width=160, font_size=34),
            wide_button("Share", "SHARE", (0, -315), [(share, "takeScreenShotAndShare")], width=160, font_size=34),
            wide_button("Groups", "GROUPS", (180, -315), [(GA, "PlayAnimationGoWin")], width=160, font_size=30),
        ], active=False),
    ])


def edits_panel():
    """The level-authoring tool's strip (a designer's build, --edit-levels): it is placed on the
    canvas by the tool, and its buttons call the tool on the object named "GameAll"."""
    def step(name, caption, x, op):
        return node(name, [rect((x, 590), (110, 70)), image("Sprites/ButtonWide"),
                           {"type": "UiButton", "click_target_names": [GA], "click_operations": [op]}],
                    [node("Text", [rect((0, 2), (100, 50)), text(caption, 30, WHITE, True)])])
    return node("EditsPanel", [full_rect()], [
        step("Back10", "-10", -290, "Back10"), step("Back", "-1", -170, "Back"),
        node("Level", [rect((0, 590), (200, 70)), text("01", 48, INK, True)]),
        step("Next", "+1", 170, "Next"), step("Next10", "+10", 290, "Next10"),
        node("Help", [rect((0, 530), (680, 36)),
                      text("campaign level in the editor: test it, the level string goes to the log", 22, INK, False, 1,
                           "DejaVuSans")]),
    ])


def settings():
    def slider(name, caption, y):
        return node(caption.capitalize() + "Row", [rect((0, y), (460, 110))], [
            node("Caption", [rect((-230, 30), (300, 44), pivot=(0, 0.5)), text(caption, 32, INK, True, 0)]),
            node(name, [rect((0, -20), (400, 32)), image("Sprites/Slider"), {"type": "UiSlider", "value": 0.75}], [
                node("Knob", [rect((0, 0), (48, 48), anchor=(0.75, 0.5)), image("Sprites/SliderKnob", raycast=False)]),
            ]),
        ])
    return node("Settings", [full_rect((720, 0))], [
        node("Panel", [rect((0, 0), (560, 720)), image("Sprites/Panel")]),
        node("Ribbon", [rect((0, 320), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("SETTINGS", 52, WHITE, True)])]),
        node("MyNameInSettings", [rect((0, 220), (460, 50)), text("NEW PLAYER", 32, INK, False, 1, "DejaVuSans")]),
        slider("musicSlider", "MUSIC", 120),
        slider("soundSlider", "SOUND", -10),
        node("VibrationRow", [rect((0, -130), (460, 70))], [
            node("Caption", [rect((-230, 0), (300, 44), pivot=(0, 0.5)), text("VIBRATION", 32, INK, True, 0)]),
            # A switch: its value is 0 (off) or 1 (on); the green half grows with the value.
            node("vibrate", [rect((170, 0), (112, 56)), image("Sprites/Toggle"), {"type": "UiSlider", "value": 1}], [
                node("Fill", [rect((0, 0), (0, 0), anchor=(0, 0), anchor_max=(1, 1)), image("Sprites/ToggleOn", raycast=False)]),
            ]),
        ]),
        node("Privacy", [rect((0, -230), (360, 50)), text("privacy policy", 30, [0.2, 0.35, 0.8, 1], False, 1, "DejaVuSans"),
                         clicks((GA, "PrivacyPolicy"))]),
        round_button("CloseHome", "ButtonClose", (250, 330),
                     [(GA, "PlayAnimationReturn"), (VOLUMES, "exetSliderChange"),
                      (CANVAS + "/Mask", "playanimationSettingsReturn")], size=80),
        round_button("ClosePlay", "ButtonClose", (250, 330),
                     [(GA, "PlayAnimationReturnPlay"), (VOLUMES, "exetSliderChange"),
                      (CANVAS + "/Mask", "playanimationSettingsPlay")], size=80),
    ], active=False)


def mask():
    return node("Mask", [full_rect(), image("", [0.08, 0.05, 0.15, 0]), clicks(pressed_tint=[1, 1, 1, 1]),
                         {"type": "Mask"},
                         {"type": "Animation", "clips": ["Clips/Mask/Settings", "Clips/Mask/Home", "Clips/Mask/Play"]}],
                active=False)


def rating():
    # The panel object stays on so its clips run; "Window" is what shows. Child 1 carries the
    # panel's second animation (played with its default clip when the panel first appears).
    return node("HandRate", [full_rect(), {"type": "Animation",
                                           "clips": ["Clips/HandRate/StartRate", "Clips/HandRate/EndRate"]}], [
        node("Window", [full_rect()], [
            blocker(),
            node("Panel", [rect((0, 0), (560, 600)), image("Sprites/Panel", raycast=False)]),
            node("Ribbon", [rect((0, 250), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
                 [node("Text", [rect((0, 6), (460, 70)), text("RATE US", 52, WHITE, True)])]),
            node("Text", [rect((0, 120), (500, 100)), text("Enjoying Quarter Turn?\nA few stars help a lot.", 30, INK, False, 1, "DejaVuSans")]),
            # Any of the five stars rates, as the button does.
            *[node("S%d" % (i + 1), [rect((-120 + 60 * i, 10), (80, 80)), image("Sprites/StarOn"),
                                     clicks((GA, "Rateit"), (GA, "AudioPlay"))]) for i in range(5)],
            wide_button("Rateit", "RATE", (0, -110), [(GA, "Rateit")]),
            wide_button("Maybelater", "LATER", (0, -215), [(GA, "Maybelater")], width=240, height=72, font_size=32),
        ], active=False),
        node("Glow", [full_rect(), {"type": "Animation", "clips": ["Clips/HandRate/Pulse"], "default_clip": "Pulse"}], [
            node("Hand", [rect((150, -150), (112, 112), pivot=(0.143, 0.893)), image("Sprites/Hand", raycast=False)],
                 active=False),
        ]),
    ])


def promotion():
    return node("Wordrain", [full_rect()], [
        node("Window", [full_rect()], [
            blocker(),
            node("Panel", [rect((0, 0), (560, 640)), image("Sprites/Panel", raycast=False)]),
            node("Ribbon", [rect((0, 270), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
                 [node("Text", [rect((0, 6), (460, 70)), text("NEW GAME", 52, WHITE, True)])]),
            node("Text", [rect((0, -20), (500, 100)), text("Our word game is out.\nTry it for free!", 30, INK, False, 1, "DejaVuSans")]),
            wide_button("Wordrain", "GET IT", (0, -140), [(GA, "Wordrain")]),
            wide_button("maybeLater", "LATER", (0, -240), [(GA, "maybeLater")], width=240, height=72, font_size=32),
        ], active=False),
        node("NewPlay", [rect((0, 120), (180, 180)), {"type": "Animation", "clips": ["Clips/NewPlay/Attention"],
                                                      "default_clip": "Attention"}], [
            node("Badge", [full_rect()], [
                node("Tile", [rect((0, 0), (150, 150)), image("Sprites/ColorP", raycast=False)]),
                node("Letter", [rect((0, -4), (150, 110)), text("W", 90, WHITE, True)]),
            ], active=False),
        ]),
    ])


def hand():
    return node("Hand", [rect((0, 320), (112, 112), pivot=(0.143, 0.893)), image("Sprites/Hand", raycast=False),
                         {"type": "Animation", "clips": ["Clips/Hand/HandClick", "Clips/Hand/handRight",
                                                         "Clips/Hand/handLeft", "Clips/Hand/handRecord",
                                                         "Clips/Hand/handUp", "Clips/Hand/handDown"]}],
                active=False)


def sound(name, clip):
    return node(name, [{"type": "AudioSource", "clip": clip, "group": "sound"}])


# --- Group mode ----------------------------------------------------------------------------------
# The multiplayer screen (the day's six groups), the standings of one group, the card chooser, the
# match's heads-up display and the name keyboard; their clips, and the fields of the two
# controllers that point into them.

DARK = [0.16, 0.12, 0.26, 0.92]
CYAN = [0.5, 1, 1, 1]
GREY = [0.85, 0.85, 0.85, 1]
ALERT = [0.8, 0.2, 0.25, 1]
GROUP_SLOTS = [(-165, 190), (165, 190), (-165, -40), (165, -40), (-165, -270), (165, -270)]
ROW_TOP, ROW_STEP = 390, 62
KEY_ROWS = ["1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"]
GROUP_CLIPS = ["Multiplayer", "MultiplayerToHome", "OpenGrops", "BackToGrops", "ChooseKart",
               "ChooseKartToPlay", "ChooseKartToBack", "ToPlayGameInGrop", "ReturnToMyGrop",
               "ToPlayStartInGrop", "SetMyName", "NextSetMyName"]
MP = CANVAS + "/Multiplayer"
ST = CANVAS + "/Standings"
CH = CANVAS + "/Chooser"


def animated_label(name, t, pos, size, width, color, clips, bold=True, align=1):
    return node(name, [rect(pos, (width, size * 1.3)), text(t, size, color, bold, align),
                       {"type": "Animation", "clips": ["Clips/Standings/" + c for c in clips]}])


def multiplayer_screen():
    slots = []
    for k, (x, y) in enumerate(GROUP_SLOTS):
        slots.append(node("Slot%d" % k, [rect((x, y), (290, 200)), image("Sprites/ButtonWide"),
                                          clicks((GA, "PlayAnimationOpenGrop(%d)" % k), (GA, "AudioPlay"))], [
            node("Count", [rect((0, 2), (200, 70)), text("-", 60, WHITE, True)]),
            node("Title", [rect((0, 52), (240, 40)), text("GROUP %d" % (k + 1), 28, WHITE, True)]),
            node("Caption", [rect((0, -40), (240, 30)), text("players", 22, WHITE, False, 1, "DejaVuSans")]),
        ]))
    return node("Multiplayer", [full_rect(), {"type": "Multiplayer"}], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationMultiplayerToHome")]),
        node("Title", [rect((0, 580), (420, 80)), text("GROUPS", 60, INK, True)]),
        node("LevelGrop", [rect((0, 495), (400, 56)), text("LEVEL 01", 40, INK, True)]),
        wide_button("NameButton", "YOUR NAME", (0, 410), [(GA, "SetMyName")], width=300, height=76, font_size=30),
        node("DayCaption", [rect((0, 352), (508, 32)), text("time left today", 22, INK, False, 1, "DejaVuSans")]),
        # The bar: its marker moves from the right end (508) to the left (0) as the UTC day passes.
        node("DayBar", [rect((0, 310), (508, 48)), image("Sprites/Slider", raycast=False)], [
            node("TheRestOfTheTime", [rect((508, -24), (18, 48), anchor=(0, 1)), image("", GOLD, raycast=False)]),
        ]),
        node("Slots", [rect((0, 0), (720, 1280))], slots),
        node("Caption", [rect((0, -410), (660, 40)),
                         text("up to ten players a group; new groups every day", 24, INK, False, 1, "DejaVuSans")]),
        node("Internet", [rect((0, -425), (620, 120)), image("Sprites/Panel"),
                          {"type": "Animation", "clips": ["Clips/Internet/Blink"], "default_clip": "Blink"}], [
            node("Icon", [rect((-190, 0), (200, 44)), text("offline", 34, ALERT, True)]),
            node("Text", [rect((-120, -36), (340, 30)), text("the groups cannot be reached", 20, INK, False, 1, "DejaVuSans")]),
            wide_button("Retry", "RETRY", (180, 0), [(GA, "ViweGrops")], width=200, height=76, font_size=30),
        ], active=False),
    ], active=False)


def standings_row(i):
    y = ROW_TOP - ROW_STEP * i
    return node("Player%d" % i, [rect((0, y), (660, 56))], [
        node("Back", [rect((0, 0), (660, 56)), image("", DARK, raycast=False)]),
        node("Number", [rect((-300, 0), (40, 40)), text(str(i + 1), 26, GREY, True)]),
        node("Name", [rect((-268, 0), (330, 44), pivot=(0, 0.5)), text("", 26, GREY, False, 0, "DejaVuSans")]),
        node("Divider", [rect((80, 0), (4, 40)), image("", [1, 1, 1, 0.25], raycast=False)]),
        animated_label("Score", "0", (150, 0), 28, 120, GREY, ["Score", "ScoreFinsh"]),
        animated_label("Win", "0", (235, 0), 28, 60, GREY, ["WinPlayer"]),
        animated_label("Lose", "0", (295, 0), 28, 60, GREY, ["LosePlayer"]),
        node("Joined", [rect((-318, 0), (12, 44)), image("", [0.1, 0.27, 0.36, 0.75], raycast=False),
                        {"type": "Animation", "clips": ["Clips/Standings/Joined"]}]),
    ], active=False)


def standings_screen():
    header = lambda name, t, x: node(name, [rect((x, 425), (120, 34)), text(t, 22, GREY, True)])
    return node("Standings", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("BackButton", "ButtonBack", (-300, 580), [(GA, "PlayAnimationBackToGrops")]),
        node("GroupTitle", [rect((0, 580), (420, 80)), text("GROUP 1", 56, INK, True)]),
        node("Board", [rect((0, 100), (680, 720)), image("", [0.1, 0.07, 0.18, 0.85], raycast=False)]),
        header("HName", "PLAYER", -200), header("HScore", "SCORE", 150), header("HWin", "WON", 235),
        header("HLose", "LOST", 295),
        node("List", [rect((0, 0), (720, 1280))], [standings_row(i) for i in range(10)]),
        node("Ties", [rect((0, -270), (660, 34)),
                      text("equal scores: the earlier join stands higher", 22, INK, False, 1, "DejaVuSans")]),
        node("GroupNotice", [rect((0, -320), (660, 40)), text("", 28, ALERT, True, 1, "DejaVuSans")], active=False),
        node("ButtonJoin", [rect((0, -410), (320, 96)), image("Sprites/ButtonWide"),
                            clicks((GA, "PlayAnimationChooseKart(0)"), (GA, "AudioPlay"))],
             [node("Text", [rect((0, 4), (300, 66)), text("JOIN", 40, WHITE, True)])]),
        node("ButtonPlay", [rect((0, -410), (320, 96)), image("Sprites/ButtonWide"),
                            clicks((GA, "ToPlayGameInGrop"), (GA, "AudioPlay"))],
             [node("Text", [rect((0, 4), (300, 66)), text("Play", 40, WHITE, True)])], active=False),
        node("Hint", [rect((0, -500), (660, 34)),
                      text("play each player's card before the clock runs out", 22, INK, False, 1, "DejaVuSans")]),
    ], active=False)


def chooser_screen():
    cards = []
    for k, (x, y) in enumerate(SLOTS):
        cards.append(node("Kart%d" % k, [rect((x, y), (SLOT_W, SLOT_H)), image("", [0.72, 0.7, 0.78, 1]),
                                          clicks((GA, "AfterChooseKart(%d)" % k), (GA, "AudioPlay"))], [
            node("Number", [rect((-52, 104), (40, 36)), text(str(k + 1), 28, INK, True)]),
            node("Empty", [rect((0, 0), (90, 90)), text("+", 90, WHITE, True)]),
        ], tag="N"))
    return node("Chooser", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationMultiplayerToHome")]),
        node("Title", [rect((0, 580), (460, 80)), text("YOUR CARD", 56, INK, True)]),
        wide_button("Down", "<", (-230, 300), [(GA, "PlayAnimationChooseKart(-1)")], width=96, height=84, font_size=44),
        node("ChooseKartLevel", [rect((0, 300), (300, 60)), text("LEVEL 01", 44, INK, True)]),
        wide_button("Up", ">", (230, 300), [(GA, "PlayAnimationChooseKart(1)")], width=96, height=84, font_size=44),
        node("Caption", [rect((0, 40), (660, 64)),
                         text("tap a card to join with it;\nan empty slot opens the editor", 24, INK, False, 1, "DejaVuSans")]),
        node("Slots", [rect((0, 0), (720, 1280))], cards),
    ], active=False)


def group_round_hud():
    return node("GroupRound", [full_rect()], [
        node("Clock", [rect((0, 585), (300, 100)), image("Sprites/PanelHeader", raycast=False)]),
        node("Textime", [rect((0, 590), (260, 80)), text("1:00", 60, WHITE, True)]),
        node("Versus", [rect((-120, 500), (80, 40)), text("vs", 28, INK, True)]),
        node("AnotherName", [rect((40, 500), (320, 40)), text("", 28, INK, True, 1, "DejaVuSans")]),
        *rings(),
        node("Hint", [rect((0, 90), (660, 44)), text("drag to turn, tap the centre to drop", 26, INK, False, 1, "DejaVuSans")]),
    ], active=False)


def keyboard_screen():
    keys = []
    for r, row in enumerate(KEY_ROWS):
        x0 = -(len(row) - 1) * 64 / 2
        for i, ch in enumerate(row):
            keys.append(node("Key_" + ch, [rect((x0 + 64 * i, 60 - 84 * r), (58, 74)), image("Sprites/ButtonWide"),
                                           clicks((GA, "KeyboardSelect(%s)" % ch), (GA, "AudioPlay"))],
                             [node("Text", [rect((0, 4), (50, 50)), text(ch, 34, WHITE, True)])]))
    keys.append(wide_button("Key_Space", "SPACE", (-130, -290), [(GA, "KeyboardSelect( )")], width=260, height=80, font_size=30))
    keys.append(wide_button("Key_Del", "DEL", (80, -290), [(GA, "KeyboardDel")], width=140, height=80, font_size=30))
    keys.append(wide_button("Key_Ok", "OK", (235, -290), [(GA, "KeyboardClose")], width=140, height=80, font_size=30))
    return node("Keyboard", [full_rect()], [
        blocker(),
        node("Panel", [rect((0, -20), (700, 820)), image("Sprites/Panel", raycast=False)]),
        node("Ribbon", [rect((0, 380), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("YOUR NAME", 52, WHITE, True)])]),
        node("Field", [rect((0, 240), (560, 84)), image("", [1, 1, 1, 0.9], raycast=False)]),
        node("InputKeyboard", [rect((0, 240), (540, 70)), text("", 44, INK, True, 1, "DejaVuSans")]),
        node("KeyboardNotice", [rect((0, 160), (620, 40)), text("", 26, ALERT, True, 1, "DejaVuSans")], active=False),
        node("Keys", [rect((0, 0), (720, 1280))], keys),
    ], active=False)


def group_screens():
    return [multiplayer_screen(), standings_screen(), chooser_screen(), group_round_hud(),
            node("ChooseKartHome", [full_rect()]), keyboard_screen()]


def group_fields():
    return {
        "Textime": CANVAS + "/GroupRound/Textime",
        "ButtonGrop": [MP + "/Slots/Slot%d" % k for k in range(6)],
        "ChooseKart": [CH + "/Slots/Kart%d" % k for k in range(6)],
        "ChooseKartLevel": CH + "/ChooseKartLevel",
        "ChooseKartHome": CANVAS + "/ChooseKartHome",
        "InputKeyboard": CANVAS + "/Keyboard/InputKeyboard",
        "KeyboardNotice": CANVAS + "/Keyboard/KeyboardNotice",
    }


def group_component():
    rows = [ST + "/List/Player%d" % i for i in range(10)]
    return {"type": "DatabaseViweGrops",
            "ButtonJoin": ST + "/ButtonJoin", "ButtonPlay": ST + "/ButtonPlay", "join": ST + "/ButtonJoin",
            "Player": rows, "Name": [r + "/Name" for r in rows], "Score": [r + "/Score" for r in rows],
            "Win": [r + "/Win" for r in rows], "Lose": [r + "/Lose" for r in rows],
            "JoinedInPlayer": [r + "/Joined" for r in rows],
            "TmText": [MP + "/Slots/Slot%d/Count" % k for k in range(6)],
            "AnotherName": CANVAS + "/GroupRound/AnotherName", "LevelGrop": MP + "/LevelGrop",
            "TheRestOfTheTime": MP + "/DayBar/TheRestOfTheTime", "Internet": MP + "/Internet",
            "GroupNotice": ST + "/GroupNotice", "GroupTitle": ST + "/GroupTitle"}


def group_clips(c):
    group_panels = ("Standings", "Chooser", "GroupRound", "Keyboard")
    # Onto the day's groups, from home or from create mode's win panel; the calendar starts at once.
    k = Clip(0.5)
    for p in ("Home", "TopBar", "Create", "CreateGame") + group_panels:
        k.off(p)
    k.show("Multiplayer", 0, 0.5, (0, -200))
    k.event(0, "ViweGrops")
    k.event(0.5, "AfterPlayAnimationMultiplayer")
    c["Multiplayer"] = k
    k = Clip(0.6)
    k.hide("Multiplayer", 0, 0.4, (0, -200))
    k.off("Chooser")
    k.curve("Canvas/TopBar", "active", [(0, 1)])
    k.show("Home", 0.1, 0.6, (0, 400))
    c["MultiplayerToHome"] = k
    for name, out, into, dx in (("OpenGrops", "Multiplayer", "Standings", 720),
                                ("BackToGrops", "Standings", "Multiplayer", -720),
                                ("ChooseKartToBack", "Chooser", "Multiplayer", -720)):
        k = Clip(0.5)
        k.hide(out, 0, 0.35, (-dx, 0))
        k.show(into, 0.1, 0.5, (dx, 0))
        if "Chooser" not in (out, into):
            k.off("Chooser")
        c[name] = k
    for name, out, into in (("ChooseKart", "Standings", "Chooser"), ("ChooseKartToPlay", "Chooser", "Standings")):
        k = Clip(0.5)
        k.hide(out, 0, 0.35, (0, 300))
        k.show(into, 0.1, 0.5, (0, -300))
        c[name] = k
    # Into a match: the group board is placed, then the opponent's card is built on it.
    k = Clip(0.6)
    k.hide("Standings", 0, 0.3, (0, 300))
    k.show("GroupRound", 0.1, 0.5, (0, 160))
    k.curve("Canvas/GroupRound/Textime", "scale", [(0.3, 0.6, 0.6), (0.5, 1.2, 1.2), (0.6, 1, 1)])
    k.event(0.05, "ToPlayLevelInGrops")
    k.event(0.4, "ToPlayInGropStart")
    c["ToPlayGameInGrop"] = k
    k = Clip(0.6)
    k.hide("GroupRound", 0, 0.3, (0, 160))
    k.show("Standings", 0.2, 0.6, (0, 300))
    c["ReturnToMyGrop"] = k
    k = Clip(0.4)
    k.curve("Canvas/GroupRound/Textime", "scale", [(0, 1, 1), (0.2, 1.25, 1.25), (0.4, 1, 1)])
    c["ToPlayStartInGrop"] = k
    k = Clip(0.4)
    k.show("Keyboard", 0, 0.4, (0, -300))
    c["SetMyName"] = k
    k = Clip(0.4)
    k.hide("Keyboard", 0, 0.4, (0, -300))
    c["NextSetMyName"] = k
    # From the chooser's empty slot into the editor: the chooser leaves, not the create screen.
    k = Clip(0.5)
    k.hide("Chooser", 0, 0.4, (0, 300))
    for p in ("Home", "TopBar", "Multiplayer", "Standings"):
        k.off(p)
    k.show("CreateGame", 0.1, 0.5, (0, 160))
    k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 0)])
    k.event(0.5, "PlayAnimationToCreateGame")
    c["ChooseKartToCreate"] = k


def standings_clips():
    c = {}
    k = Clip(0.4)
    k.curve("", "scale", [(0, 1, 1), (0.15, 1.8, 1.8), (0.4, 1, 1)])
    k.curve("", "alpha", [(0, 0.3), (0.2, 1)])
    c["Joined"] = k
    for name in ("WinPlayer", "LosePlayer", "ScoreFinsh"):
        k = Clip(0.35)
        k.curve("", "scale", [(0, 1, 1), (0.15, 1.4, 1.4), (0.35, 1, 1)])
        c[name] = k
    k = Clip(0.04)
    k.curve("", "scale", [(0, 1.15, 1.15), (0.04, 1, 1)])
    c["Score"] = k
    return c


def internet_clips():
    k = Clip(1.2, loop=True)
    k.curve("Icon", "alpha", [(0, 1), (0.6, 0.25), (1.2, 1)])
    return {"Blink": k}


CLIP_NAMES = ["loading", "Start", "StartGame", "StartPlay", "Play", "PlayLevelUp", "LevelCompleted",
              "OpenCreate", "LevelCompletedToHome", "PlayToHome", "BackToHome", "Settings", "Return",
              "GetSetting", "ReturnPlay", "WordrainOn", "WordrainOff",
              "HomeToCreateGame", "CreateGameToHome", "CreateGame", "ChooseKartToCreate", "GoCreateGame",
              "CreateGameBack", "TestBuild", "ReturnBuild"]


def scene():
    canvas = node("Canvas", [{"type": "Canvas"}], [
        home(), create_screen(), create_hud(), play_hud(), top_bar(), result(), win_create_card(), *group_screens(), mask(),
        settings(), rating(), promotion(), loading(), hand(),
    ])
    game_all = node("GameAll", [
        {"type": "GameAll",
         "RePlayAD": False, "GoLevel": 0, "TimeEndInGrop": 60,
         "CandyHome": "CandyHome", "CandyCardHome": "CandyCardHome",
         "coinTmText": CANVAS + "/TopBar/coinTmText",
         "MyName": CANVAS + "/Home/MyName",
         "MyNameInSettings": CANVAS + "/Settings/MyNameInSettings",
         "LevelText": CANVAS + "/Home/LevelText",
         "Stars": CANVAS + "/Home/Stars",
         "ScoreImage": CANVAS + "/Home/Stars/ScoreImage",
         "CreateInHome": CANVAS + "/Home/CreateInHome",
         "MultiplayerInHome": CANVAS + "/Home/MultiplayerInHome",
         "Stares": [CANVAS + "/Result/COMPLETE/" + s for s in
                    ("Star1", "Star2", "Star3", "Small1", "Small2", "Small3")],
         "COMPLETE": CANVAS + "/Result/COMPLETE",
         "FAILED": CANVAS + "/Result/FAILED",
         "LevelInPlayText": CANVAS + "/Result/LevelInPlayText",
         "ReplayCoins": CANVAS + "/Result/FAILED/ReplayCoins",
         "NotReady": CANVAS + "/Result/FAILED/NotReady",
         "Reward": CANVAS + "/Result/FAILED/Reward",
         "RewardAd01": CANVAS + "/Result/FAILED/Reward/RewardAd01",
         "RewardAd02": CANVAS + "/Result/FAILED/Reward/RewardAd02",
         "HomeNotice": CANVAS + "/Home/HomeNotice",
         "DataNotice": CANVAS + "/Home/DataNotice",
         "StarFill": CANVAS + "/Home/Stars/Bar/Fill",
         "StarCount": CANVAS + "/Home/Stars/StarCount",
         "RoundLevelText": CANVAS + "/Round/RoundLevelText",
         "RoundHint": CANVAS + "/Round/Hint",
         "ringLeft": CANVAS + "/Round/ringLeft",
         "ringRight": CANVAS + "/Round/ringRight",
         "hand": CANVAS + "/Hand",
         "MyKart": [CANVAS + "/Create/Slots/Slot%d" % k for k in range(1, 7)],
         "AllLevelButtons": CANVAS + "/Create/Levels",
         "CreateLevelText": CANVAS + "/Create/CreateLevelText",
         "CreateNotice": CANVAS + "/CreateGame/CreateNotice",
         "WinCreateCard": CANVAS + "/WinCreateCard",
         "ImageWinCreateCard": CANVAS + "/WinCreateCard/Window/ImageWinCreateCard",
         "vibrate": CANVAS + "/Settings/VibrationRow/vibrate",
         "HandRate": CANVAS + "/HandRate",
         "NewPlay": CANVAS + "/Wordrain/NewPlay",
         "Audio_Play": GA + "/Audio_Play", "Audio_Wood": GA + "/Audio_Wood", "Audio_Kart": GA + "/Audio_Kart", **group_fields()},
        {"type": "Animation", "clips": ["Clips/GameAll/" + c for c in CLIP_NAMES + GROUP_CLIPS]},
        group_component(),
        {"type": "AudioSource", "clip": "Audio/Unlock", "group": "sound"},
        # Keys and gamepads: turn, drop, back, the focus ring, mute.
        {"type": "DesktopControls"},
    ], [
        sound("Audio_Play", "Audio/Click"),
        sound("Audio_Wood", "Audio/Candyhit"),
        sound("Audio_Kart", "Audio/CardTurn"),
        node("Music", [{"type": "AudioSource", "clip": "Audio/Music", "group": "musicVol", "loop": True,
                        "play_on_start": True}]),
        node("AdsInitializer", [{"type": "AdsInitializer"}]),
        node("Volumes", [{"type": "SliderButton", "soundSlider": CANVAS + "/Settings/SoundRow/soundSlider",
                          "musicSlider": CANVAS + "/Settings/MusicRow/musicSlider"}]),
        canvas,
    ])
    return node("Game", [], [
        node("Main Camera", [{"type": "Camera", "ortho_size": 10}], position=[0, 0, -10]),
        node("BackgroundPlay", [{"type": "SpriteRenderer", "sprite": "Sprites/BackgroundPlay",
                                 "size": [11.25, 20], "order": -100}]),
        node("CandyHome", [{"type": "InterstitialAds"},
                           {"type": "RewardedAds", "GameAll": GA, "AllLevelButtons": CANVAS + "/Create/Levels"},
                           {"type": "AudioSource", "clip": "Audio/Win", "group": "sound"}], position=[0, 0, 0]),
        node("CandyCardHome", [{"type": "AudioSource", "clip": "Audio/CardDrop", "group": "sound"}]),
        game_all,
    ])


# --- Clips -------------------------------------------------------------------------------------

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

    def json(self):
        d = {"length": self.length, "loop": self.loop, "curves": self.curves}
        if self.events:
            d["events"] = sorted(self.events, key=lambda e: e["time"])
        return d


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


def create_clips(c):
    # Home and the create screen swap; the top bar (coins) is not shown in create mode.
    # Also played when the win panel closes over the editor: home leaves without being switched
    # on first, so it fades away only when it was on screen.
    k = Clip(0.6)
    k.move("Canvas/Home", 0, 0.4, (0, 0), (0, 400))
    k.fade("Home", 0, 0.4, 1, 0)
    k.curve("Canvas/Home", "active", [(0.4, 0)])
    k.off("TopBar")
    k.off("CreateGame")
    k.show("Create", 0.1, 0.6, (0, -300))
    c["HomeToCreateGame"] = k
    k = Clip(0.6)
    k.hide("Create", 0, 0.4, (0, -300))
    k.curve("Canvas/TopBar", "active", [(0, 1)])
    k.show("Home", 0.2, 0.6, (0, 400))
    c["CreateGameToHome"] = k
    # Into the editor: the create screen leaves, the board is built when the clip ends.
    for name, start_off in (("CreateGame", "Create"), ("ChooseKartToCreate", "Create"), ("GoCreateGame", "Create")):
        k = Clip(0.5)
        k.hide(start_off, 0, 0.4, (0, 300))
        k.off("Home")
        k.off("TopBar")
        k.show("CreateGame", 0.1, 0.5, (0, 160))
        k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
        k.curve("Canvas/CreateGame/Testing", "active", [(0, 0)])
        k.event(0.5, "PlayAnimationToCreateGame")
        c[name] = k
    k = Clip(0.5)
    k.hide("CreateGame", 0, 0.3, (0, 160))
    k.show("Create", 0.1, 0.5, (0, 300))
    c["CreateGameBack"] = k
    # A test begins: the notice goes, the test's line comes; the card may be dropped at the end.
    k = Clip(0.4)
    k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Hint", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 1)])
    k.curve("Canvas/CreateGame/Testing", "scale", [(0, 0.6, 0.6), (0.25, 1.1, 1.1), (0.4, 1, 1)])
    k.event(0.4, "KartInCreatePlay")
    c["TestBuild"] = k
    k = Clip(0.3)
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 1), (0.3, 0)])
    k.curve("Canvas/CreateGame/Hint", "active", [(0.3, 1)])
    c["ReturnBuild"] = k


def win_clips():
    c = {}
    win = CANVAS + "/WinCreateCard/Window"
    k = Clip(0.7)
    k.curve("Window", "active", [(0, 1)])
    k.curve("Window/Panel", "scale", [(0, 0.5, 0.5), (0.45, 1.05, 1.05), (0.6, 1, 1)])
    k.curve("Window/ImageWinCreateCard", "scale", [(0, 0, 0), (0.3, 0, 0), (0.55, 1.1, 1.1), (0.7, 1, 1)])
    for rel in drawables(win):
        own = alpha_of(NODES[win + ("/" + rel if rel else "")])
        k.curve("Window" + ("/" + rel if rel else ""), "alpha", [(0, 0), (0.4, own)])
    c["WinCreateCard"] = k
    k = Clip(0.4)
    for rel in drawables(win):
        own = alpha_of(NODES[win + ("/" + rel if rel else "")])
        k.curve("Window" + ("/" + rel if rel else ""), "alpha", [(0, own), (0.4, 0)])
    k.curve("Window/Panel", "scale", [(0, 1, 1), (0.4, 0.7, 0.7)])
    k.curve("Window", "active", [(0, 1), (0.4, 0)])
    c["GoWin"] = k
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
    for rel in drawables(win):
        own = alpha_of(NODES[win + ("/" + rel if rel else "")])
        k.curve("Window" + ("/" + rel if rel else ""), "alpha", [(0, 0), (0.4, own)])
    for i in range(5):
        t = 0.3 + 0.08 * i
        k.curve("Window/S%d" % (i + 1), "scale", [(0, 0, 0), (t, 0, 0), (t + 0.12, 1.25, 1.25), (t + 0.2, 1, 1)])
    c["StartRate"] = k
    k = Clip(0.4)
    for rel in drawables(win):
        own = alpha_of(NODES[win + ("/" + rel if rel else "")])
        k.curve("Window" + ("/" + rel if rel else ""), "alpha", [(0, own), (0.4, 0)])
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


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    s = scene()
    for child in s["children"]:  # paths from the root, as template references name them
        index(child, child["name"])
    write("Scene/Game.json", s)
    write("Prefab/EditsPanel.json", edits_panel())
    for folder, clips in (("GameAll", game_clips()), ("Mask", mask_clips()), ("Hand", hand_clips()),
                          ("HandRate", rate_clips()), ("NewPlay", newplay_clips()),
                          ("WinCreateCard", win_clips()), ("Standings", standings_clips()),
                          ("Internet", internet_clips())):
        for name, clip in clips.items():
            write("Clips/%s/%s.json" % (folder, name), clip.json())


if __name__ == "__main__":
    main()
