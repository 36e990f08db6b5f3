// The box tree as text, one element a line, indented by depth:
//   tag#id.class.class x y width height
// text runs as #text with their lines in quotes. Elements without a box are left out.
#pragma once

#include <string>

namespace qlm::rml {

class Element;

std::string DumpLayout(const Element& root);

}  // namespace qlm::rml
