#include "my_combo_box.h"

#include "controls/fonts.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace orvane {

namespace {

constexpr int kFontPoints = 9;
constexpr int kTextIndent = 4;
constexpr int kIconGap = 4;
constexpr QRgb kShadowRgb = 0xA0A0A0;     // RGB(160,160,160)
constexpr QRgb kArrowFrameRgb = 0xD5DAE1; // a light grey-blue edge
// White outline rings around the face, as wide as a sunken border.
constexpr int kOutlineRings = 2;
constexpr int kArrowInset = 4;

void MakeWhite(QPalette& palette) {
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window, QPalette::Light,
                                     QPalette::Midlight, QPalette::AlternateBase}) {
        palette.setColor(role, Qt::white);
    }
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
}

// The list drops down below the control, as on the desktop the dialogs were
// drawn for, instead of opening over it around the current item.
class DropDownListStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void CMyComboItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    painter->fillRect(option.rect, Qt::white);
    const bool highlighted = option.state & QStyle::State_Selected;
    QRect textRect = option.rect.adjusted(kTextIndent, 0, -kTextIndent, 0);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const QSize iconSize = option.decorationSize;
        const QRect iconRect(QPoint(textRect.left(), option.rect.center().y() - iconSize.height() / 2),
                             iconSize);
        icon.paint(painter, iconRect);
        textRect.setLeft(iconRect.right() + 1 + kIconGap);
    }
    painter->setFont(option.font);
    painter->setPen(highlighted ? CMyComboBox::ShadowColor() : QColor(Qt::black));
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

CMyComboBox::CMyComboBox(QWidget* parent) : QComboBox(parent) {
    auto* style = new DropDownListStyle;
    style->setParent(this);
    setStyle(style);
    setFont(MakePointFont(kFaceSegoeUi, kFontPoints));
    QPalette white = palette();
    MakeWhite(white);
    setPalette(white);
    setItemDelegate(new CMyComboItemDelegate(this));
    view()->setPalette(white);
    view()->setFont(font());
}

QColor CMyComboBox::ShadowColor() {
    return QColor::fromRgb(kShadowRgb);
}

QColor CMyComboBox::ArrowFrameColor() {
    return QColor::fromRgb(kArrowFrameRgb);
}

void CMyComboBox::paintEvent(QPaintEvent*) {
    // Flat: a white face with the current item drawn by the style, no
    // bevel and no pressed shading, whatever the platform style does.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.fillRect(rect(), Qt::white);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);

    const QRect arrowArea =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this) & rect();
    QStyleOption arrow = option;
    arrow.rect = arrowArea.adjusted(kArrowInset, kArrowInset, -kArrowInset, -kArrowInset);
    arrow.state &= ~(QStyle::State_Sunken | QStyle::State_On);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);

    // The outline rings stay white; only the drop-down button is framed.
    painter.setPen(Qt::white);
    for (int ring = 0; ring < kOutlineRings; ++ring) {
        painter.drawRect(rect().adjusted(ring, ring, -1 - ring, -1 - ring));
    }
    painter.setPen(ArrowFrameColor());
    painter.drawRect(arrowArea.adjusted(0, kOutlineRings, -kOutlineRings, -kOutlineRings - 1));
}

} // namespace orvane
