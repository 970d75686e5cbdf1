/*
 * Builds widgets owned by the parent passed in, or left to the caller when that is null, named for
 * style sheet selectors.
 */
#include "live/panel_builders.h"

#include <QFrame>
#include <QLabel>

namespace kavo {

QLabel* makeHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("Heading"));
    return label;
}

QFrame* makePanel(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("Panel"));
    return frame;
}

} // namespace kavo
