#pragma once
#include <QTableView>

// Table view of the user and program pages. A rejected entry makes the page re-read its table
// while the editor is still committing, which releases that editor. Some Qt versions still act on
// that editor's end-of-edit hint afterwards; they must not: submitting would store the rejected
// text, and moving on would open a second editor next to the one the page has just re-opened.
class CellTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

protected slots:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // A released editor has been hidden explicitly; a live one is only hidden with its page.
        if (editor && editor->isHidden())
            return;
        QTableView::closeEditor(editor, hint);
    }
};
