/*
 * Builds a modal prompt for the reason behind a change. It shows a question chosen by the kind, an
 * editable combo box filled from pickTexts, and OK/Cancel buttons. Each item shows translated text
 * and keeps its English source as item data. OK is enabled only while reason() is non-empty, and
 * that is recomputed on every edit. reason() maps a shown item text back to its English data, so
 * ask() returns a pick in English and typed words as typed. ask() returns nullopt on cancel or
 * when the reason is empty.
 */
#include "reasondialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The English texts are what the trail keeps; the list shows them translated.
const char *const pickTexts[] = {
    QT_TRANSLATE_NOOP("ReasonDialog", "Typing error"),
    QT_TRANSLATE_NOOP("ReasonDialog", "Wrong test point"),
    QT_TRANSLATE_NOOP("ReasonDialog", "Retest"),
    QT_TRANSLATE_NOOP("ReasonDialog", "Limits revised"),
};
}

// Returns the untranslated source strings in pickTexts order. These are the same values stored as
// item data in the box, so a caller can compare a recorded reason against them.
QStringList ReasonDialog::picks()
{
    QStringList texts;
    for (const char *text : pickTexts)
        texts << QString::fromLatin1(text);
    return texts;
}

ReasonDialog::ReasonDialog(ChangeReason::Kind kind, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Reason for the change"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QString question;
    switch (kind) {
    case ChangeReason::Kind::Correction:
        question = tr("Why is this record corrected?");
        break;
    case ChangeReason::Kind::Deletion:
        question = tr("Why is this removed?");
        break;
    case ChangeReason::Kind::Edit:
        question = tr("Why is this changed?");
        break;
    case ChangeReason::Kind::Limits:
        question = tr("Why are these limits set?");
        break;
    }
    auto *label = new QLabel(question + QLatin1Char('\n') + tr("Pick a reason or type your own."));
    label->setWordWrap(true);
    box = new QComboBox;
    box->setEditable(true);
    // NoInsert keeps typed text out of the list, so count() stays at the picks and reason()'s
    // lookup only matches them.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char *text : pickTexts)
        box->addItem(tr(text), QString::fromLatin1(text));
    // Caps a typed reason at 200 characters.
    box->lineEdit()->setMaxLength(200);
    // Index 3 is "Limits revised", preselected only for Limits. Other kinds start with no item and
    // an emptied edit text, so their OK starts disabled.
    box->setCurrentIndex(kind == ChangeReason::Kind::Limits ? 3 : -1);
    if (kind != ChangeReason::Kind::Limits)
        box->setEditText(QString());
    label->setBuddy(box);
    auto *buttons = new QDialogButtonBox;
    ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReasonDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReasonDialog::reject);
    // Enter in the text takes it, whether or not the list's completion consumed the key.
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // The enabled state is rechecked, so Enter on empty text does nothing, just as the
        // disabled button does.
        if (ok->isEnabled() && isVisible())
            accept();
    });
    auto updateOk = [this] { ok->setEnabled(!reason().isEmpty()); };
    connect(box, &QComboBox::editTextChanged, this, updateOk);
    // Run once now so OK reflects the starting text before any edit.
    updateOk();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(box);
    layout->addWidget(buttons);
    box->setFocus(Qt::OtherFocusReason);
}

QString ReasonDialog::reason() const
{
    // For an editable box this is the edit text. It is trimmed, so input made only of spaces
    // counts as empty.
    const QString typed = box->currentText().trimmed();
    if (typed.isEmpty())
        return QString();
    // A pick, also when typed out in full, is kept in its English words.
    for (int i = 0; i < box->count(); ++i) {
        // Exact, case-sensitive match against the shown, translated text; the English data is
        // returned in its place.
        if (box->itemText(i) == typed)
            return box->itemData(i).toString();
    }
    return typed;
}

std::optional<QString> ReasonDialog::ask(ChangeReason::Kind kind, QWidget *parent)
{
    ReasonDialog dialog(kind, parent);
    // An accepted dialog whose reason is empty is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.reason().isEmpty())
        return std::nullopt;
    return dialog.reason();
}
