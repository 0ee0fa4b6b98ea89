#pragma once

#include "artwork_set.h"
#include "style.h"

#include <QImage>
#include <QString>

#include <functional>

namespace orvane::artwork {

// The ids of the three forms of one image button.
struct ButtonIds {
    int pressed;
    int standard;
    int hover;
};

// Draws the three forms of a button and adds them as PNG pictures.
void AddButtonForms(ArtworkSet& set, const ButtonIds& ids, const std::function<QImage(ButtonState)>& paint);

// Draws every picture of a program into the set and embeds its tables,
// which are read from `tableDir`. False (with a message in the set) on error.
bool MakeLumioUiArtwork(ArtworkSet& set, const QString& tableDir);
bool MakeNorvikUiArtwork(ArtworkSet& set);
bool MakeTidewatchArtwork(ArtworkSet& set);

} // namespace orvane::artwork
