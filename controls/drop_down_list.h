#pragma once

#include <QComboBox>

namespace orvane {

// A drop-down list that only offers its items. A screen reader calls it by
// its name, as every other control, and reads the chosen item as its value:
// Qt's own description of a drop-down list on Linux names it by its chosen
// item and leaves the name to a label beside it, which not every list has.
class CDropDownList : public QComboBox {
    Q_OBJECT

public:
    explicit CDropDownList(QWidget* parent = nullptr);

    // The open list and its scroll bar take the list's name as they open.
    void showPopup() override;
};

} // namespace orvane
