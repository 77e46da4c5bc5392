#pragma once
// Helpers shared by the editor tests: they drive the cell editors the way a user does.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>

namespace EditorTest {

// The editor the view has open now (released editors linger hidden until deleted).
inline QWidget *openEditor(const QAbstractItemView *view)
{
    const QList<QWidget *> children = view->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        if (!w->isHidden() && (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)))
            return w;
    }
    return nullptr;
}

inline QLineEdit *lineOf(QWidget *editor)
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(editor);
}

// Types character by character through the editor's validator, as a keyboard would.
inline void type(QWidget *editor, const QString &text)
{
    QLineEdit *edit = lineOf(editor);
    QVERIFY(edit);
    edit->selectAll();
    edit->del();
    for (const QChar c : text)
        edit->insert(QString(c));
}

// Enter in the open editor: the view commits it once the event loop runs. Returns once the
// editor is closed (or released by a rejection) and what the commit queued has run.
inline void pressEnter(QWidget *editor)
{
    QPointer<QWidget> watched(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!watched || watched->isHidden(), 10000);
    QTest::qWait(20);
}

// Waits for the view to open an editor (the next cell is opened once the previous editor is closed).
inline QWidget *waitForEditor(const QAbstractItemView *view)
{
    if (!QTest::qWaitFor([view] { return openEditor(view) != nullptr; }, 3000))
        return nullptr;
    return openEditor(view);
}

inline QString cellText(const QString &sql)
{
    QSqlQuery q(sql);
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

inline int count(const QString &table)
{
    QSqlQuery q(QStringLiteral("select count(*) from ") + table);
    return q.next() ? q.value(0).toInt() : -1;
}

}
