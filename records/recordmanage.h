#pragma once
#include <QString>
#include <QWidget>

class MySqlTableModel;

// The Record tab: lists, filters, corrects and deletes the stored test records.
class RecordManage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordManage(QWidget *parent = nullptr);

    void setLanguage(const QString &language);
    MySqlTableModel *model() const { return recordModel; }

public slots:
    void refresh();

private:
    MySqlTableModel *recordModel = nullptr;
    QString language;
};
