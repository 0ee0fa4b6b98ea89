#pragma once

#include <QFont>
#include <QImage>
#include <QString>

namespace orvane::artwork {

// Small country flags. A flag comes from the colour emoji font when it has
// one for the code; otherwise the code is drawn as a coloured badge.
class FlagPainter {
public:
    FlagPainter();

    QImage Flag(const QString& code, QSize size);

    int EmojiFlags() const { return emojiFlags_; }
    int Badges() const { return badges_; }
    bool HasEmojiFont() const { return hasEmojiFont_; }

private:
    QImage EmojiFlag(const QString& code);
    quint32 GlyphOf(const QString& text) const;

    QFont emojiFont_;
    bool hasEmojiFont_ = false;
    quint32 unknownFlagGlyph_ = 0;
    int emojiFlags_ = 0;
    int badges_ = 0;
};

// The two-letter badge drawn where no flag is available.
QImage CodeBadge(const QString& code, QSize size);

} // namespace orvane::artwork
