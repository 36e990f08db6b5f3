// What the painter keeps on each element: the display list in the element's own coordinates,
// what it was built from (so that only a change rebuilds it), the images it uses, an opacity
// copy of its vertices, and the element's state for the frame being drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rml/dom/element.h"
#include "rml/paint/affine.h"
#include "rml/paint/mesh.h"
#include "rml/paint/texture_cache.h"

namespace qlm::rml::paint {

// The computed values that shape an element's geometry; equal signatures build equal lists.
struct PaintSignature {
  PropertyValue background, decorator, colour, fontFamily, fontSize, fontWeight, fontStyle, letterSpacing,
      textDecoration;
  PropertyValue borderColour[4], radius[4];
  std::string source;  // of an <img>
  friend bool operator==(const PaintSignature&, const PaintSignature&) = default;
};

struct FrameState {
  bool visible = true;
  float opacity = 1;
  bool transformed = false;
  Affine transform;    // document to window, when transformed
  int clip = -1;       // the clip this element is drawn in (a node of the frame), -1 for none
  int childClip = -1;  // the clip of its content
};

struct ElementCache final : ElementExtension {
  // What the list was built from.
  std::uint64_t epoch = 0;
  std::uint64_t styleVersion = ~std::uint64_t{0};
  Box box;
  std::vector<TextFragment> fragments;  // relative to the box
  PaintSignature signature;
  bool built = false;

  Mesh mesh;
  std::vector<std::shared_ptr<ImageTexture>> images;  // by TextureSlot::index
  std::uint64_t builds = 0;

  // What the list draws, for telling one frame's picture from the next: a hash of its
  // geometry and the bounds of its vertices (own coordinates), as of build hashedBuild.
  std::uint64_t hashedBuild = ~std::uint64_t{0};
  std::uint64_t meshHash = 0;
  float meshLeft = 0, meshTop = 0, meshRight = 0, meshBottom = 0;

  // The list's vertices at an opacity below one.
  std::vector<Vertex> faded;
  float fadedOpacity = -1;
  std::uint64_t fadedBuild = 0;

  // The padding box shape, for clipping the content under a transform or radius.
  Mesh clipMesh;
  std::uint64_t clipBuild = ~std::uint64_t{0};

  // The element's own transform, kept while its style and box stay.
  std::uint64_t transformVersion = ~std::uint64_t{0};
  Rect transformBox;
  bool hasOwnTransform = false;
  Affine ownTransform;

  // The vertical scrollbar drawn over the content of a scrolling element, and what it shows.
  Mesh scrollbar;
  struct ScrollbarKey {
    float width = -1, height = 0, barWidth = 0, scrollTop = 0, scrollHeight = 0;
    Colour thumb, track;
    friend bool operator==(const ScrollbarKey&, const ScrollbarKey&) = default;
  } scrollbarKey;
  std::uint64_t scrollbarFrame = 0;  // the frame it was last listed for drawing
  int scrollbarSlot = 0;

  std::uint64_t frame = 0;
  FrameState state;

  // On a document: its removal count when its paint order last matched its tree.
  std::uint64_t removalsSeen = 0;
};

}  // namespace qlm::rml::paint
