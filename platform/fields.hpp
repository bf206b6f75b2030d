#pragma once
// One visitor over a component's data fields serves loading from template files, copying
// (remapping references into the copied subtree), debugging dumps and state hashing.

#include <string>
#include <string_view>
#include <vector>

#include "platform/math.hpp"

namespace qt {

class ObjRef;

// Every overload does nothing by default, so a visitor overrides only the kinds it cares about.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void field(std::string_view, bool&) {}
    virtual void field(std::string_view, int&) {}
    virtual void field(std::string_view, float&) {}
    virtual void field(std::string_view, double&) {}
    virtual void field(std::string_view, std::string&) {}
    virtual void field(std::string_view, Vec2&) {}
    virtual void field(std::string_view, Vec3&) {}
    virtual void field(std::string_view, ObjRef&) {}
    virtual void field(std::string_view, std::vector<ObjRef>&) {}
    virtual void field(std::string_view, std::vector<std::string>&) {}
    virtual void field(std::string_view, std::vector<int>&) {}
    virtual void field(std::string_view, std::vector<float>&) {}
};

}  // namespace qt
