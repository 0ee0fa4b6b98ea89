#pragma once

#include "controls/control_table.h"

#include <span>
#include <vector>

namespace orvane {

// Builds the kinds the controls library leaves to the dialog layer:
// MaskedEdit (CMaskedNumberEdit; the row's text is the mask, the prompt a
// blank), ComboBox (CMyComboBox) and AnimatedPicture (CPictureBoxEx playing
// the GIF named by images.standard, started). nullptr for other kinds.
QWidget* CreateDialogLayerControl(const ControlRow& row, QWidget* parent);

// CreateControls with every kind known.
std::vector<QWidget*> CreateDialogControls(QWidget* dialog, std::span<const ControlRow> table);

} // namespace orvane
