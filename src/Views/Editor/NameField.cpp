/*
 * Keeps a line edit in step with the name of one sound in the library. Edits go out through
 * commit(), and library changes come back through storedChanged() while the field has no focus.
 * The sound is looked up by its id each time, because item_ is only a copy.
 */
#include "Views/Editor/NameField.h"

#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QKeyEvent>

NameField::NameField(AppModel& model, const SoundItem& item, QWidget* parent)
    : QLineEdit(parent), model_(model), item_(item)
{
    setPlaceholderText(QStringLiteral("Name"));
    setFont(Typography::system(34, QFont::Bold));
    ViewKit::frameless(this, 8);
    setText(stored());
    setCursorPosition(0);
    connect(&model_.library(), &LibraryStore::itemsChanged, this, &NameField::storedChanged);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // Clearing the focus commits a second time, but by then the text equals the stored name
        // and nothing more happens.
        commit();
        clearFocus();
    });
}

NameField::~NameField() { commit(); }

QString NameField::stored() const
{
    for (const SoundItem& s : model_.library().items())
        if (s.id == item_.id)
            return s.name;
    return item_.name;
}

void NameField::storedChanged()
{
    // While the user types, the draft stays as typed.
    if (!hasFocus() && text() != stored()) {
        setText(stored());
        setCursorPosition(0);
    }
}

void NameField::commit()
{
    if (committing_)
        return;
    // Ends a nested call at once, should the rename or its report take the focus away.
    committing_ = true;
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty()) {
        setText(stored());
    } else if (trimmed != stored()) {
        // The library is asked only while the sound is still in it.
        for (const SoundItem& s : model_.library().items())
            if (s.id == item_.id) {
                model_.reportSaving(model_.library().rename(s, trimmed, false));
                break;
            }
        // Shows the library's name whether or not the rename succeeded.
        setText(stored());
    }
    committing_ = false;
}

void NameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void NameField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Losing the focus commits, so Escape keeps the draft too.
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
