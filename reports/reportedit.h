#pragma once
#include <QString>
#include <QWidget>

// The Report tab: the statistics files of the report folder.
class ReportEdit : public QWidget
{
    Q_OBJECT
public:
    explicit ReportEdit(QWidget *parent = nullptr);

    void setReportDir(const QString &dir);

public slots:
    void openIt(const QString &name);

private:
    QString reportDir;
};
