#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

// Cell editor of the user table: a name of word characters, at most 10 GBK bytes, unique
// (case-sensitive), and free notes. Rejections are reported through itemInvalid and never shown here.
//
// itemInvalid codes: 0 empty name, 1 another user has the name, 2 the name is too long.
class LineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Code { Empty = 0, Duplicate = 1, TooLong = 2 };

    explicit LineDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

signals:
    void itemInvalid(const QModelIndex &index, const QString &oldText, int code);
    void exitEditor(const QModelIndex &index);
    void enterEditor(const QModelIndex &index);
    void nameOverflow();

public slots:
    void textCheck(const QString &text);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // The name editor last opened; an edit of it can only end by committing.
    mutable QPointer<QWidget> currentEditor;
};
