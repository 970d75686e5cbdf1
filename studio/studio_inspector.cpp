// The inspector: the values of the selected clip, audio clip or text, each
// field written back as one undo step when its control changes.

#include "studio/studio_page.h"

#include "live/panel_builders.h"
#include "media/text_motion.h"
#include "media/voice_effects.h"
#include "studio/timeline_view.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavo {

namespace {

// Tells applyTextField which control fired, so that leaving one field never writes the others.
enum TextField { TextContent, TextSize, TextColour, TextHeight };

// The recipe that the text's motion equals exactly, "custom" for any other
// motion, empty without one.
QString animationChoice(const TextOverlay& text)
{
    const QJsonValue stored = text.raw.value(QLatin1String("motion"));
    // A missing key means no animation, while a key whose value can't be read still counts as a
    // motion and shows as custom.
    if (!text.raw.contains(QLatin1String("motion")))
        return QString();
    QString choice = QStringLiteral("custom");
    const std::optional<TextMotion> motion = TextMotion::fromJson(stored);
    if (!motion)
        return choice;
    // Both sides of the comparison are written by toJson, so differences in how the draft's file
    // spelled the same motion don't matter.
    const QJsonObject written = motion->toJson();
    for (const QString& name : TextMotion::recipeNames()) {
        const std::optional<TextMotion> recipe = TextMotion::fromRecipe(name);
        if (recipe && recipe->toJson() == written)
            choice = name;
    }
    return choice;
}

// Exact comparison works because both values are read from the same box, after its rounding. A
// stored 1.333 shows as 1.33; left alone, the box still gives 1.33, so the stored 1.333 is not
// overwritten.
bool changed(double shown, double now)
{
    return shown != now;
}

} // namespace

// Builds a stack of three pages whose order is fixed: 0 the hint, 1 clips and sounds, 2 texts.
// refreshInspector picks them by these numbers, so a new page belongs at the end.
QWidget* StudioPage::buildInspector()
{
    QFrame* panel = makePanel(this);
    auto* column = new QVBoxLayout(panel);
    column->addWidget(makeHeading(tr("Inspector"), panel));
    inspectorStack = new QStackedWidget(panel);
    column->addWidget(inspectorStack);
    column->addStretch(1);

    inspectorHint = new QLabel(tr("Select a clip or a text on the timeline."), inspectorStack);
    inspectorHint->setWordWrap(true);
    inspectorHint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    inspectorHint->setStyleSheet(QStringLiteral("color: #9A9AA6;"));
    inspectorStack->addWidget(inspectorHint);

    auto* clipPage = new QWidget(inspectorStack);
    auto* clipForm = new QFormLayout(clipPage);
    // A narrow window puts the labels above their fields rather than cutting them.
    clipForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    speedBox = new QDoubleSpinBox(clipPage);
    speedBox->setRange(0.1, 10);
    speedBox->setSingleStep(0.25);
    speedBox->setSuffix(QStringLiteral("×"));
    volumeBox = new QDoubleSpinBox(clipPage);
    // A box pulls any value set on it into its range: a stored volume of 3 shows as 2. The shown
    // values kept by refreshInspector stop that 2 from being written back.
    volumeBox->setRange(0, 2);
    volumeBox->setSingleStep(0.1);
    reverseBox = new QCheckBox(tr("Play backwards"), clipPage);
    voiceEffectBox = new QComboBox(clipPage);
    const QStringList labels{tr("None"),      tr("Chipmunk"), tr("Deep voice"), tr("Robot"),
                             tr("Echo"),      tr("Megaphone"), tr("Helium"),    tr("Giant")};
    // Labels and names are paired by position, so the two lists must keep the same order; a
    // surplus in either is left out. The untranslated name is the item's data, which is what a
    // draft's voiceEffect value is looked up by.
    const QStringList names = voiceEffectNames();
    for (int i = 0; i < labels.size() && i < names.size(); ++i)
        voiceEffectBox->addItem(labels.at(i), names.at(i));
    clipForm->addRow(tr("Speed"), speedBox);
    clipForm->addRow(tr("Volume"), volumeBox);
    clipForm->addRow(QString(), reverseBox);
    clipForm->addRow(tr("Voice effect"), voiceEffectBox);
    inspectorStack->addWidget(clipPage);

    auto* textPage = new QWidget(inspectorStack);
    auto* textForm = new QFormLayout(textPage);
    textForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    textEdit = new QPlainTextEdit(textPage);
    textEdit->setMaximumHeight(90);
    textSizeBox = new QDoubleSpinBox(textPage);
    textSizeBox->setRange(6, 200);
    textSizeBox->setSingleStep(1);
    colourEdit = new QLineEdit(textPage);
    colourEdit->setPlaceholderText(QStringLiteral("#FFFFFF"));
    textHeightBox = new QDoubleSpinBox(textPage);
    textHeightBox->setRange(-0.5, 0.5);
    textHeightBox->setSingleStep(0.05);
    animationBox = new QComboBox(textPage);
    // The item data carries the meaning: empty for no motion, a recipe's name, or "custom". The
    // visible recipe label is just the name with its first letter raised.
    animationBox->addItem(tr("None"), QString());
    for (const QString& name : TextMotion::recipeNames())
        animationBox->addItem(name.left(1).toUpper() + name.mid(1), name);
    // Needed to show a motion that equals no recipe. Picking it by hand changes nothing, see
    // applyAnimationChoice.
    animationBox->addItem(tr("Custom"), QStringLiteral("custom"));
    textForm->addRow(tr("Text"), textEdit);
    textForm->addRow(tr("Size"), textSizeBox);
    textForm->addRow(tr("Colour"), colourEdit);
    textForm->addRow(tr("Height"), textHeightBox);
    textForm->addRow(tr("Animation"), animationBox);
    inspectorStack->addWidget(textPage);

    // Named for the tests that drive the inspector.
    speedBox->setObjectName(QStringLiteral("speedBox"));
    volumeBox->setObjectName(QStringLiteral("volumeBox"));
    reverseBox->setObjectName(QStringLiteral("reverseBox"));
    voiceEffectBox->setObjectName(QStringLiteral("voiceEffectBox"));
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textSizeBox->setObjectName(QStringLiteral("textSizeBox"));
    colourEdit->setObjectName(QStringLiteral("colourEdit"));
    textHeightBox->setObjectName(QStringLiteral("textHeightBox"));
    animationBox->setObjectName(QStringLiteral("animationBox"));
    inspectorStack->setObjectName(QStringLiteral("inspectorStack"));

    // editingFinished comes on Enter or when the box loses the focus, so typing 1.25 is handled
    // once and not per digit.
    connect(speedBox, &QDoubleSpinBox::editingFinished, this, &StudioPage::applyClipValues);
    connect(volumeBox, &QDoubleSpinBox::editingFinished, this, &StudioPage::applyClipValues);
    // clicked and activated come from the user only, not from setChecked or setCurrentIndex, so
    // filling the controls doesn't trigger an edit.
    connect(reverseBox, &QCheckBox::clicked, this, &StudioPage::toggleReverse);
    connect(voiceEffectBox, &QComboBox::activated, this, &StudioPage::chooseVoiceEffect);
    // Comes on each keystroke, which lets the preview follow the typing, but also when
    // setPlainText fills the box; inspectorLoading tells the two apart.
    connect(textEdit, &QPlainTextEdit::textChanged, this, [this] { applyTextField(TextContent); });
    // A plain text box has no editingFinished signal, so its events are watched instead.
    textEdit->installEventFilter(this);
    connect(textSizeBox, &QDoubleSpinBox::editingFinished, this, [this] { applyTextField(TextSize); });
    connect(colourEdit, &QLineEdit::editingFinished, this, [this] { applyTextField(TextColour); });
    connect(textHeightBox, &QDoubleSpinBox::editingFinished, this, [this] { applyTextField(TextHeight); });
    connect(animationBox, &QComboBox::activated, this, &StudioPage::applyAnimationChoice);
    return panel;
}

// Copies the selected item's values into the controls. Meanwhile inspectorLoading makes the apply
// methods return at once: setPlainText emits textChanged, and hiding or disabling a box that has
// the focus can emit editingFinished. Without the flag, such signals would record steps and write
// values while the page is half filled.
void StudioPage::refreshInspector()
{
    inspectorLoading = true;
    // Without a timeline this acts as if nothing were selected, so the hint is shown.
    const TimelineView::Selection s = timeline ? timeline->selection() : TimelineView::Selection{TimelineView::None, -1};
    // An overlay has no page here and gets the hint, as does an index its list no longer holds.
    const bool valid = draftOpen
        && ((s.kind == TimelineView::Clip && s.index >= 0 && s.index < project.videoClips.size())
            || (s.kind == TimelineView::Text && s.index >= 0 && s.index < project.textOverlays.size())
            || (s.kind == TimelineView::Audio && s.index >= 0 && s.index < project.audioClips.size()));
    if (!valid) {
        inspectorStack->setCurrentIndex(0);
    } else if (s.kind == TimelineView::Text) {
        const TextOverlay& text = project.textOverlays.at(s.index);
        // Typing comes back here after every keystroke through refreshAfterEdit. Setting the same
        // text again would send the cursor to the start and clear the box's own undo history.
        if (textEdit->toPlainText() != text.text)
            textEdit->setPlainText(text.text);
        textSizeBox->setValue(text.fontSize);
        // Read back from the box, not taken from the draft, so it holds what the user sees. A
        // stored size of 250 shows as 200 and is remembered as 200; leaving the box then finds no
        // change and 250 stays.
        shownTextSize = textSizeBox->value();
        colourEdit->setText(text.colorHex);
        shownColour = colourEdit->text();
        textHeightBox->setValue(text.transform.position.y());
        shownTextHeight = textHeightBox->value();
        const int item = animationBox->findData(animationChoice(text));
        // findData gives -1 when nothing matches; the first item, None, is shown then.
        animationBox->setCurrentIndex(item < 0 ? 0 : item);
        inspectorStack->setCurrentIndex(2);
    } else if (s.kind == TimelineView::Clip) {
        const VideoClip& clip = project.videoClips.at(s.index);
        // Clips and sounds share this page, so each branch sets all three switches again to clear
        // what the other left behind.
        speedBox->setEnabled(true);
        reverseBox->setVisible(true);
        voiceEffectBox->setEnabled(false);
        reverseBox->setChecked(clip.raw.value(QLatin1String("isReversed")).toBool(false));
        speedBox->setValue(clip.speed);
        volumeBox->setValue(clip.volume);
        shownSpeed = speedBox->value();
        shownVolume = volumeBox->value();
        inspectorStack->setCurrentIndex(1);
    } else {
        // Only a sound can be left here, as the check above let through no other kind. Its speed
        // box is disabled and shownSpeed is not updated, since applyClipValues doesn't read it for
        // sounds.
        const AudioClip& clip = project.audioClips.at(s.index);
        speedBox->setEnabled(false);
        reverseBox->setVisible(false);
        voiceEffectBox->setEnabled(true);
        // A sound without the key counts as "none", and a name that isn't in the list shows the
        // first item.
        const QString effect = clip.raw.value(QLatin1String("voiceEffect")).toString(QStringLiteral("none"));
        const int item = voiceEffectBox->findData(effect);
        voiceEffectBox->setCurrentIndex(item < 0 ? 0 : item);
        volumeBox->setValue(clip.volume);
        shownVolume = volumeBox->value();
        inspectorStack->setCurrentIndex(1);
    }
    inspectorLoading = false;
}

// Serves both boxes, whichever one was left, by comparing each with the value it last showed. The
// closing refresh renews those shown values.
void StudioPage::applyClipValues()
{
    if (inspectorLoading || !draftOpen)
        return;
    const TimelineView::Selection s = timeline->selection();
    // Leaving a box records a step; only a value the user changed is
    // written, so one the box can't show (a volume of 3) stays as stored.
    if (s.kind == TimelineView::Clip && s.index >= 0 && s.index < project.videoClips.size()) {
        // Recorded first because setSpeed and the volume line change the draft in place.
        history.push(project);
        QString refusal;
        // setSpeed is called only for a changed value and warns only when it fails with a reason.
        // The volume is still handled after a refusal, and the refresh puts the draft's own speed
        // back in the box.
        if (changed(shownSpeed, speedBox->value()) && !project.setSpeed(s.index, speedBox->value(), &refusal)
            && !refusal.isEmpty())
            dialogs.warn(this, tr("Speed"), refusal);
        if (changed(shownVolume, volumeBox->value()))
            project.videoClips[s.index].volume = volumeBox->value();
    } else if (s.kind == TimelineView::Audio && s.index >= 0 && s.index < project.audioClips.size()) {
        history.push(project);
        if (changed(shownVolume, volumeBox->value()))
            project.audioClips[s.index].volume = volumeBox->value();
    } else {
        // Nothing was written, so the draft is not marked as unsaved.
        return;
    }
    refreshAfterEdit();
}

void StudioPage::applyTextField(int field)
{
    if (inspectorLoading || !draftOpen)
        return;
    const TimelineView::Selection s = timeline->selection();
    if (s.kind != TimelineView::Text || s.index < 0 || s.index >= project.textOverlays.size())
        return;
    // A stretch of typing in the text box is one undo step: only its first
    // keystroke records the draft. Leaving the box, another selection or
    // any other step ends the stretch.
    if (field != TextContent || typingText != s.index) {
        // With text 2 selected and typingText at -1, the first letter records the draft and sets
        // typingText to 2; the next letters match it and skip this block. A change of size records
        // its own step and sets -1, so the next letter starts a new stretch.
        const bool typing = field == TextContent;
        // Raised only during the push, to mark it as typing's own. typingText is set after the
        // push, so a reset made during it can't end the stretch that is just starting.
        pushingTyping = typing;
        history.push(project);
        pushingTyping = false;
        typingText = typing ? s.index : -1;
    }
    // Taken after the push on purpose: Qt's lists share their data until written to, and this
    // access separates the draft's list from the recorded copy. A reference taken earlier could
    // write into the history.
    TextOverlay& text = project.textOverlays[s.index];
    switch (field) {
    case TextContent:
        text.text = textEdit->toPlainText();
        break;
    case TextSize:
        if (changed(shownTextSize, textSizeBox->value()))
            text.fontSize = textSizeBox->value();
        break;
    case TextColour:
        if (colourEdit->text() != shownColour) {
            // Stored the way the file and the painter expect it, whatever
            // form it was typed in ("red", "#ff8800", "#80FF8800").
            const QColor colour = QColor::fromString(colourEdit->text().trimmed());
            // The name is written without alpha: "red" becomes "#FF0000" and "#80FF8800" becomes
            // "#FF8800". Text that is no colour leaves the draft's value alone, and the refresh
            // puts that value back in the field.
            if (colour.isValid())
                text.colorHex = colour.name(QColor::HexRgb).toUpper();
        }
        break;
    case TextHeight:
        if (changed(shownTextHeight, textHeightBox->value())) {
            // Only y is set; the text keeps its horizontal position.
            text.transform.position.setY(textHeightBox->value());
        }
        break;
    default:
        break;
    }
    refreshAfterEdit();
}

void StudioPage::applyAnimationChoice()
{
    if (inspectorLoading || !draftOpen)
        return;
    const TimelineView::Selection s = timeline->selection();
    if (s.kind != TimelineView::Text || s.index < 0 || s.index >= project.textOverlays.size())
        return;
    const QString choice = animationBox->currentData().toString();
    // Custom names no recipe to apply, so the motion stays as it is and no step is recorded.
    if (choice == QLatin1String("custom"))
        return;
    // Stays empty for None, which removes the motion below. A name that gives no recipe returns
    // before the push, leaving draft and history alone.
    std::optional<TextMotion> recipe;
    if (!choice.isEmpty()) {
        recipe = TextMotion::fromRecipe(choice);
        if (!recipe)
            return;
    }
    history.push(project);
    // The key is removed rather than set to null, because animationChoice takes any existing key
    // for a motion and would show Custom.
    QJsonObject& raw = project.textOverlays[s.index].raw;
    if (recipe)
        raw.insert(QLatin1String("motion"), recipe->toJson());
    else
        raw.remove(QLatin1String("motion"));
    refreshAfterEdit();
}

} // namespace kavo
