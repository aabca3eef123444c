#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The built-in user guide: twelve cards in one scrolling column and a
// sidebar that jumps between them and follows the scrolling. All its text
// is compiled in.
class UserGuideDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UserGuideDialog(QWidget *parent = nullptr);
    ~UserGuideDialog() override;

    QFrame *addSection(const QString &id, const QString &title, const QPixmap &icon);
    void scrollToSection(int index);
    void syncNavigation();
    QWidget *sectionCard(const QString &id) const;

private:
    void buildContent();

    QScrollArea *scrollArea = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *contentLayout = nullptr;
    QList<QAbstractButton *> navButtons;
    QList<QWidget *> sectionCards;
    QList<QPair<QString, QString>> sections;
};

// The guide's building blocks; ref is the widget whose screen scales sizes.
class QLabel;
QLabel *makeGuideLabel(const QString &text, QWidget *parent, const QString &extraStyle);
QLabel *makeBodyLabel(const QWidget *ref, const QString &text, QWidget *parent);
QWidget *makeSteps(const QWidget *ref, const QStringList &items, QWidget *parent);
QWidget *makeBullets(const QWidget *ref, const QStringList &items, QWidget *parent);
QFrame *makeCallout(const QWidget *ref, int severity, const QString &title, const QString &text, QWidget *parent);
QFrame *makeLegend(const QWidget *ref, const QList<QStringList> &rows, const QStringList &headers,
                   const QList<QWidget *> &rowWidgets, QWidget *parent);
QFrame *makeTable(const QWidget *ref, const QStringList &headers, const QList<QStringList> &rows, QWidget *parent);

// The texts of every non-empty label under the widget, one per line.
QString guideSectionText(QWidget *widget);
// The sections' ids with their short titles.
QList<QPair<QString, QString>> guideSectionTitles();
// A connection-state pill of the guide's legend (connection-dot state).
QWidget *makeStatePill(const QString &text, int state);
