#pragma once

#include "Core/Library/SoundItem.h"

#include <QLineEdit>

class AppModel;

// The editable name of the open sound. It saves its text when the user presses Return, when it
// loses the focus and when it goes away; an empty text brings the stored name back.
class NameField : public QLineEdit {
    Q_OBJECT
public:
    NameField(AppModel& model, const SoundItem& item, QWidget* parent = nullptr);
    ~NameField() override;
    const SoundItem& item() const { return item_; }
    // The library's current name of the sound, or the copy's when it has left the library.
    QString stored() const;
    void commit();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void storedChanged();
    AppModel& model_;
    SoundItem item_;
    bool committing_ = false;
};
