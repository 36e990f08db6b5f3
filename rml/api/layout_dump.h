// The box tree as text, one element a line, indented by depth:
//   tag#id.class.class x y width height
// text runs as #text with their lines in quotes. Elements without a box are left out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qlm::rml {

class Element;
class FileInterface;
class FontProvider;

std::string DumpLayout(const Element& root);

struct DumpRequest {
  std::string path;  // read through files
  int width = 1300, height = 800;
  float dpRatio = 1;
  std::vector<std::pair<std::string, std::string>> classes;  // element id, class to set
};

// Loads the document, sets the classes, lays it out and dumps it. False with a reason in
// error when the document cannot be read or a named element does not exist.
bool DumpDocumentLayout(const DumpRequest& request, FileInterface& files, FontProvider& fonts, std::string& out,
                        std::string& error);

}  // namespace qlm::rml
