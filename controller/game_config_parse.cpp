// Reading game.json (the shipped file and the data folder's override) into a GameConfig. Kept apart
// from the loading so that the reader alone can be built for the fuzz target.
#include "controller/game_config.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/links.hpp"
#include "platform/log.hpp"

namespace qt {

namespace {

using nlohmann::json;

// Values the JSON parser would refuse, and with them the whole file: a text with invalid UTF-8 and a
// number no double holds (1e400). Each is replaced by a marker text before parsing, so the rest of
// the file still counts and the reader names the value it could not read.
constexpr std::string_view kBadTextJson = R"("\u0001unreadable text")";
constexpr std::string_view kBadNumberJson = R"("\u0001unreadable number")";
// The same markers as they look after parsing. The JSON forms above spell the control character as
// an escape, because a raw one is not allowed inside a JSON string; the parser turns it into the
// byte 0x01 compared here.
constexpr std::string_view kBadText = "\x01unreadable text";
constexpr std::string_view kBadNumber = "\x01unreadable number";

// Decodes each sequence instead of only checking its shape. C3 A9 gives (3 << 6) | 0x29 = 0xE9 and
// passes; C0 80 gives 0, below the 0x80 a two-byte form must reach, and fails.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t more = 0;
        std::uint32_t least = 0, code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) more = 1, least = 0x80, code = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) more = 2, least = 0x800, code = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) more = 3, least = 0x10000, code = c & 0x07;
        else return false;
        // The last continuation byte, at i + more, must exist, since the loop below indexes
        // without a check.
        if (i + more >= s.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        // Refuses overlong forms, codes past the Unicode range and UTF-16 surrogate halves.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += more + 1;
    }
    return true;
}

// The text with every unreadable text or number swapped for its marker; everything else as it was
// (a syntax error stays for the parser to find).
std::string mark_unreadable_values(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '"') {
            // A backslash skips two characters, so an escaped quote does not end the literal. The
            // skip can carry j past the end, hence the >= test that follows.
            std::size_t j = i + 1;
            while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
            if (j >= in.size()) {
                out.append(in.substr(i));
                break;
            }
            const std::string_view literal = in.substr(i, j + 1 - i);
            // Keys pass through here too: one with invalid UTF-8 becomes the marker and then
            // matches no key the reader asks for.
            out.append(valid_utf8(literal) ? literal : kBadTextJson);
            i = j + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i;
            while (j < in.size() && (std::strchr("+-.eE", in[j]) != nullptr || (in[j] >= '0' && in[j] <= '9'))) ++j;
            // Copied because strtod needs a terminated string, which a view into the file does not
            // give.
            const std::string token(in.substr(i, j - i));
            char* end = nullptr;
            const double v = std::strtod(token.c_str(), &end);
            // Only a token strtod consumes whole counts as a number too large: 1e400 gives
            // infinity and is replaced, 1e-400 stays finite and is kept, and a malformed run such
            // as 1-2 stops early and goes to the parser unchanged.
            const bool overflows = end == token.c_str() + token.size() && !std::isfinite(v);
            out.append(overflows ? std::string(kBadNumberJson) : token);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Typed access to the parsed file. Each setter writes its output only after the value has passed
// every check, so an absent or refused key leaves what was there; a refusal also adds to
// `problems`, an absence does not.
struct Reader {
    std::string_view source;
    std::vector<std::string>* problems;  // "key (why)", logged together once the file is read
    void bad(std::string_view key, std::string_view why) const {
        problems->push_back(std::string(key) + " (" + std::string(why) + ")");
    }
    // The value of `key` in section `s`, or nullptr when absent or unreadable (noted).
    const json* value(const json* s, const char* key) const {
        // A section that is absent or refused arrives as null, so its keys are skipped silently
        // and a bad section is reported once, not once per key.
        if (!s) return nullptr;
        auto it = s->find(key);
        if (it == s->end()) return nullptr;
        if (it->is_string()) {
            const auto& t = it->get_ref<const std::string&>();
            if (t == kBadText) return bad(key, "holds invalid UTF-8"), nullptr;
            if (t == kBadNumber) return bad(key, "is a number out of range"), nullptr;
        }
        return &*it;
    }
    const json* section(const json& root, const char* name) const {
        const json* v = value(&root, name);
        if (v && !v->is_object()) {
            bad(name, "is not an object");
            return nullptr;
        }
        return v;
    }
    // An empty text is accepted and replaces an address set earlier.
    void address(const json* s, const char* key, std::string& out) const {
        const json* v = value(s, key);
        if (!v) return;
        if (!v->is_string()) return bad(key, "is not a text");
        const std::string a = v->get<std::string>();
        if (!a.empty() && !is_web_address(a)) return bad(key, "is not an http(s) address");
        out = a;
    }
    void text(const json* s, const char* key, std::string& out) const {
        const json* v = value(s, key);
        if (!v) return;
        if (!v->is_string()) return bad(key, "is not a text");
        out = v->get<std::string>();
    }
    template <class T>
    void flag(const json* s, const char* key, T& out) const {
        const json* v = value(s, key);
        if (!v) return;
        if (!v->is_boolean()) return bad(key, "is not true or false");
        out = v->get<bool>();
    }
    // Both ends of the range are allowed, and whole numbers count as well as fractions. The type
    // test comes first because get<double> throws on a text.
    void seconds(const json* s, const char* key, double& out) const {
        const json* v = value(s, key);
        if (!v) return;
        if (!v->is_number() || v->get<double>() < 0 || v->get<double>() > 600) return bad(key, "is not 0 to 600 seconds");
        out = v->get<double>();
    }
    void integer(const json* s, const char* key, int lowest, std::optional<int>& out) const {
        const json* v = value(s, key);
        if (!v) return;
        // 5.0 is refused, being stored as a floating-point value. Unsigned values are compared at
        // full width first, because 18446744073709551615 would read as -1 once converted to long
        // long. The upper limit also ensures that the get<int> below fits.
        if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > 1000000) ||
            v->get<long long>() < lowest || v->get<long long>() > 1000000)
            return bad(key, "is not a whole number in range");
        out = v->get<int>();
    }
};

}  // namespace

// A refused value keeps what `base` held, which for the override file is what the shipped file
// set. When the text is not a JSON object, `base` comes back unchanged.
GameConfig parse_game_config(std::string_view json_text, GameConfig base, std::string_view source) {
    // The last argument turns exceptions off, so a syntax error yields a discarded value, tested
    // next. The section pointers taken below point into `root`, which must outlive them.
    const json root = json::parse(mark_unreadable_values(json_text), nullptr, false);
    if (root.is_discarded()) {
        log::warn("config " + std::string(source) + " is not valid JSON; its settings are ignored");
        return base;
    }
    if (!root.is_object()) {
        log::warn("config " + std::string(source) + " is not a JSON object; its settings are ignored");
        return base;
    }
    std::vector<std::string> problems;
    const Reader r{source, &problems};
    const json* links = r.section(root, "links");
    r.address(links, "store_page", base.store_page);
    r.address(links, "other_game_page", base.other_game_page);
    r.address(links, "privacy_policy", base.privacy_policy);
    const json* ads = r.section(root, "ads");
    r.text(ads, "game_id", base.ads.game_id);
    r.flag(ads, "test_mode", base.ads.test_mode);
    r.flag(ads, "per_placement", base.ads.per_placement);
    r.seconds(ads, "load_seconds", base.ads.load_seconds);
    r.seconds(ads, "show_seconds", base.ads.show_seconds);
    const json* scene = r.section(root, "scene");
    // The optional stays empty unless the file states a boolean, which keeps "not stated" distinct
    // from false.
    if (const json* v = r.value(scene, "RePlayAD")) {
        if (v->is_boolean()) base.RePlayAD = v->get<bool>();
        else r.bad("RePlayAD", "is not true or false");
    }
    r.integer(scene, "GoLevel", 0, base.GoLevel);
    r.integer(scene, "TimeEndInGrop", 1, base.TimeEndInGrop);
    if (!problems.empty()) {
        std::string line = "config " + std::string(source) + ": cannot read ";
        for (std::size_t i = 0; i < problems.size(); ++i) line += (i ? ", " : "") + problems[i];
        log::warn(line + "; their defaults are kept, the rest of the file is used");
    }
    return base;
}

}  // namespace qt
