// Process-wide engine settings: the file interface every load goes through, and the font
// faces shared by all contexts.
#pragma once

#include <string>
#include <string_view>

#include "rml/file_interface.h"
#include "rml/font/font_engine.h"
#include "rml/render/render_interface.h"
#include "rml/system_interface.h"

namespace qlm::rml {

// The engine does not own the interface; it must outlive every load.
void SetFileInterface(FileInterface* files);
FileInterface* GetFileInterface();

// Neither is owned; both must outlive every context that renders or reads the clock.
void SetRenderInterface(RenderInterface* renderer);
RenderInterface* GetRenderInterface();
void SetSystemInterface(SystemInterface* system);
SystemInterface* GetSystemInterface();

FontEngine& GetFontEngine();

// Loads a face through the file interface into the shared font engine. familyAlias lets the
// face serve under the family name the style sheet uses.
bool LoadFontFace(const std::string& path, bool fallback = false, std::string_view familyAlias = {});

// base's folder joined with a relative path, "." and ".." resolved; absolute paths (a
// leading slash or backslash, or a drive letter) are returned as they are.
std::string ResolveRelativePath(std::string_view base, std::string_view path);

}  // namespace qlm::rml
