// Clips, state machines, audio and particles, all headless in the frame loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/operation.hpp"
#include "platform/scene.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/particles.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"

namespace qt {
namespace {

// Records the operations that clips call on it, with the frame they came in.
struct Recorder : ComponentOf<Recorder> {
    static constexpr std::string_view kTypeName = "TestRecorder";
    // Each entry pairs the operation's name with the engine's frame count when the call arrived,
    // so a test can check order and timing together.
    std::vector<std::pair<std::string, std::uint64_t>> calls;
    // Optional hook, run after the call is recorded and still inside the event's dispatch. A test
    // can use it to act on the animation while a clip is in the middle of firing.
    std::function<void(std::string_view)> also;
    // The operations the clips below name.
    static const Operations<Recorder>& operations() {
        static const Operations<Recorder> table{record("ToPlayLevelStart"), record("Shown"), record("Hiding")};
        return table;
    }
    // Builds one table entry. The handler captures nothing and takes the name from the call
    // itself, so the same lambda serves each name in the table.
    static Operations<Recorder>::Entry record(std::string name) {
        return {std::move(name), ArgKind::none, [](Recorder& r, const OperationCall& c) {
                    r.calls.emplace_back(std::string(c.name), r.engine().frame_count());
                    if (r.also) r.also(c.name);
                }};
    }
};

// Builds a small tree, GameAll > Panel > Title, with the Animation on the root and a Recorder on
// both the root and the Panel, so a test can tell which object an event reached. The raw pointers
// own nothing: the objects belong to the engine's scene and are valid only as long as the engine
// member lives.
class Clips : public ::testing::Test {
protected:
    Clips() {
        log::set_stderr(false);
        // Each key is a time followed by its values, so Panel's y goes from 900 to 100 over 0.4 s.
        // The first event names no target and lands on the Animation's own object; the second is
        // sent to the child Panel. Its time equals the clip's last key, which checks that an event
        // at the very end still fires.
        clips(engine).define("Clips/Test/Show", parse_clip("Show", R"({
          "curves": [ { "path": "Panel", "property": "anchored_position", "keys": [[0, 0, 900], [0.4, 0, 100]] },
                      { "path": "Panel/Title", "property": "alpha", "keys": [[0, 0], [0.2, 1]] },
                      { "path": "Panel", "property": "active", "keys": [[0, 1]] },
                      { "path": "", "property": "scale", "keys": [[0, 1, 1], [0.4, 2, 3]] } ],
          "events": [ { "time": 0.1, "operation": "ToPlayLevelStart" },
                      { "time": 0.4, "operation": "Shown", "target": "Panel" } ] })"));
        clips(engine).define("Clips/Test/Hide", parse_clip("Hide", R"({
          "curves": [ { "path": "Panel", "property": "active", "keys": [[0, 1], [0.3, 0]] } ],
          "events": [ { "time": 0, "operation": "Hiding" } ] })"));
        root = &engine.scene().create("GameAll");
        panel = &engine.scene().create("Panel", root);
        panel->add<UiRect>();
        // Hidden from the start, so that a visible Panel after play() can only come from the
        // clip's "active" curve.
        panel->set_active(false);
        title = &engine.scene().create("Title", panel);
        title->add<UiText>("Level 01");
        anim = &root->add<Animation>();
        anim->clips = {"Clips/Test/Show", "Clips/Test/Hide"};
        rec = &root->add<Recorder>();
        panel_rec = &panel->add<Recorder>();
        // This frame is spent before a test reads the frame count, so start-up doesn't shift the
        // expected event frames.
        engine.frame(0.02);  // starts
    }
    // The log switch is global, so it is put back for the tests that run after this one.
    ~Clips() override { log::set_stderr(true); }
    Engine engine;
    Object *root, *panel, *title;
    Animation* anim;
    Recorder *rec, *panel_rec;
};

TEST_F(Clips, KeysMoveDescendantsAndEventsFireInTheirFrame) {
    // Read before play(), as the base for the expected frames: at 0.02 s a frame, 0.1 s is f0 + 5
    // and 0.4 s is f0 + 20.
    const std::uint64_t f0 = engine.frame_count();
    ASSERT_TRUE(anim->play("Show"));
    EXPECT_TRUE(panel->active_self());  // time 0 is shown at once
    EXPECT_EQ(panel->get<UiRect>()->anchored_position, (Vec2{0, 900}));
    // Ten frames make 0.2 s, half of the 0.4 s move: 900 - 800 / 2 = 500. The title's alpha has
    // just reached its last key at that time.
    for (int i = 0; i < 10; ++i) engine.frame(0.02);
    EXPECT_NEAR(panel->get<UiRect>()->anchored_position.y, 500, 1e-3f);
    EXPECT_NEAR(title->get<UiText>()->color.a, 1, 1e-5f);
    // 0.1 s at 50 frames a second: the fifth frame step after play().
    ASSERT_EQ(rec->calls.size(), 1u);
    EXPECT_EQ(rec->calls[0], (std::pair<std::string, std::uint64_t>{"ToPlayLevelStart", f0 + 5}));
    // Ten more frames bring the clip to 0.4 s, where it ends by itself and leaves its last values
    // in place. The scale key gives only x and y, and z stays 1.
    for (int i = 0; i < 10; ++i) engine.frame(0.02);
    EXPECT_FALSE(anim->is_playing());
    EXPECT_EQ(root->local_scale(), (Vec3{2, 3, 1}));
    ASSERT_EQ(panel_rec->calls.size(), 1u);
    EXPECT_EQ(panel_rec->calls[0].first, "Shown");
    EXPECT_EQ(panel_rec->calls[0].second, f0 + 20);
}

TEST_F(Clips, StartingAClipStopsTheOneThatPlayedAndUnknownNamesPlayNothing) {
    anim->play("Show");
    // Three frames are 0.06 s, short of Show's first event at 0.1 s, so Hide takes over before
    // Show has called anything.
    engine.run_frames(3, 50);
    ASSERT_TRUE(anim->is_playing("Show"));
    anim->play("Hide");
    EXPECT_FALSE(anim->is_playing("Show"));
    EXPECT_TRUE(anim->is_playing("Hide"));
    // 30 frames are 0.6 s, twice Hide's length, so its closing "active" key at 0.3 s has been
    // applied.
    engine.run_frames(30, 50);
    // Show's events never came, Hide's did, and its last key hid the panel.
    for (auto& [op, frame] : rec->calls) EXPECT_NE(op, "ToPlayLevelStart");
    ASSERT_FALSE(rec->calls.empty());
    EXPECT_EQ(rec->calls.front().first, "Hiding");
    EXPECT_FALSE(panel->active_self());

    anim->play("Show");
    // A name that isn't in the list returns false and must leave the running Show alone. It is
    // asked twice because a repeated miss has to answer the same way.
    EXPECT_FALSE(anim->play("Missing"));
    EXPECT_FALSE(anim->play("Missing"));
    EXPECT_TRUE(anim->is_playing("Show"));
    anim->stop();
    EXPECT_FALSE(anim->is_playing());
}

TEST_F(Clips, AnEventThatPlaysAnotherClipWins) {
    // Calls play() from inside an event of the clip being played, so the animation has to cope
    // with its current clip changing while it is firing events.
    rec->also = [&](std::string_view op) {
        if (op == "ToPlayLevelStart") anim->play("Hide");
    };
    anim->play("Show");
    // Six frames are 0.12 s: Show's event comes in the fifth and starts Hide, whose event at time
    // 0 is then the latest call recorded.
    engine.run_frames(6, 50);
    EXPECT_TRUE(anim->is_playing("Hide"));
    EXPECT_EQ(rec->calls.back().first, "Hiding");
}

// A curve's path is walked child by child: stray and doubled slashes and "." change nothing, a
// part that names no child reaches nothing, and a clip made in code walks as one read from text.
TEST_F(Clips, CurvePathsWalkByChildNames) {
    const char* paths[] = {"Panel/Title", "./Panel//Title/", "/Panel/./Title", "Panel/Nobody", "Title"};
    // Matches paths by index: 0.25 where the curve reaches the title, 1 where it reaches nothing.
    // The bare "Title" fails because it is a grandchild of the root, and the walk looks only among
    // direct children at each step.
    const float reached[] = {0.25f, 0.25f, 0.25f, 1, 1};
    for (bool parsed : {true, false}) {
        for (std::size_t i = 0; i < std::size(paths); ++i) {
            AnimationClip clip;
            if (parsed) {
                clip = parse_clip("Fade", std::string(R"({"curves": [{"path": ")") + paths[i] +
                                              R"(", "property": "alpha", "keys": [[0, 0.25]]}]})");
            } else {
                // This clip is built without a name, yet play("Fade") below must find it, so the
                // key it is defined under has to be enough.
                AnimationCurve c;
                c.path = paths[i];
                c.property = AnimationCurve::Property::alpha;
                c.times = {0};
                c.values = {{0.25f}};
                clip.curves.push_back(c);
            }
            // Defines the same key again on each pass, so the newest definition has to replace the
            // one played before.
            clips(engine).define("Clips/Test/Fade", clip);
            // Reset on each pass, so that a curve which reaches nothing shows as 1 and not as the
            // 0.25 left by an earlier path.
            title->get<UiText>()->color.a = 1;
            anim->clips = {"Clips/Test/Fade"};
            // No frame is run after this: play() itself applies the values at time 0.
            ASSERT_TRUE(anim->play("Fade"));
            EXPECT_EQ(title->get<UiText>()->color.a, reached[i]) << paths[i] << (parsed ? " read" : " made");
        }
    }
}

TEST(ClipText, MalformedClipsAreRefused) {
    // In order: a top level that isn't an object, an unknown property, a position key with a
    // single number, key times that run backwards, an event with no operation, and text that isn't
    // JSON.
    const char* bad[] = {
        "[1, 2]",
        R"({"curves": [{"path": "", "property": "wobble", "keys": [[0, 1]]}]})",
        R"({"curves": [{"path": "", "property": "position", "keys": [[0, 1]]}]})",
        R"({"curves": [{"path": "", "property": "alpha", "keys": [[0.5, 1], [0.1, 0]]}]})",
        R"({"events": [{"time": 1}]})",
        "{ not json",
    };
    for (const char* text : bad) EXPECT_THROW(parse_clip("x", text), std::runtime_error) << text;
}

// Sits on the same object as the Animator and notes the operations its states call, by name only.
struct Face : ComponentOf<Face> {
    static constexpr std::string_view kTypeName = "TestFace";
    std::vector<std::string> calls;
    static const Operations<Face>& operations() {
        static const Operations<Face> table{record("todown"), record("toCollision"), record("TheEnd")};
        return table;
    }
    static Operations<Face>::Entry record(std::string name) {
        return {std::move(name), ArgKind::none, [](Face& f, const OperationCall& c) { f.calls.emplace_back(c.name); }};
    }
};

// Clips read ahead on the library's worker are the ones later plays get, without reading the
// file again; a malformed or missing file is left for get(), which refuses it as ever; a library
// that ends while its worker reads stops it.
TEST(ClipPreload, ParsedClipsAreAdoptedAndBadFilesAreLeftToGet) {
    const auto dir = std::filesystem::temp_directory_path() / "qt_clip_preload";
    // Clears what an interrupted earlier run may have left, so only the two files written below
    // exist.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Clips");
    std::ofstream(dir / "Clips" / "Good.json") << R"({"length": 1, "events": [{"time": 0.5, "operation": "Shown"}]})";
    // Valid JSON, but its key holds a time and no value, so the refusal has to come from the clip
    // parser.
    std::ofstream(dir / "Clips" / "Bad.json") << R"({"curves": [{"path": "", "property": "alpha", "keys": [[0]]}]})";
    EngineConfig cfg;
    cfg.assets = AssetPaths({dir});
    log::set_stderr(false);
    {
        Engine engine(cfg);
        ClipLibrary& library = clips(engine);
        EXPECT_TRUE(library.preload_done());  // none started
        // Mixes a good, a malformed and a missing clip with a repeat of the first; none of them
        // may upset the others.
        library.preload({"Clips/Good", "Clips/Bad", "Clips/Missing", "Clips/Good"});
        // Called straight after preload(), with preload_done() expected right behind it, so this
        // has to wait for the worker and not just take what is ready.
        library.adopt_preloaded();
        EXPECT_TRUE(library.preload_done());
        // With the file gone, the get() below can succeed only from the clip read ahead.
        std::filesystem::remove(dir / "Clips" / "Good.json");
        const auto good = library.get("Clips/Good");
        ASSERT_TRUE(good);
        EXPECT_EQ(good->name, "Good");
        ASSERT_EQ(good->events.size(), 1u);
        EXPECT_EQ(good->events[0].operation, "Shown");
        EXPECT_FALSE(library.get("Clips/Bad"));
        EXPECT_FALSE(library.get("Clips/Missing"));
    }
    {
        Engine engine(cfg);
        // The loop turns these into 2000 distinct names, "Clips/Bad0" to "Clips/Bad1999", to keep
        // the worker busy when the engine is destroyed at the end of the block.
        std::vector<std::string> many(2000, "Clips/Bad");
        for (int i = 0; i < 2000; ++i) many[i] += std::to_string(i);
        clips(engine).preload(many);
    }  // ends while the worker may still read
    log::set_stderr(true);
    std::filesystem::remove_all(dir);
}

TEST(FaceStates, EveryStateOfTheFaceMachineShowsItsPicturesAndCallsItsOperations) {
    Engine engine;
    Object& face = engine.scene().create("Face");
    auto& sprite = face.add<SpriteRenderer>("Sprites/Eye/01");
    auto& animator = face.add<Animator>();
    auto& f = face.add<Face>();
    // The animator enters its first state, EyeB, in this frame without any play() call.
    engine.frame(0.02);
    EXPECT_EQ(animator.state(), "EyeB");
    for (const char* s : {"EyeB", "EyeR", "EyeG", "EyeO", "EyeP", "EyeY", "EyeDown", "EyeDrop", "EyeStay", "EyeHappy", "EyeLost"}) {
        EXPECT_TRUE(animator.play(s)) << s;
        // rfind with position 0 can match only at the start, so this asks whether the picture's
        // path begins with that folder.
        EXPECT_EQ(sprite.sprite.rfind("Sprites/Eye/", 0), 0u) << s;
    }
    // The state's first picture and its operation come from play() itself; no frame runs before
    // they are checked.
    animator.play("EyeDown");
    EXPECT_EQ(sprite.sprite, "Sprites/Eye/00");
    EXPECT_EQ(f.calls.back(), "todown");
    animator.play("EyeStay");
    engine.run_frames(10, 50);
    EXPECT_EQ(f.calls.back(), "toCollision");
    animator.play("EyeHappy");
    engine.run_frames(40, 50);
    EXPECT_EQ(f.calls.back(), "TheEnd");
    EXPECT_EQ(sprite.sprite, "Sprites/Eye/15");  // held at the end
    // An unknown state is refused and the current one is kept.
    EXPECT_FALSE(animator.play("EyeNone"));
    EXPECT_EQ(animator.state(), "EyeHappy");
}

// A hidden face stands still, whether it was told its state before or while hidden, and moves
// on from where it stood once it is shown, by itself or by its parent.
TEST(FaceStates, AHiddenFaceWaitsAndMovesOnOnceShown) {
    for (const bool told_while_hidden : {false, true})
        for (const bool hide_parent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "told while hidden " << told_while_hidden << ", parent hidden " << hide_parent);
            Engine engine;
            Object& holder = engine.scene().create("Holder");
            Object& face = engine.scene().create("Face", &holder);
            auto& sprite = face.add<SpriteRenderer>("Sprites/Eye/01");
            auto& animator = face.add<Animator>();
            auto& f = face.add<Face>();
            engine.frame(0.02);
            Object& hidden = hide_parent ? holder : face;
            // Told before hiding or after it, the face must end up the same: on the state's first
            // picture, with nothing called yet.
            if (!told_while_hidden) animator.play("EyeStay");
            hidden.set_active(false);
            if (told_while_hidden) animator.play("EyeStay");
            // 30 frames are 0.6 s. The five frames after showing are enough to bring
            // "toCollision", so any time counted while hidden would already have produced the
            // call.
            engine.run_frames(30, 50);
            EXPECT_EQ(animator.frame(), 0);
            EXPECT_EQ(sprite.sprite, "Sprites/Eye/14");
            EXPECT_TRUE(f.calls.empty());
            hidden.set_active(true);
            engine.run_frames(5, 50);
            EXPECT_EQ(animator.frame(), 1);
            ASSERT_FALSE(f.calls.empty());
            EXPECT_EQ(f.calls.back(), "toCollision");
        }
}

TEST(Audio, SilentBackEndTakesEveryCallAndKeepsTime) {
    const auto dir = std::filesystem::temp_directory_path() / "qt_present_audio";
    std::filesystem::create_directories(dir / "Audio");
    {
        // 0.5 s of 8 kHz mono 8-bit: a header and 4000 bytes.
        std::ofstream w(dir / "Audio" / "Tick.wav", std::ios::binary);
        auto u32 = [&](std::uint32_t v) { w.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { w.write(reinterpret_cast<const char*>(&v), 2); };
        // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8
        // for the data chunk's header make 36, plus the 4000 samples.
        w.write("RIFF", 4); u32(36 + 4000); w.write("WAVE", 4);
        // Format 1 is plain PCM: one channel, 8000 samples a second, 8000 bytes a second, one byte
        // per sample frame, 8 bits per sample.
        w.write("fmt ", 4); u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
        w.write("data", 4); u32(4000);
        // Unsigned 8-bit audio has its midpoint at 0x80, so this is silence. The enclosing block
        // closes the stream, which writes the file out before the engine reads it.
        w << std::string(4000, '\x80');
    }
    EngineConfig cfg;
    cfg.assets = AssetPaths({dir});
    Engine engine(cfg);
    log::set_stderr(false);
    auto& src = engine.scene().create("Sound").add<AudioSource>();
    src.clip = "Audio/Tick";
    src.play();
    EXPECT_TRUE(src.is_playing());
    // 20 frames are 0.4 s, still inside the 0.5 s sound; the six after them pass its end.
    engine.run_frames(20, 50);
    EXPECT_TRUE(src.is_playing());
    engine.run_frames(6, 50);
    EXPECT_FALSE(src.is_playing());  // 0.52 s later

    src.loop = true;
    src.play();
    // Two seconds, four times the clip's length, so only looping can keep it playing.
    engine.run_frames(100, 50);
    EXPECT_TRUE(src.is_playing());
    src.stop();
    EXPECT_FALSE(src.is_playing());

    src.play_clip("Audio/Tick");
    // A missing sound must pass quietly, both as a one-off here and as the source's own clip
    // below, where the source then doesn't count as playing.
    src.play_clip("Audio/Missing");
    src.clip = "Audio/Missing";
    src.play();
    EXPECT_FALSE(src.is_playing());

    Mixer& m = mixer(engine);
    m.set_group_db("musicVol", -6);
    // -6 dB is 10^(-6/20), about 0.501. By the same formula -80 dB would be 0.0001, but the gain
    // is expected to be exactly 0. A group nobody set plays at full gain.
    m.set_group_db("sound", -80);
    EXPECT_FLOAT_EQ(m.group_db("musicVol"), -6);
    EXPECT_NEAR(m.group_gain("musicVol"), 0.501f, 1e-3f);
    EXPECT_EQ(m.group_gain("sound"), 0);
    EXPECT_EQ(m.group_gain("unknown"), 1);
    engine.frame(0.02);
    engine.scene().destroy(&src.object());
    engine.frame(0.02);
    log::set_stderr(true);
    std::filesystem::remove_all(dir);
}

// Keeps every gain it is given; its voices play until stopped.
struct GainLog : AudioBackend {
    std::vector<std::pair<int, float>> gains;
    int next = 0;
    // Voices are numbered from 1. The starting gain passed here isn't recorded, so the log holds
    // only later changes.
    int play(std::string_view, bool, float) override { return ++next; }
    void stop(int) override {}
    bool is_playing(int) const override { return true; }
    void set_gain(int voice, float gain) override { gains.emplace_back(voice, gain); }
    double length(std::string_view) override { return 1; }
};

TEST(Audio, ASoundUnderWayFollowsEveryLevelChange) {
    Engine engine;
    auto log = std::make_unique<GainLog>();
    // Taken before the pointer is moved into the mixer. The object itself stays where it is, so
    // the reference is good for as long as the mixer keeps this back end.
    GainLog& gains = *log;
    Mixer& m = mixer(engine);
    m.set_backend(std::move(log));
    auto& music = engine.scene().create("Music").add<AudioSource>();
    music.clip = "Audio/Theme";
    music.loop = true;
    music.group = "musicVol";
    music.play();
    engine.run_frames(50, 50);  // a second of nothing new
    EXPECT_TRUE(gains.gains.empty());
    m.set_group_db("musicVol", -6);
    // The new level reaches the voice during a frame, and once only: the 20 frames that follow
    // must add no further entry.
    engine.frame(0.02);
    ASSERT_EQ(gains.gains.size(), 1u);
    EXPECT_NEAR(gains.gains.back().second, 0.501f, 1e-3f);
    engine.run_frames(20, 50);
    m.set_muted(true);
    engine.frame(0.02);
    ASSERT_EQ(gains.gains.size(), 2u);
    // Muting overrides the group's -6 dB with a gain of 0, sent to voice 1, the only one started.
    EXPECT_EQ(gains.gains.back(), std::make_pair(1, 0.0f));
}

TEST(Particles, BurstFallsFadesAndCleansUp) {
    Engine engine;
    Object* fx = engine.templates().instantiate("Particle/R", {1, 2, 0}, 0);
    ASSERT_NE(fx, nullptr);
    auto* ps = fx->get<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    engine.frame(0.02);
    EXPECT_TRUE(ps->is_playing());
    EXPECT_EQ(ps->particles().size(), static_cast<std::size_t>(ps->burst));
    // Despite its name this is a sum over the live particles, as is later_vy, so the two are
    // compared without dividing.
    float mean_vy = 0;
    for (const Particle& p : ps->particles()) mean_vy += p.velocity.y;
    engine.run_frames(10, 50);
    float later_vy = 0;
    for (const Particle& p : ps->particles()) later_vy += p.velocity.y;
    EXPECT_LT(later_vy, mean_vy);  // gravity pulls down
    EXPECT_LT(ps->color_at(ps->particles().front()).a, 1);
    // The reference turns false once the object is destroyed. After the next 100 frames fx and ps
    // may no longer be used, so only ref is asked.
    const ObjRef ref = fx->ref();
    engine.run_frames(100, 50);
    EXPECT_FALSE(ref);
    for (const char* name : {"Particle/B", "Particle/G", "Particle/O", "Particle/P", "Particle/Y", "Particle/Lights_Burst"})
        EXPECT_TRUE(engine.templates().exists(name)) << name;
}

// Where nothing draws, particles only age: an effect still plays out, and removes itself, at the
// very frame it does when drawn, and with as many particles on the way.
TEST(Particles, UndrawnEffectsPlayOutAtTheFrameDrawnOnesDo) {
    auto play_out = [](bool drawn) {
        // The switch is static and outlives the engine, so it is set before the engine exists and
        // put back to true before returning.
        ParticleSystem::set_drawn(drawn);
        Engine engine;
        Object* fx = engine.templates().instantiate("Particle/Lights_Burst", {1, 2, 0}, 30);
        auto* ps = fx ? fx->get<ParticleSystem>() : nullptr;
        std::vector<std::size_t> counts;
        const ObjRef ref = fx ? fx->ref() : ObjRef();
        // ref is tested before each pass because the effect destroys itself and takes ps with it.
        // The limit of 1000 frames ends the loop if it never does.
        for (int frame = 0; ps && ref && frame < 1000; ++frame) {
            // Counted before the frame is run, so the list has one entry for each frame the effect
            // was alive, and its length is the frame of its removal.
            counts.push_back(ps->count());
            if (!drawn) {
                EXPECT_TRUE(ps->particles().empty()) << "nothing to draw";
            }
            engine.frame(1.0 / 60);
        }
        ParticleSystem::set_drawn(true);
        return counts;
    };
    const auto drawn = play_out(true);
    ASSERT_GT(drawn.size(), 2u);
    // Fewer than 1000 entries proves that the effect removed itself and the loop didn't just run
    // out.
    ASSERT_LT(drawn.size(), 1000u);
    // Comparing the lists checks both promises at once: equal length means removal at the same
    // frame, equal entries mean the same count along the way.
    EXPECT_EQ(play_out(false), drawn);
}

}  // namespace
}  // namespace qt
