#pragma once
#include <QSqlDatabase>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QSqlTableModel;
class QTableWidget;
class QToolButton;

// The Plan tab: named, ordered lists of programs. A plan refers to its programs by number (their
// row position in the program table) and is stored as those numbers joined by ",".
class PlanEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxPlans = 255;
    static constexpr int maxDetails = 255;

    explicit PlanEdit(QWidget *parent = nullptr);
    ~PlanEdit() override;

    // Column 0 the plan name, column 1 the program list.
    QSqlTableModel *model() const { return planModel; }

    // Exposed for tests that drive the page like a user.
    QTableWidget *planTable() const { return planList; }
    QTableWidget *detailTableWidget() const { return detailTable; }
    QWidget *detailPaneWidget() const { return detailPane; }
    QToolButton *planAddButtonWidget() const { return planAddButton; }
    QToolButton *planRemoveButtonWidget() const { return planRemoveButton; }
    QToolButton *detailAddButtonWidget() const { return detailAddButton; }
    QToolButton *detailRemoveButtonWidget() const { return detailRemoveButton; }
    const QStringList &numbers() const { return programNumbers; }

signals:
    void addPlanFiled();
    void detailDisable(bool disabled);

public slots:
    void progDelete(int count);
    void progAdd();

    void planAdd();
    void planRemove();
    void detailAdd();
    void detailRemove();

private slots:
    void showDetail(int row, int col);
    void savePlan(int row, int col);
    void saveDetail();
    void planStatusRefresh();
    void detailStatusRefresh();
    void currentPlanChanged(const QModelIndex &current);

private:
    void refreshNumbers();
    QComboBox *detailCombo(int number);
    void fillDetailRow(int row, int number);
    QString storedName(int row) const;
    bool nameTaken(const QString &name) const;
    bool pageActive() const;
    static QStringList splitList(const QString &text);

    QTableWidget *planList = nullptr;
    QTableWidget *detailTable = nullptr;
    QSqlDatabase db;
    QSqlTableModel *planModel = nullptr;
    QSqlTableModel *programModel = nullptr;
    QStringList programNumbers;
    QWidget *planPane = nullptr;
    QWidget *detailPane = nullptr;
    QToolButton *planAddButton = nullptr;
    QToolButton *planRemoveButton = nullptr;
    QToolButton *detailAddButton = nullptr;
    QToolButton *detailRemoveButton = nullptr;
    // Off while rows of the plan list and the plan model are removed one after the other and so
    // are briefly out of step.
    bool followCurrentPlan = true;
};
