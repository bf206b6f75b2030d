#pragma once
// The runtime's own half of templates (not for game code): the parsed files a library holds,
// and a prepared form of a template that builds the same objects without reading JSON again.
//
// A template is instantiated for every effect and every board, so each clean template file is
// read once per process into a tree of typed field values, with the templates it includes
// prepared too. That happens at a file's second build: the first is built from the JSON (a file
// built once, such as the game's scene, would pay for the preparing and gain nothing). Instantiating from it runs the same steps in the same order as building from
// the JSON (objects made, transforms set, components attached or adjusted, references resolved,
// active flags applied), so the scene that results is the same. A template that would log
// anything while being built (a wrong field type, an unknown key or component, a missing inner
// template, nesting too deep) is never prepared: it is built from its JSON every time, so its
// messages still appear at each use.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/templates.hpp"

namespace qt {

struct PreparedTemplate;

struct TemplateLibrary::Impl {
    std::unordered_map<std::string, std::shared_ptr<const nlohmann::json>> cache;
    std::set<std::string> failed;  // logged once
    // Files that this library builds from JSON every time (unfit for the prepared form here).
    std::unordered_set<const nlohmann::json*> unprepared;
    // The resource names that have been built from their prepared form here, with it: the form
    // a name leads to stays the same until define() replaces a file (which forgets them all), so
    // each later build of the name (every effect of a crushed candy) starts from it at once,
    // without looking up the name, its file and the files it includes again.
    struct Ready {
        std::string resource;
        std::shared_ptr<const nlohmann::json> file;
        std::shared_ptr<const PreparedTemplate> prepared;
    };
    std::vector<Ready> ready;
};

namespace templates_detail {

bool read_vec(const nlohmann::json& j, Vec3& out);
// The parsed template for a resource name (cached in the library); null, logged once, when
// missing or not a JSON object.
std::shared_ptr<const nlohmann::json> load(TemplateLibrary::Impl& impl, const AssetPaths& paths,
                                           std::string_view resource);
// The prepared form of `node` (a template file's root, held by the library) for this library;
// null when the file has none.
std::shared_ptr<const PreparedTemplate> prepared_form(TemplateLibrary::Impl& impl, const AssetPaths& paths,
                                                      const std::shared_ptr<const nlohmann::json>& node);
// Builds a prepared template under `parent` (or a root) and returns its root.
Object* build_prepared(Scene& scene, const PreparedTemplate& prepared, Object* parent);

}  // namespace templates_detail
}  // namespace qt
