#include "program_artwork.h"

#include "controls/resource_paths.h"

namespace orvane::artwork {

void AddButtonForms(ArtworkSet& set, const ButtonIds& ids, const std::function<QImage(ButtonState)>& paint) {
    set.AddImage(kResourcePng, ids.pressed, paint(ButtonState::Pressed));
    set.AddImage(kResourcePng, ids.standard, paint(ButtonState::Standard));
    set.AddImage(kResourcePng, ids.hover, paint(ButtonState::Hover));
}

} // namespace orvane::artwork
