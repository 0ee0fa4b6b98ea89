/*
 * Builds the child widgets of a dialog from a table of rows. CreateDialogControls hands
 * CreateDialogLayerControl to the controls library as a callback, which makes the masked edit,
 * combo box and animated picture and answers nullptr for other kinds.
 */
#include "dialog_controls.h"

#include "cloudclient/dialogs/masked_number_edit.h"
#include "cloudclient/dialogs/my_combo_box.h"
#include "cloudclient/dialogs/picture_box_ex.h"

namespace orvane {

QWidget* CreateDialogLayerControl(const ControlRow& row, QWidget* parent) {
    switch (row.kind) {
    case ControlKind::MaskedEdit: {
        auto* edit = new CMaskedNumberEdit(parent);
        edit->SetPromptSymbol(' ');
        if (row.text) {
            edit->SetMask(row.text);
        }
        return edit;
    }
    case ControlKind::ComboBox:
        return new CMyComboBox(parent);
    case ControlKind::AnimatedPicture: {
        auto* picture = new CPictureBoxEx(parent);
        // A picture that fails to load is still returned, just not started, so lookups by its id
        // keep working.
        if (row.images.standard != 0 && picture->Load(row.images.standard)) {
            picture->Start();
        }
        return picture;
    }
    default:
        return nullptr;
    }
}

std::vector<QWidget*> CreateDialogControls(QWidget* dialog, std::span<const ControlRow> table) {
    return CreateControls(dialog, table, CreateDialogLayerControl);
}

} // namespace orvane
