/*
 * Turns one state-dependent painter into three PNG entries, one id per state; the lambdas refer to
 * the caller's painter, so they are valid only during the call.
 */
#include "program_artwork.h"

#include "controls/resource_paths.h"

namespace orvane::artwork {

void AddButtonForms(ArtworkSet& set, const ButtonIds& ids, const std::function<QImage(ButtonState)>& paint) {
    set.AddImage(kResourcePng, ids.pressed, [&] { return paint(ButtonState::Pressed); });
    set.AddImage(kResourcePng, ids.standard, [&] { return paint(ButtonState::Standard); });
    set.AddImage(kResourcePng, ids.hover, [&] { return paint(ButtonState::Hover); });
}

} // namespace orvane::artwork
