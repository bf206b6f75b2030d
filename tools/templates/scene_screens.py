"""The screens of the campaign and the panels over them: the splash, home, the round's heads-up
display, the result panel, settings, the shade under settings, the rating panel, the promotion and
the hint hand; and the controller's sound sources.
"""
from scene_nodes import (CANVAS, GA, INK, VOLUMES, WHITE, blocker, clicks, full_rect, image, label, node,
                         rect, round_button, text, wide_button)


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
