#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

// Cell editor of the program table: Location and Surface in editable combo boxes offering the
// texts already used, the two limits as numbers in order, and free notes. A program is unique by
// Location, Surface, Lower and Upper together. Rejections are reported through itemInvalid.
//
// itemInvalid codes: 0 empty cell, 1 another program has the same four values,
// 2 Lower and Upper out of order, 3 text longer than 30 GBK bytes.
class ComboxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Code { Empty = 0, Duplicate = 1, LimitOrder = 2, TooLong = 3 };
    enum Column { Location = 0, Surface = 1, Lower = 2, Upper = 3, Notes = 4 };

    explicit ComboxDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // True when a program already has these four key texts (compared as stored).
    static bool keyTaken(const QString &location, const QString &surface, const QString &lower,
                         const QString &upper);

signals:
    void editNextColumn(const QModelIndex &index);
    void itemInvalid(const QModelIndex &index, const QString &oldText, int code);
    void exitEditor(const QModelIndex &index);
    void enterEditor(const QModelIndex &index);
    void nameOverflow();

public slots:
    void textCheck(const QString &text);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void reject(const QModelIndex &index, const QString &old, Code code) const;

    // The editor last opened; an edit of it can only end by committing.
    mutable QPointer<QWidget> currentEditor;
};
